// Window, GL context, frame pacing, events, the headless driver (frame limit,
// input script, screenshots) and the shut-down.
#include <SDL.h>
#include <SDL_image.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/shmproto.h>
#include <dlfcn.h>
#include <epoxy/gl.h>
#include <epoxy/glx.h>
#include <link.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "engine/engine_private.h"

namespace {

using Clock = std::chrono::steady_clock;

// Everything OBSysInit opens; reset by OBSysShutdown.
struct SysState {
    OBSysConfig config;
    bool configured;
    bool sdlStarted;          // SDL video and events
    bool imageStarted;        // SDL_image
    SDL_Window* window;
    SDL_GLContext context;
    bool fullScreen;          // wanted; has an effect only with a real window
    long long frameNumber;    // current frame, -1 before the first
    double frameTime;         // seconds the last frame took
    double framePeriod;       // seconds per frame at the cap; 0 = no cap
    Clock::time_point frameStart;
    Clock::time_point nextDeadline;  // when the next frame may start
    bool deadlineSet;
    // The window's display connection and X window (null and 0 unless X11),
    // its size as the X server has it (0 until known), and whether frames
    // present only their redrawn regions (software GL on X).
    Display* xDisplay;
    ::Window xWindow;
    int xWidth, xHeight;      // pixels
    bool presentRegions;
    bool copyWhole;           // the driver copies a whole picture to the window (GLX_MESA_copy_sub_buffer)
    bool swapNext;            // the next frame is swapped: the window's size or contents changed
    int shmOpcode;            // the X server's MIT-SHM request number; 0 = none
};

// The image that carries redrawn regions from the drawing buffer to the
// window: the window's size, 32 bits per pixel, in memory shared with the X
// server where it offers that (MIT-SHM), else sent in the requests.
struct RegionImage {
    XImage* image;
    XShmSegmentInfo segment;
    bool shared;
    GC gc;
    std::vector<char> row;       // one row of a region being turned upright
};

RegionImage regionImage = {};

SysState sys = {};
std::atomic<bool> quitRequested{false};
// Set from the signal handler; read at the start of each frame.
volatile sig_atomic_t signalArrived = 0;
bool signalsInstalled = false;

// The first signal asks the game to shut down; a second one, while the
// shut-down hangs, ends the program the default way.
void OnQuitSignal(int signalNumber) {
    if (signalArrived) {
        signal(signalNumber, SIG_DFL);
        raise(signalNumber);
        return;
    }
    signalArrived = 1;
}

void InstallSignalHandlers() {
    if (signalsInstalled) {
        return;
    }
    struct sigaction action = {};
    action.sa_handler = OnQuitSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    signalsInstalled = true;
}

void Say(const char* format, const char* detail) {
    std::printf(format, detail);
    std::fflush(stdout);
}

// SDL key codes to the Windows virtual-key codes the game reads; 0 = unused.
int VirtualKey(SDL_Keycode key) {
    if (key >= SDLK_a && key <= SDLK_z) {
        return 'A' + (key - SDLK_a);
    }
    if (key >= SDLK_0 && key <= SDLK_9) {
        return '0' + (key - SDLK_0);
    }
    switch (key) {
    case SDLK_BACKSPACE: return VK_Backspace;
    case SDLK_TAB: return 9;
    case SDLK_RETURN: return VK_Enter;
    case SDLK_KP_ENTER: return VK_Enter;
    case SDLK_ESCAPE: return VK_Escape;
    case SDLK_SPACE: return VK_Space;
    case SDLK_LEFT: return 37;
    case SDLK_UP: return VK_Up;
    case SDLK_RIGHT: return 39;
    case SDLK_DOWN: return VK_Down;
    case SDLK_DELETE: return 46;
    case SDLK_LSHIFT: return VK_LeftShift;
    case SDLK_RSHIFT: return VK_RightShift;
    case SDLK_LCTRL: return VK_LeftControl;
    case SDLK_RCTRL: return 163;
    case SDLK_SEMICOLON: return 186;
    case SDLK_EQUALS: return 187;
    case SDLK_COMMA: return 188;
    case SDLK_MINUS: return 189;
    case SDLK_PERIOD: return 190;
    case SDLK_SLASH: return 191;
    case SDLK_BACKQUOTE: return 192;
    case SDLK_LEFTBRACKET: return 219;
    case SDLK_BACKSLASH: return 220;
    case SDLK_RIGHTBRACKET: return 221;
    case SDLK_QUOTE: return 222;
    default: return 0;
    }
}

// The size of the window's X window as the X server has it; false when the
// window is not an X window. SDL reports the size it asked for, which a
// change to full screen gives before the window has it (and never, without
// a window manager); the GL drawable is the X window, pixel for pixel.
bool XWindowSize(int* width, int* height) {
    if (!sys.xDisplay) {
        return false;
    }
    ::Window root = 0;
    int x = 0;
    int y = 0;
    unsigned int w = 0;
    unsigned int h = 0;
    unsigned int border = 0;
    unsigned int depth = 0;
    if (!XGetGeometry(sys.xDisplay, sys.xWindow, &root, &x, &y, &w, &h, &border, &depth) || w == 0 || h == 0) {
        return false;
    }
    *width = static_cast<int>(w);
    *height = static_cast<int>(h);
    return true;
}

void UpdateDrawableSize() {
    if (!sys.window) {
        return;
    }
    int width = 0;
    int height = 0;
    if (XWindowSize(&width, &height)) {
        sys.swapNext = sys.swapNext || width != sys.xWidth || height != sys.xHeight;
        sys.xWidth = width;
        sys.xHeight = height;
    } else {
        SDL_GL_GetDrawableSize(sys.window, &width, &height);
    }
    GfxSetDrawableSize(width, height);
}

// Window coordinates to picture pixels (the drawable may be scaled by the
// system or letterboxed in full screen).
void InjectCursorFromWindow(int wx, int wy) {
    int windowWidth = 0;
    int windowHeight = 0;
    int drawableWidth = 0;
    int drawableHeight = 0;
    if (sys.xWidth > 0) {
        windowWidth = drawableWidth = sys.xWidth;
        windowHeight = drawableHeight = sys.xHeight;
    } else {
        SDL_GetWindowSize(sys.window, &windowWidth, &windowHeight);
        SDL_GL_GetDrawableSize(sys.window, &drawableWidth, &drawableHeight);
    }
    const int dx = windowWidth > 0 ? wx * drawableWidth / windowWidth : wx;
    const int dy = windowHeight > 0 ? wy * drawableHeight / windowHeight : wy;
    int px = 0;
    int py = 0;
    GfxDrawableToPicture(dx, dy, &px, &py);
    OBInputInjectCursor(px, py);
}

void PumpEvents() {
    if (!sys.sdlStarted) {
        return;
    }
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        if (PadHandleEvent(event)) {
            continue;
        }
        switch (event.type) {
        case SDL_QUIT:
            quitRequested = true;
            break;
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            if (!event.key.repeat) {
                const int key = VirtualKey(event.key.keysym.sym);
                if (key) {
                    OBInputInjectKey(key, event.type == SDL_KEYDOWN);
                }
            }
            break;
        case SDL_MOUSEMOTION:
            InjectCursorFromWindow(event.motion.x, event.motion.y);
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            if (event.button.button == SDL_BUTTON_LEFT) {
                InjectCursorFromWindow(event.button.x, event.button.y);
                OBInputInjectKey(VK_MouseLeft, event.type == SDL_MOUSEBUTTONDOWN);
            }
            break;
        case SDL_WINDOWEVENT:
            switch (event.window.event) {
            case SDL_WINDOWEVENT_SIZE_CHANGED:
                UpdateDrawableSize();
                FrameInvalidate();
                sys.swapNext = true;
                break;
            case SDL_WINDOWEVENT_SHOWN:
            case SDL_WINDOWEVENT_EXPOSED:
            case SDL_WINDOWEVENT_RESIZED:
            case SDL_WINDOWEVENT_MAXIMIZED:
            case SDL_WINDOWEVENT_RESTORED:
                // The window system may have lost what was shown.
                FrameInvalidate();
                sys.swapNext = true;
                break;
            default:
                break;
            }
            break;
        default:
            break;
        }
    }
}

