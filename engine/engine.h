// The engine layer: window, frame pacing, input, meshes, textures, text and
// audio behind the OB... operations the game calls. Game code never includes
// SDL or GL headers; everything platform-specific stays behind this header.
//
// Coordinates: meshes are drawn in world pixels with the origin at the window
// centre and y up (x -800..800, y -450..450 for the 1600 x 900 picture).
// Text is placed in print coordinates, -1..1 on both axes, y up.
//
// Handles: an empty mesh, texture, audio or group handle is null; an empty
// font id is -1. Every operation accepts an empty handle and does nothing.
//
// Without OBSysInit (unit tests) the CPU side still works: meshes keep their
// vertices, input can be injected, audio records count their plays. Drawing
// then does nothing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// ---------------------------------------------------------------- handles --

struct OBMeshRecord;
struct OBTextureRecord;
struct OBAudioRecord;
struct OBAudioGroupRecord;

using OBMesh = OBMeshRecord*;
using OBTexture = OBTextureRecord*;
using OBAudio = OBAudioRecord*;
using OBAudioGroup = OBAudioGroupRecord*;

// 3 x 3 matrix, m[row][column]; points are column vectors (x, y, 1).
struct OBMtx33 {
    float m[3][3];
};

// --------------------------------------------------------------- start-up --

// How the program runs; filled from the command line before OBSysInit.
struct OBSysConfig {
    bool headless = false;          // no window on screen, no sound device
    double fixedFrameTime = 0.0;    // seconds reported per frame; 0 = measured, > 0 also disables the frame cap sleep
    long long maxFrames = -1;       // quit request after this many frames; -1 = never
    std::string inputScriptPath;    // replayed input events (README: input scripts); empty = none
    std::string applicationId;      // the window's class, matching the desktop entry's name; empty = SDL's choice
    struct Screenshot {
        long long frame;            // frame number, counted from 0
        std::string path;           // PNG written at the end of that frame
    };
    std::vector<Screenshot> screenshots;
};

// Set before OBSysInit. Returns false (with one console line) when the input
// script cannot be read.
bool OBSysConfigure(const OBSysConfig& config);

// Opens the window (or the headless surface), the GL context and the audio
// device. instance and showCommand are accepted for the game's entry point and
// ignored. console: diagnostic lines go to standard output either way.
// frameRateCap: frames per second. Returns false when no drawing context could
// be made; the game still runs its loop, drawing nothing.
bool OBSysInit(void* instance, int showCommand, int width, int height, int console, int frameRateCap,
               bool reserved, void* reservedPointer);
void OBSysReset();
void OBSysSetWindowTitle(const char* title);
// Icon file (ICO or PNG); bigSize and smallSize are the icon sizes wanted.
void OBSysSetWindowIcon(const char* path, int bigSize, int smallSize);
// Full screen keeps the 1600 x 900 picture, letterboxed and scaled.
void OBSysSetFullScreen(bool fullScreen);
bool OBSysIsFullScreen();

// Around every frame: FrameStart reads the input events of this frame,
// FrameEnd draws and presents the picture, writes a screenshot if one is due
// and waits for the frame cap. Drawing operations are recorded during the
// frame and drawn when it ends; a frame equal to the one on screen is not
// drawn or presented again (see OBGfxSetFrameReuse).
void OBSysFrameStart();
void OBSysFrameEnd();

// True once the window was closed, SIGINT or SIGTERM arrived, or the
// configured frame count ran out. The game then leaves its loop through its
// normal shut-down.
bool OBSysQuitRequested();
void OBSysRequestQuit();

// Frames started since OBSysInit, counting from 0 for the first.
long long OBSysFrameNumber();

// Releases everything the engine holds and ends the program with exit code 0.
[[noreturn]] void OBSysExit();
// Releases everything the engine holds and returns (tests).
void OBSysShutdown();

// The folder of the running program, ending in "/"; empty when unknown.
std::string OBSysProgramFolder();

// Seconds the last frame took (the fixed frame time in fixed mode).
double OBFrameRateControllerGetFrameTime();

// ------------------------------------------------------------------ input --
// Keys are Windows virtual-key codes: 1 left mouse button, 8 Backspace,
// 13 Enter, 27 Esc, 32 Space, 38/40 Up/Down, 48-57 digits, 65-90 letters,
// 160/161 left/right Shift, 162 left Ctrl, 186-192 and 219-222 punctuation.

enum : int {
    VK_MouseLeft = 1,
    VK_Backspace = 8,
    VK_Enter = 13,
    VK_Escape = 27,
    VK_Space = 32,
    VK_Left = 37,
    VK_Up = 38,
    VK_Right = 39,
    VK_Down = 40,
    VK_LeftShift = 160,
    VK_RightShift = 161,
    VK_LeftControl = 162,
};

bool OBInputCheckCurr(int key);       // held now
bool OBInputCheckTriggered(int key);  // went down this frame
bool OBInputCheckReleased(int key);   // went up this frame

