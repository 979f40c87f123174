// Destroys a window of another program, as a window manager or
// "xdotool windowclose" can: xdestroy NAME destroys every window named NAME
// on $DISPLAY. Exit status 0 when one was found, 1 otherwise.
#include <X11/Xlib.h>

#include <cstdio>
#include <cstring>

namespace {

int Destroy(Display* display, Window window, const char* name) {
    int destroyed = 0;
    char* windowName = nullptr;
    if (XFetchName(display, window, &windowName) && windowName) {
        if (std::strcmp(windowName, name) == 0) {
            XDestroyWindow(display, window);
            destroyed = 1;
        }
        XFree(windowName);
    }
    if (destroyed) {
        return destroyed;
    }
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, window, &root, &parent, &children, &count)) {
        for (unsigned int i = 0; i < count; ++i) {
            destroyed += Destroy(display, children[i], name);
        }
        if (children) {
            XFree(children);
        }
    }
    return destroyed;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: xdestroy WINDOW_NAME\n");
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "xdestroy: cannot open the display\n");
        return 2;
    }
    const int destroyed = Destroy(display, DefaultRootWindow(display), argv[1]);
    XSync(display, False);
    XCloseDisplay(display);
    return destroyed > 0 ? 0 : 1;
}