// Sleeps until the frame's deadline; the deadlines advance by whole periods,
// so the rate holds at the cap. A late frame starts a new schedule.
void WaitForFrameCap() {
    if (sys.config.fixedFrameTime > 0.0 || sys.framePeriod <= 0.0) {
        return;
    }
    const auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(sys.framePeriod));
    const Clock::time_point now = Clock::now();
    if (!sys.deadlineSet) {
        sys.nextDeadline = sys.frameStart + period;
        sys.deadlineSet = true;
    }
    if (now < sys.nextDeadline) {
        std::this_thread::sleep_until(sys.nextDeadline);
        sys.nextDeadline += period;
    } else {
        sys.nextDeadline = now + period;
    }
}

// Whether the drawing buffer still holds the last presented picture when the
// next frame begins, so a frame may redraw only what changed. Software
// renderers copy the buffer to the window and keep it; that is checked, not
// assumed: after two different clears, each followed by a swap, the buffer
// must hold the second colour. Any other renderer redraws changed frames in
// full (cheap there).
bool SurfaceKeepsPicture() {
    const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    if (!renderer || (!std::strstr(renderer, "llvmpipe") && !std::strstr(renderer, "softpipe") &&
                      !std::strstr(renderer, "Software Rasterizer"))) {
        return false;
    }
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    SDL_GL_SwapWindow(sys.window);
    glClearColor(0.0f, 0.0f, 3.0f / 255.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    SDL_GL_SwapWindow(sys.window);
    uint8_t pixel[4] = {};
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    return pixel[0] == 0 && pixel[1] == 0 && pixel[2] == 3;
}

// Settings for the software renderer (Mesa llvmpipe), read when the GL
// driver starts; a value the user set is kept.
//  - LP_PERF=no_rast_linear: its fixed-point path for simple draws rounds
//    blended pixels differently from its general path and picks between them
//    per tile, so a pixel could depend on drawing elsewhere in its tile;
//    without it a pixel depends only on the drawing that covers it, and
//    redrawing a changed region gives exactly what redrawing everything does.
//  - LP_NUM_THREADS=2: most frames redraw small regions, where waking many
//    rasteriser threads costs more than it saves; two still draw a whole
//    battle picture well within a frame.
void SetSoftwareRendererDefaults() {
    setenv("LP_PERF", "no_rast_linear", 0);
    setenv("LP_NUM_THREADS", "2", 0);
}

// The window can vanish under the program: another client may destroy it
// (a window manager, "xdotool windowclose"). Every request about it then
// fails, and Xlib's default answer to such an error ends the process at once
// with status 1. Instead, the first "no such window" error about it asks for
// the normal shut-down, and the errors that follow while the engine lets go
// of the window are ignored. Every other error goes to the handler that was
// there before (SDL's, then Xlib's).
using XErrorHandlerFunction = int (*)(Display*, XErrorEvent*);
XErrorHandlerFunction previousXErrorHandler = nullptr;
bool xWindowGone = false;
bool xErrorHandlerInstalled = false;

// A picture put into the window that the X server refused (while the window
// is being resized the driver's buffer and the window may briefly disagree
// on the size): the next frame is drawn in full and swapped.
bool putRefused = false;

bool IsPutRequest(const XErrorEvent* error) {
    return error->request_code == X_PutImage ||
           (sys.shmOpcode != 0 && error->request_code == sys.shmOpcode && error->minor_code == X_ShmPutImage);
}

int OnXError(Display* display, XErrorEvent* error) {
    const bool aboutWindow = sys.xWindow != 0 && error->resourceid == sys.xWindow;
    if (!xWindowGone && IsPutRequest(error) && error->error_code != BadWindow && error->error_code != BadDrawable) {
        putRefused = true;
        return 0;
    }
    if (!xWindowGone && aboutWindow && (error->error_code == BadWindow || error->error_code == BadDrawable)) {
        xWindowGone = true;
        quitRequested = true;
        Say("[Engine] %s\n", "The window was closed from outside; shutting down");
    }
    if (xWindowGone) {
        return 0;
    }
    return previousXErrorHandler ? previousXErrorHandler(display, error) : 0;
}

void InstallXErrorHandler() {
    if (!sys.xDisplay || xErrorHandlerInstalled) {
        return;
    }
    previousXErrorHandler = XSetErrorHandler(OnXError);
    xErrorHandlerInstalled = true;
}

// The X display connection and window behind the SDL window, when SDL runs
// on X11.
void RememberXWindow() {
    sys.xDisplay = nullptr;
    sys.xWindow = 0;
    sys.xWidth = 0;
    sys.xHeight = 0;
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver || std::strcmp(driver, "x11") != 0) {
        return;
    }
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(sys.window, &info) && info.subsystem == SDL_SYSWM_X11 && info.info.x11.display) {
        sys.xDisplay = info.info.x11.display;
        sys.xWindow = info.info.x11.window;
        InstallXErrorHandler();
    }
}