// For typing text: every key that went down this frame, in the order it went
// down, with the Shift state of that moment. A key pressed twice within the
// frame is there twice; a Shift pressed and let go around a letter within the
// frame still shifts it. At most OBTypedKeyCapacity keys a frame.
constexpr int OBTypedKeyCapacity = 64;
struct OBTypedKey {
    int key;     // virtual-key code
    bool shift;  // a Shift key (160 or 161) was held when it went down
};
int OBInputTypedKeyCount();
OBTypedKey OBInputTypedKey(int index);  // 0 .. count - 1; {0, false} outside
// Cursor in window pixels of the 1600 x 900 picture, origin top-left, y down.
void OBInputGetCursorPosition(int* x, int* y);
int OBGfxGetWindowWidth();   // 1600 (the game's picture), also in full screen
int OBGfxGetWindowHeight();  // 900

// Input injection, used by the input-script driver and by tests. Events
// injected between two OBInputNewFrame calls are seen by the reads of the
// frame that the second call starts.
void OBInputInjectKey(int key, bool down);
void OBInputInjectCursor(int x, int y);
// Starts a new input frame: computes went-down / went-up from the events since
// the previous call. OBSysFrameStart calls it.
void OBInputNewFrame();
// Forgets all keys and edges (tests).
void OBInputReset();
// Raises a named event of the game ("state:battle", "turn") for the input
// script: a script paused on "wait NAME" resumes with the next frame. Logged
// as "[Engine] Mark NAME at frame F" while a script is loaded; otherwise
// does nothing.
void OBInputScriptMark(const char* name);

// --------------------------------------------------------------- gamepads --
// Game controllers are opened when they are plugged in and closed when they
// go away, up to OBPadMaxPads at once. All of them act as one pad: a button
// is held while any controller holds it, and an axis reads the controller
// pushed furthest. Buttons are named by position, whatever their labels
// (south is the bottom face button). The left stick's four directions and
// the two triggers also read as buttons: one goes down when its axis passes
// OBPadPressThreshold and up again when it falls below OBPadReleaseThreshold.

enum OBPadButton : int {
    OBPadSouth,
    OBPadEast,
    OBPadWest,
    OBPadNorth,
    OBPadBack,
    OBPadGuide,
    OBPadStart,
    OBPadLeftStickClick,
    OBPadRightStickClick,
    OBPadLeftShoulder,
    OBPadRightShoulder,
    OBPadUp,     // d-pad
    OBPadDown,
    OBPadLeft,
    OBPadRight,
    OBPadPhysicalButtonCount,
    // Read from the axes.
    OBPadLeftStickLeft = OBPadPhysicalButtonCount,
    OBPadLeftStickRight,
    OBPadLeftStickUp,
    OBPadLeftStickDown,
    OBPadLeftTrigger,
    OBPadRightTrigger,
    OBPadButtonCount,
};

enum OBPadAxis : int {
    OBPadLeftX,         // -1 left .. 1 right
    OBPadLeftY,         // -1 up .. 1 down
    OBPadRightX,
    OBPadRightY,
    OBPadLeftTriggerAxis,   // 0 released .. 1 pulled
    OBPadRightTriggerAxis,
    OBPadAxisCount,
};

constexpr int OBPadMaxPads = 4;
constexpr float OBPadPressThreshold = 0.5f;     // of full travel
constexpr float OBPadReleaseThreshold = 0.35f;
constexpr float OBPadStickDeadZone = 0.2f;      // of full travel; OBInputPadAxis reads 0 inside it

bool OBInputPadCheckCurr(int button);       // held now
bool OBInputPadCheckTriggered(int button);  // went down this frame
bool OBInputPadCheckReleased(int button);   // went up this frame
// The axis in -1..1 (triggers 0..1). A stick inside its dead zone reads 0;
// beyond it the travel is scaled back to the whole range.
float OBInputPadAxis(int axis);
// Controllers connected now.
int OBInputPadCount();
// Forgets this frame's pad presses and let-gos (held buttons stay held): a
// screen drawn over another that has acted on the pad keeps the one below
// from acting on the same press later in the frame.
void OBInputPadClearEdges();

// Injection, as for keys: seen by the reads of the next frame. pad is the
// controller's slot, 0..OBPadMaxPads-1; value in -1..1.
void OBInputInjectPadButton(int pad, int button, bool down);
void OBInputInjectPadAxis(int pad, int axis, float value);
// The controller in that slot went away: whatever it held goes up.
void OBInputInjectPadRemoved(int pad);
// The name an input script uses for a button or an axis ("south", "leftx"),
// and back; -1 for a name that is not one.
const char* OBPadButtonName(int button);
const char* OBPadAxisName(int axis);
int OBPadButtonFromName(const char* name);
int OBPadAxisFromName(const char* name);

// ----------------------------------------------------------------- meshes --

// Colours are 32-bit ARGB (0xAARRGGBB).
void OBGfxMeshStart();
void OBGfxTriAdd(float x0, float y0, uint32_t c0, float u0, float v0,
                 float x1, float y1, uint32_t c1, float u1, float v1,
                 float x2, float y2, uint32_t c2, float u2, float v2);