// A software renderer on X copies the whole picture into the window at every
// swap, and the X server copies it again. Where the drawing buffer keeps its
// picture, a frame that redrew a few regions presents just those: the
// engine reads them back and puts them into the window itself, which costs
// one round trip to the X server per frame (the driver's own copy of a part
// makes one per region). The window's visual must be 24-bit true
// colour in 32-bit pixels, the layout GL reads as BGRA.
void SetUpRegionPresent(bool keepsPicture) {
    sys.presentRegions = false;
    sys.swapNext = true;
    if (!keepsPicture || !sys.xDisplay) {
        return;
    }
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(sys.xDisplay, sys.xWindow, &attributes) || !attributes.visual ||
        attributes.depth != 24 || attributes.visual->red_mask != 0xFF0000 ||
        attributes.visual->green_mask != 0xFF00 || attributes.visual->blue_mask != 0xFF) {
        return;
    }
    int event = 0;
    int error = 0;
    if (!XQueryExtension(sys.xDisplay, "MIT-SHM", &sys.shmOpcode, &event, &error)) {
        sys.shmOpcode = 0;
    }
    sys.copyWhole = epoxy_has_glx_extension(sys.xDisplay, DefaultScreen(sys.xDisplay), "GLX_MESA_copy_sub_buffer");
    sys.presentRegions = true;
    Say("[Engine] %s\n", "Presenting only the redrawn parts of each frame");
}

bool imageSetUpFailed = false;

int NoteImageSetUpError(Display*, XErrorEvent*) {
    imageSetUpFailed = true;
    return 0;
}

void FreeRegionImage() {
    RegionImage& r = regionImage;
    if (r.image) {
        if (r.shared) {
            XShmDetach(sys.xDisplay, &r.segment);
            XSync(sys.xDisplay, False);
            shmdt(r.segment.shmaddr);
            r.image->data = nullptr;
        }
        XDestroyImage(r.image);
    }
    if (r.gc) {
        XFreeGC(sys.xDisplay, r.gc);
    }
    r = {};
}

// A shared-memory image of the window's size; null where the X server
// cannot share memory with this program (another machine, no MIT-SHM).
XImage* MakeSharedImage(Visual* visual, int width, int height, XShmSegmentInfo* segment) {
    if (!XShmQueryExtension(sys.xDisplay)) {
        return nullptr;
    }
    XImage* image = XShmCreateImage(sys.xDisplay, visual, 24, ZPixmap, nullptr, segment, width, height);
    if (!image) {
        return nullptr;
    }
    segment->shmid = shmget(IPC_PRIVATE, static_cast<size_t>(image->bytes_per_line) * height, IPC_CREAT | 0600);
    segment->shmaddr = segment->shmid >= 0 ? static_cast<char*>(shmat(segment->shmid, nullptr, 0)) : nullptr;
    if (segment->shmaddr == reinterpret_cast<char*>(-1)) {
        segment->shmaddr = nullptr;
    }
    bool attached = false;
    if (segment->shmaddr) {
        image->data = segment->shmaddr;
        segment->readOnly = True;
        imageSetUpFailed = false;
        XSync(sys.xDisplay, False);  // errors of earlier requests go to the usual handler
        int (*previous)(Display*, XErrorEvent*) = XSetErrorHandler(NoteImageSetUpError);
        attached = XShmAttach(sys.xDisplay, segment) && (XSync(sys.xDisplay, False), !imageSetUpFailed);
        XSetErrorHandler(previous);
    }
    // Marked for removal now: it goes when both sides have let go of it.
    if (segment->shmid >= 0) {
        shmctl(segment->shmid, IPC_RMID, nullptr);
    }
    if (!attached) {
        if (segment->shmaddr) {
            shmdt(segment->shmaddr);
        }
        image->data = nullptr;
        XDestroyImage(image);
        return nullptr;
    }
    return image;
}