void OBGfxVertexAdd(float x, float y, uint32_t colour, float u, float v);
// Returns the mesh built since OBGfxMeshStart (an empty mesh has no vertices
// and is still a handle).
OBMesh OBGfxMeshEnd();
void OBGfxMeshFree(OBMesh mesh);
// mode 3: triangles; mode 1: each vertex pair is a line.
void OBGfxMeshDraw(OBMesh mesh, int mode);

struct OBVertex {
    float x, y;
    uint32_t colour;  // ARGB
    float u, v;
};
// The vertices of a mesh, in the order they were added (tests, tools).
const std::vector<OBVertex>& OBGfxMeshVertices(OBMesh mesh);

// --------------------------------------------------------------- textures --

// PNG (or any picture SDL_image reads). Returns null when it cannot be read.
OBTexture OBGfxTextureLoad(const char* path);
void OBGfxTextureUnload(OBTexture texture);
// Texture used by the next textured draws; offsets shift u and v.
void OBGfxTextureSet(OBTexture texture, float uOffset, float vOffset);

// ----------------------------------------------------------- render state --

void OBGfxSetRenderMode(int mode);   // 1 colour only, 2 textured
void OBGfxSetBlendMode(int mode);    // 0 opaque, 1 blended by opacity
void OBGfxSetTransparency(float opacity);
void OBGfxSetColorToMultiply(float r, float g, float b, float a);
void OBGfxSetColorToAdd(float r, float g, float b, float a);
void OBGfxSetBackgroundColor(float r, float g, float b);
// Later drawing is offset by -(x, y): the camera looks at (x, y).
void OBGfxSetCamPosition(float x, float y);
void OBGfxGetCamPosition(float* x, float* y);
void OBGfxSetTransform(const OBMtx33& transform);

// --------------------------------------------------------------- matrices --

void OBMtx33Identity(OBMtx33* out);
void OBMtx33Scale(OBMtx33* out, float sx, float sy);
void OBMtx33Rot(OBMtx33* out, float radians);
void OBMtx33Trans(OBMtx33* out, float x, float y);
// out = a * b: b is applied first.
void OBMtx33Concat(OBMtx33* out, const OBMtx33* a, const OBMtx33* b);
// out = translation(x, y) * in.
void OBMtx33TransApply(OBMtx33* out, const OBMtx33* in, float x, float y);

// ------------------------------------------------------------------- text --

// Returns a font id, -1 when the font cannot be opened.
int8_t OBGfxCreateFont(const char* path, int pixelSize);
void OBGfxDestroyFont(int8_t font);
// (x, y) is the left end of the text's baseline region in print coordinates
// (-1..1, origin at the centre, y up); the text's bottom edge sits at y.
// scale multiplies the font's pixel size.
void OBGfxPrint(int8_t font, const char* text, float x, float y, float scale, float r, float g, float b,
                float a);

// ------------------------------------------------------------------ audio --

OBAudio OBAudioLoadMusic(const char* path);
OBAudio OBAudioLoadSound(const char* path);
OBAudioGroup OBAudioCreateGroup();
// loops: -1 forever, 0 once.
void OBAudioPlay(OBAudio audio, OBAudioGroup group, float volume, float pitch, int loops);
void OBAudioSetGroupVolume(OBAudioGroup group, float volume);
void OBAudioStopGroup(OBAudioGroup group);
void OBAudioUnloadAudio(OBAudio audio);
void OBAudioUnloadAudioGroup(OBAudioGroup group);

// Observations for tests: how often a sound was started, the last volume it
// was started with, a group's volume, and whether a group has a sound playing
// (started and neither stopped nor, when playing once, finished).
int OBAudioPlayCount(OBAudio audio);
float OBAudioLastVolume(OBAudio audio);
float OBAudioGroupVolume(OBAudioGroup group);
int OBAudioGroupPlayingCount(OBAudioGroup group);

// ---------------------------------------------------------------- helpers --

float OBClamp(float value, float low, float high);
// Uniform in [0, 1), from the engine's own generator (not the shared one).
float OBRandFloat();

// ------------------------------------------------------------ test access --

// Reads the picture drawn so far in this frame: RGB, top row first,
// OBGfxGetWindowWidth() x OBGfxGetWindowHeight(). Empty without a context.
// Reading in a frame draws what the frame recorded so far; the rest of that
// frame is then drawn in full. Between OBSysFrameEnd and the next
// OBSysFrameStart it reads the picture just presented where the surface keeps
// its picture between frames (the headless surface and software renderers do).
std::vector<uint8_t> OBGfxReadPixels();
// Writes the picture drawn so far in this frame as a PNG. False on failure.
bool OBGfxSaveScreenshot(const char* path);

// Drawing is recorded and replayed when the frame ends. With reuse on (the
// default), a frame equal to the one on screen is neither drawn nor
// presented, and where the surface keeps its picture between frames only the
// regions that changed are drawn again; the picture is the same either way.
// Off, every frame is drawn in full (benchmarks of the drawing itself, and
// reference pictures in tests).
void OBGfxSetFrameReuse(bool reuse);