// The region image for the window's present size; false when none can be made.
bool ReadyRegionImage() {
    RegionImage& r = regionImage;
    if (r.image && r.image->width == sys.xWidth && r.image->height == sys.xHeight) {
        return true;
    }
    FreeRegionImage();
    XWindowAttributes attributes;
    if (sys.xWidth <= 0 || sys.xHeight <= 0 || !XGetWindowAttributes(sys.xDisplay, sys.xWindow, &attributes)) {
        return false;
    }
    r.image = MakeSharedImage(attributes.visual, sys.xWidth, sys.xHeight, &r.segment);
    r.shared = r.image != nullptr;
    if (!r.image) {
        const size_t bytes = static_cast<size_t>(sys.xWidth) * sys.xHeight * 4;
        char* data = static_cast<char*>(std::malloc(bytes));
        r.image = data ? XCreateImage(sys.xDisplay, attributes.visual, 24, ZPixmap, 0, data, sys.xWidth, sys.xHeight, 32, 0)
                       : nullptr;
        if (!r.image) {
            std::free(data);
            return false;
        }
    }
    if (r.image->bits_per_pixel != 32 || r.image->byte_order != LSBFirst) {
        FreeRegionImage();
        return false;
    }
    r.gc = XCreateGC(sys.xDisplay, sys.xWindow, 0, nullptr);
    return true;
}

// Drawable pixels of a region that the region image can carry, X's way up
// (origin top-left); empty when none.
PixelBox RegionInWindow(const PixelBox& region) {
    const PixelBox box = GfxPictureToDrawable(region);
    const int x1 = std::min(box.x1, sys.xWidth);
    const int y1 = std::min(box.y1, sys.xHeight);
    if (box.x0 < 0 || box.y0 < 0 || x1 <= box.x0 || y1 <= box.y0) {
        return {0, 0, 0, 0};
    }
    return {box.x0, sys.xHeight - y1, x1, sys.xHeight - box.y0};
}

// Reads the regions back from the drawing buffer into the image, then puts
// them into the window; regions may overlap, so every one is in the image
// before the X server reads any. A shared image must not be written again
// before the X server has read it, hence the one XSync.
void PresentRegions(const PixelBox* regions, int count) {
    RegionImage& r = regionImage;
    PixelBox boxes[MaxDirtyRegions];
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glPixelStorei(GL_PACK_ROW_LENGTH, r.image->bytes_per_line / 4);
    for (int k = 0; k < count; ++k) {
        const PixelBox b = boxes[k] = RegionInWindow(regions[k]);
        const int width = b.x1 - b.x0;
        const int height = b.y1 - b.y0;
        if (width <= 0) {
            continue;
        }
        // GL reads the rows up from the bottom, X counts them down from the
        // top: the region lands upside down in its place and is turned there.
        const size_t rowBytes = static_cast<size_t>(width) * 4;
        char* first = r.image->data + static_cast<size_t>(b.y0) * r.image->bytes_per_line + b.x0 * 4;
        glReadPixels(b.x0, sys.xHeight - b.y1, width, height, GL_BGRA, GL_UNSIGNED_BYTE, first);
        r.row.resize(rowBytes);
        for (int row = 0; row < height / 2; ++row) {
            char* upper = first + static_cast<size_t>(row) * r.image->bytes_per_line;
            char* lower = first + static_cast<size_t>(height - 1 - row) * r.image->bytes_per_line;
            std::memcpy(r.row.data(), upper, rowBytes);
            std::memcpy(upper, lower, rowBytes);
            std::memcpy(lower, r.row.data(), rowBytes);
        }
    }
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    for (int k = 0; k < count; ++k) {
        const PixelBox& b = boxes[k];
        if (b.x1 <= b.x0) {
            continue;
        }
        if (r.shared) {
            XShmPutImage(sys.xDisplay, sys.xWindow, r.gc, r.image, b.x0, b.y0, b.x0, b.y0, b.x1 - b.x0, b.y1 - b.y0,
                         False);
        } else {
            XPutImage(sys.xDisplay, sys.xWindow, r.gc, r.image, b.x0, b.y0, b.x0, b.y0, b.x1 - b.x0, b.y1 - b.y0);
        }
    }
    if (r.shared) {
        XSync(sys.xDisplay, False);
    } else {
        XFlush(sys.xDisplay);
    }
}

// Shows the frame just drawn. After a change of the window's size or
// contents the frame is swapped: the driver follows the new size there and
// the letterbox bars are shown again. Otherwise a frame that redrew regions
// has just those put into the window, and one drawn in full has the driver
// copy its picture (one round trip, where a swap makes two).
void Present() {
    if (putRefused) {
        putRefused = false;
        FrameInvalidate();
        sys.swapNext = true;
    }
    PixelBox regions[MaxDirtyRegions];
    const bool partsOnly = sys.presentRegions && !sys.swapNext;
    const int count = partsOnly ? FrameDrawnRegions(regions, MaxDirtyRegions) : 0;
    if (count > 0 && ReadyRegionImage()) {
        PresentRegions(regions, count);
    } else if (partsOnly && count == 0 && sys.copyWhole) {
        const PixelBox view = GfxPictureToDrawable({0, 0, PictureWidth, PictureHeight});
        glXCopySubBufferMESA(sys.xDisplay, sys.xWindow, view.x0, view.y0, view.x1 - view.x0, view.y1 - view.y0);
    } else {
        SDL_GL_SwapWindow(sys.window);
        sys.swapNext = false;
    }
}

// Opens SDL video, the window and a GL 3.3 core context. False when no
// context could be made (the caller then runs without drawing).
bool OpenWindow(int width, int height) {
    SetSoftwareRendererDefaults();
    if (sys.config.headless) {
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
    }
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // The desktop finds the window's entry and icon by this name (SDL reads
    // it from the environment; a name the user set is kept).
    if (!sys.config.applicationId.empty()) {
        setenv("SDL_VIDEO_X11_WMCLASS", sys.config.applicationId.c_str(), 0);
        setenv("SDL_VIDEO_WAYLAND_WMCLASS", sys.config.applicationId.c_str(), 0);
    }
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        Say("[Engine] Cannot start video: %s\n", SDL_GetError());
        return false;
    }
    sys.sdlStarted = true;
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    Uint32 flags = SDL_WINDOW_OPENGL;
    int windowWidth = width > 0 ? width : PictureWidth;
    int windowHeight = height > 0 ? height : PictureHeight;
    if (sys.config.headless) {
        flags |= SDL_WINDOW_HIDDEN;
    } else {
        // Any window size works (the picture is letterboxed), so a screen
        // smaller than the picture gets a window that fits it.
        flags |= SDL_WINDOW_SHOWN | SDL_WINDOW_RESIZABLE;
        if (sys.fullScreen) {
            flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
        }
        SDL_Rect usable;
        if (SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.w > 0 && usable.h > 0 &&
            (usable.w < windowWidth || usable.h < windowHeight)) {
            const double fit = std::min(static_cast<double>(usable.w) / windowWidth,
                                        static_cast<double>(usable.h) / windowHeight);
            windowWidth = static_cast<int>(windowWidth * fit);
            windowHeight = static_cast<int>(windowHeight * fit);
        }
    }
    sys.window = SDL_CreateWindow("Kraterra", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, windowWidth,
                                  windowHeight, flags);
    if (!sys.window) {
        Say("[Engine] Cannot open the window: %s\n", SDL_GetError());
        return false;
    }
    sys.context = SDL_GL_CreateContext(sys.window);
    if (!sys.context) {
        Say("[Engine] Cannot make an OpenGL 3.3 context, drawing nothing: %s\n", SDL_GetError());
        return false;
    }
    if (epoxy_gl_version() < 33) {
        Say("[Engine] OpenGL 3.3 is not available, drawing nothing (%s)\n",
            reinterpret_cast<const char*>(glGetString(GL_VERSION)));
        SDL_GL_DeleteContext(sys.context);
        sys.context = nullptr;
        return false;
    }
    // The frame cap paces the loop; waiting for the display as well would
    // make the two clocks beat against each other.
    SDL_GL_SetSwapInterval(0);
    if (!GfxStartGl()) {
        SDL_GL_DeleteContext(sys.context);
        sys.context = nullptr;
        return false;
    }
    RememberXWindow();
    UpdateDrawableSize();
    const bool keeps = SurfaceKeepsPicture();
    FrameSetKeepsPicture(keeps);
    SetUpRegionPresent(keeps);
    return true;
}

int PinLibrary(struct dl_phdr_info* info, size_t, void*) {
    if (info->dlpi_name && info->dlpi_name[0] != '\0') {
        dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    }
    return 0;
}

// Keeps every library loaded so far (GL driver, audio and font back ends)
// resident until the process ends. Shutting SDL down would otherwise unload
// the GL driver, and whatever it leaves allocated could no longer be traced
// to it by leak checkers; some drivers also misbehave when loaded twice.
void PinLoadedLibraries() {
    dl_iterate_phdr(PinLibrary, nullptr);
}

bool ScreenshotDue() {
    for (const OBSysConfig::Screenshot& shot : sys.config.screenshots) {
        if (shot.frame == sys.frameNumber) {
            return true;
        }
    }
    return false;
}

void SaveDueScreenshots() {
    for (const OBSysConfig::Screenshot& shot : sys.config.screenshots) {
        if (shot.frame == sys.frameNumber) {
            OBGfxSaveScreenshot(shot.path.c_str());
        }
    }
}

// With KRATERRA_FRAME_STATS set, one console line at shut-down says how the
// frames were drawn (bench/cpu_share.sh reads it).
void ReportFrameStats() {
    if (!std::getenv("KRATERRA_FRAME_STATS") || !sys.sdlStarted) {
        return;
    }
    const FrameStats stats = FrameGetStats();
    std::printf("[Engine] Frames: %lld unchanged, %lld in part (%lld regions, %lld pixels), %lld in full\n",
                stats.skipped, stats.partial, stats.regions, stats.regionArea, stats.full);
    std::fflush(stdout);
}

}  // namespace

// --------------------------------------------------------------- start-up --

bool OBSysConfigure(const OBSysConfig& config) {
    sys.config = config;
    sys.configured = true;
    if (config.inputScriptPath.empty()) {
        InputScriptClear();
        return true;
    }
    return InputScriptLoad(config.inputScriptPath.c_str());
}

bool OBSysInit(void* /*instance*/, int /*showCommand*/, int width, int height, int /*console*/, int frameRateCap,
               bool /*reserved*/, void* /*reservedPointer*/) {
    if (sys.sdlStarted) {
        OBSysShutdown();
    }
    InstallSignalHandlers();
    quitRequested = false;
    xWindowGone = false;
    signalArrived = 0;
    sys.frameNumber = -1;
    sys.framePeriod = frameRateCap > 0 ? 1.0 / frameRateCap : 0.0;
    sys.frameTime = sys.config.fixedFrameTime > 0.0 ? sys.config.fixedFrameTime
                                                    : (sys.framePeriod > 0.0 ? sys.framePeriod : 1.0 / 60.0);
    sys.deadlineSet = false;
    sys.frameStart = Clock::now();

    const bool drawing = OpenWindow(width, height);
    PadStartDevices(sys.config.headless);
    if ((IMG_Init(IMG_INIT_PNG) & IMG_INIT_PNG) != 0) {
        sys.imageStarted = true;
    }
    TextStart();
    AudioStart(sys.config.headless);
    PinLoadedLibraries();
    GfxResetRenderState();
    OBInputReset();
    return drawing;
}

void OBSysReset() {
    GfxResetRenderState();
    OBInputReset();
}

void OBSysSetWindowTitle(const char* title) {
    if (sys.window && title) {
        SDL_SetWindowTitle(sys.window, title);
    }
}

// SDL picks the icon image itself from an ICO file; the sizes are hints the
// window system does not need.
void OBSysSetWindowIcon(const char* path, int /*bigSize*/, int /*smallSize*/) {
    if (!path) {
        return;
    }
    SDL_Surface* icon = IMG_Load(path);
    if (!icon) {
        std::printf("[Engine] Cannot load window icon %s: %s\n", path, IMG_GetError());
        std::fflush(stdout);
        return;
    }
    if (sys.window) {
        SDL_SetWindowIcon(sys.window, icon);
    }
    SDL_FreeSurface(icon);
}

void OBSysSetFullScreen(bool fullScreen) {
    sys.fullScreen = fullScreen;
    if (!sys.window || sys.config.headless) {
        return;
    }
    if (SDL_SetWindowFullscreen(sys.window, fullScreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) != 0) {
        Say("[Engine] Cannot change full screen: %s\n", SDL_GetError());
    }
    UpdateDrawableSize();
}

bool OBSysIsFullScreen() {
    return sys.fullScreen;
}

// ----------------------------------------------------------------- frames --

void OBSysFrameStart() {
    const Clock::time_point now = Clock::now();
    if (sys.config.fixedFrameTime > 0.0) {
        sys.frameTime = sys.config.fixedFrameTime;
    } else if (sys.frameNumber >= 0) {
        sys.frameTime = std::chrono::duration<double>(now - sys.frameStart).count();
    }
    sys.frameStart = now;
    ++sys.frameNumber;
    if (sys.config.maxFrames >= 0 && sys.frameNumber >= sys.config.maxFrames) {
        quitRequested = true;
    }
    PumpEvents();
    if (signalArrived) {
        quitRequested = true;
    }
    InputScriptInjectFrame(sys.frameNumber);
    OBInputNewFrame();
    FrameStart();
}

// A frame equal to the one on screen is neither drawn nor presented: the
// window keeps showing it.
void OBSysFrameEnd() {
    if (GfxReady()) {
        const bool changed = FrameEnd(ScreenshotDue());
        SaveDueScreenshots();
        if (changed) {
            Present();
        }
    }
    WaitForFrameCap();
}

bool OBSysQuitRequested() {
    return quitRequested || signalArrived;
}

void OBSysRequestQuit() {
    quitRequested = true;
}

long long OBSysFrameNumber() {
    return sys.frameNumber;
}

std::string OBSysProgramFolder() {
    char* base = SDL_GetBasePath();
    const std::string folder = base ? base : "";
    SDL_free(base);
    return folder;
}

double OBFrameRateControllerGetFrameTime() {
    return sys.frameTime;
}

// -------------------------------------------------------------- shut-down --

void OBSysShutdown() {
    ReportFrameStats();
    PadStopDevices();
    TextStop();
    AudioStop();
    GfxStopGl();
    if (sys.xDisplay) {
        FreeRegionImage();
    }
    if (sys.context) {
        SDL_GL_DeleteContext(sys.context);
    }
    if (sys.window) {
        SDL_DestroyWindow(sys.window);
    }
    // The answers to destroying a window that is already gone must reach the
    // handler above while it is still installed: SDL puts Xlib's own back
    // as it closes the display.
    if (sys.xDisplay) {
        XSync(sys.xDisplay, False);
    }
    xErrorHandlerInstalled = false;
    if (sys.imageStarted) {
        IMG_Quit();
    }
    if (sys.sdlStarted) {
        SDL_Quit();
    }
    const OBSysConfig config = sys.config;
    const bool configured = sys.configured;
    sys = {};
    sys.config = config;
    sys.configured = configured;
    sys.frameNumber = -1;
}

void OBSysExit() {
    OBSysShutdown();
    std::fflush(stdout);
    std::fflush(stderr);
    std::exit(0);
}
