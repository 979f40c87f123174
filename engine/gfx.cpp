// Meshes, textures, render state and drawing on OpenGL 3.3 core.
//
// Colour = vertex colour x multiply colour (x texture in textured mode) + add
// colour; in blend mode 1 the alpha is then multiplied by the opacity and
// blended over the picture. Everything that is the same across a draw is
// folded into the vertex stage, so with a software renderer each pixel costs
// one multiply (colour mode: none). A mesh keeps its vertices and a texture its
// pixels until uploaded, so either can be made before the context exists; it
// is uploaded when first drawn with one.
//
// A draw is recorded with the render state it uses (frame.cpp) and executed
// when the frame is drawn. A blended draw whose every pixel comes out opaque
// (opaque vertices and texture, full multiply alpha and opacity) is drawn
// with blending off: the picture is the same and a software renderer then
// need not read the picture under it.
#include <SDL.h>
#include <SDL_image.h>
#include <epoxy/gl.h>

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/engine_private.h"

// A stretch of a large mesh's vertices and their bounds, so a region redraw
// can leave out the stretches that cannot reach it.
struct MeshRun {
    uint32_t first;               // vertex index
    float minX, minY, maxX, maxY;  // mesh units
};

struct OBMeshRecord {
    std::vector<OBVertex> vertices;
    std::vector<MeshRun> runs;  // empty for small meshes
    GLuint vao;
    GLuint vbo;
    unsigned generation;  // GL context the buffers belong to; 0 = none
    uint32_t serial;      // names the mesh in recorded frames
    float minX, minY, maxX, maxY;  // bounds of the vertices, mesh units
    bool opaque;          // every vertex colour has alpha 255
    bool white;           // every vertex colour is 0xFFFFFFFF
};

namespace {

// Vertices per run: whole triangles and whole line pairs either way.
constexpr uint32_t RunVertices = 96;
// Meshes with at least this many vertices get runs.
constexpr size_t MinVerticesForRuns = 4 * RunVertices;

}  // namespace

struct OBTextureRecord {
    std::vector<uint8_t> rgba;  // width x height, top row first; emptied once uploaded
    int width;                  // pixels
    int height;
    GLuint id;
    unsigned generation;  // GL context the texture belongs to; 0 = none
    uint32_t serial;      // names the texture in recorded frames
    bool opaque;          // every pixel has alpha 255
};

namespace {

// The render state the game sets; reset by OBSysReset.
struct RenderState {
    int renderMode = 1;                       // 1 colour only, 2 textured
    int blendMode = 1;                        // 0 opaque, 1 alpha blended
    float opacity = 1.0f;                     // 0..1, multiplies alpha in blend mode 1
    float multiply[4] = {1.0f, 1.0f, 1.0f, 1.0f};  // r, g, b, a
    float add[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float background[3] = {0.0f, 0.0f, 0.0f};
    float camX = 0.0f;                        // world pixels the camera looks at
    float camY = 0.0f;
    OBMtx33 transform = {{{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}}};
    OBTexture texture = nullptr;
    float uOffset = 0.0f;
    float vOffset = 0.0f;
};

struct Program {
    GLuint id;
    GLint uMatrix, uUvOffset, uMultiply, uVertexAdd, uAdd, uTexture;
};

// The GL objects of the current context; rebuilt by GfxStartGl.
struct GlState {
    bool ready;
    unsigned generation;   // increases with every context, never 0 while ready
    Program colour;        // render mode 1
    Program textured;      // render mode 2 and text
    Program plain;         // render mode 2 when every colour factor is 1 and nothing is added
    GLuint quadVao;        // text quads: 6 vertices rewritten per print
    GLuint quadVbo;
    int drawableWidth, drawableHeight;  // pixels of the window's GL surface
    int viewX, viewY, viewWidth, viewHeight;  // the picture inside it, GL origin bottom-left
    bool blendEnabled;
};

RenderState state;
GlState gl = {};
unsigned lastGeneration = 0;

// Vertices of the mesh being built between OBGfxMeshStart and OBGfxMeshEnd.
std::vector<OBVertex> building;

const std::vector<OBVertex> noVertices;

// Both programs share the vertex stage: the multiply colour (its alpha already
// times the opacity) scales the vertex colour there, and in colour mode the
// add colour is added there too. Colour buffers clamp to 0..1 on write.
const char* const VertexShader = R"(#version 330 core
layout(location = 0) in vec2 aPosition;
layout(location = 1) in vec4 aColour;   // bytes B, G, R, A of an ARGB word
layout(location = 2) in vec2 aUv;
uniform mat3 uMatrix;
uniform vec2 uUvOffset;
uniform vec4 uMultiply;
uniform vec4 uVertexAdd;
out vec4 vColour;
out vec2 vUv;
void main() {
    vec3 p = uMatrix * vec3(aPosition, 1.0);
    gl_Position = vec4(p.xy, 0.0, 1.0);
    vColour = aColour.bgra * uMultiply + uVertexAdd;
    vUv = aUv + uUvOffset;
}
)";

const char* const ColourFragmentShader = R"(#version 330 core
in vec4 vColour;
in vec2 vUv;
out vec4 outColour;
void main() {
    outColour = vColour;
}
)";

// The texture alone: what the textured program gives when the vertex colour,
// the multiply colour and the opacity are all 1 and the add colour is 0.
const char* const PlainFragmentShader = R"(#version 330 core
in vec2 vUv;
uniform sampler2D uTexture;
out vec4 outColour;
void main() {
    outColour = texture(uTexture, vUv);
}
)";

const char* const TexturedFragmentShader = R"(#version 330 core
in vec4 vColour;
in vec2 vUv;
uniform sampler2D uTexture;
uniform vec4 uAdd;
out vec4 outColour;
void main() {
    outColour = texture(uTexture, vUv) * vColour + uAdd;
}
)";

GLuint CompileShader(GLenum kind, const char* source) {
    const GLuint shader = glCreateShader(kind);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[512] = {};
        glGetShaderInfoLog(shader, sizeof log, nullptr, log);
        std::printf("[Engine] Shader does not compile: %s\n", log);
        std::fflush(stdout);
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

GLuint LinkProgram(const char* fragmentShader) {
    const GLuint vs = CompileShader(GL_VERTEX_SHADER, VertexShader);
    const GLuint fs = CompileShader(GL_FRAGMENT_SHADER, fragmentShader);
    if (!vs || !fs) {
        glDeleteShader(vs);
        glDeleteShader(fs);
        return 0;
    }
    const GLuint program = glCreateProgram();
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    glLinkProgram(program);
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok) {
        char log[512] = {};
        glGetProgramInfoLog(program, sizeof log, nullptr, log);
        std::printf("[Engine] Shader does not link: %s\n", log);
        std::fflush(stdout);
        glDeleteProgram(program);
        return 0;
    }
    return program;
}

// Vertex layout of OBVertex for the bound VAO and VBO.
void DescribeVertices() {
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(OBVertex),
                          reinterpret_cast<const void*>(offsetof(OBVertex, x)));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(OBVertex),
                          reinterpret_cast<const void*>(offsetof(OBVertex, colour)));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, sizeof(OBVertex),
                          reinterpret_cast<const void*>(offsetof(OBVertex, u)));
}

GLuint MakeTexture(int width, int height, const uint8_t* rgba, GLint filter) {
    GLuint id = 0;
    glGenTextures(1, &id);
    glBindTexture(GL_TEXTURE_2D, id);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    return id;
}

void UploadMesh(OBMesh mesh) {
    if (mesh->generation != gl.generation) {
        mesh->vao = 0;
        mesh->vbo = 0;
    }
    if (!mesh->vao) {
        glGenVertexArrays(1, &mesh->vao);
        glGenBuffers(1, &mesh->vbo);
    }
    glBindVertexArray(mesh->vao);
    glBindBuffer(GL_ARRAY_BUFFER, mesh->vbo);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(mesh->vertices.size() * sizeof(OBVertex)),
                 mesh->vertices.data(), GL_STATIC_DRAW);
    DescribeVertices();
    mesh->generation = gl.generation;
}

// False when the pixels are gone (uploaded to a context that has ended).
bool UploadTexture(OBTexture texture) {
    if (texture->rgba.empty()) {
        return false;
    }
    // Pixel art: nearest keeps the cells sharp at the game's 1:1 scale.
    texture->id = MakeTexture(texture->width, texture->height, texture->rgba.data(), GL_NEAREST);
    texture->generation = gl.generation;
    std::vector<uint8_t>().swap(texture->rgba);
    return true;
}

void SetBlend(bool on) {
    if (on != gl.blendEnabled) {
        if (on) {
            glEnable(GL_BLEND);
        } else {
            glDisable(GL_BLEND);
        }
        gl.blendEnabled = on;
    }
}

// Pixels that mesh-unit bounds drawn with this view (the transform with the
// camera applied, as OBMtx33TransApply makes it) can touch: the bounds
// through the matrix the vertex stage uses, plus a margin for the
// rasteriser's rounding and line widths.
PixelBox BoundsBox(float minX, float minY, float maxX, float maxY, const OBMtx33& view) {
    const float xs[2] = {minX, maxX};
    const float ys[2] = {minY, maxY};
    float left = 0.0f;
    float right = 0.0f;
    float bottom = 0.0f;
    float top = 0.0f;
    for (int k = 0; k < 4; ++k) {
        const float x = xs[k & 1];
        const float y = ys[k >> 1];
        const float px = view.m[0][0] * x + view.m[0][1] * y + view.m[0][2] + PictureWidth / 2.0f;
        const float py = view.m[1][0] * x + view.m[1][1] * y + view.m[1][2] + PictureHeight / 2.0f;
        left = k == 0 || px < left ? px : left;
        right = k == 0 || px > right ? px : right;
        bottom = k == 0 || py < bottom ? py : bottom;
        top = k == 0 || py > top ? py : top;
    }
    const PixelBox whole = {0, 0, PictureWidth, PictureHeight};
    // Not finite (or absurd): assume everything.
    if (!(left >= -1.0e6f && right <= 1.0e6f && bottom >= -1.0e6f && top <= 1.0e6f)) {
        return whole;
    }
    constexpr float Margin = 2.0f;  // pixels
    PixelBox box = {static_cast<int32_t>(std::floor(left - Margin)), static_cast<int32_t>(std::floor(bottom - Margin)),
                    static_cast<int32_t>(std::ceil(right + Margin)), static_cast<int32_t>(std::ceil(top + Margin))};
    box.x0 = box.x0 < 0 ? 0 : box.x0;
    box.y0 = box.y0 < 0 ? 0 : box.y0;
    box.x1 = box.x1 > PictureWidth ? PictureWidth : box.x1;
    box.y1 = box.y1 > PictureHeight ? PictureHeight : box.y1;
    return box;
}

// Pixels a mesh drawn with this transform and camera can touch.
PixelBox MeshBox(const OBMeshRecord& mesh, const OBMtx33& world, float camX, float camY) {
    OBMtx33 view;
    OBMtx33TransApply(&view, &world, -camX, -camY);
    return BoundsBox(mesh.minX, mesh.minY, mesh.maxX, mesh.maxY, view);
}

bool BoxesMeet(const PixelBox& a, const PixelBox& b) {
    return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1;
}

// Splits a large mesh into runs with their bounds.
void MakeRuns(OBMeshRecord& mesh) {
    mesh.runs.clear();
    const size_t count = mesh.vertices.size();
    if (count < MinVerticesForRuns) {
        return;
    }
    mesh.runs.reserve(count / RunVertices + 1);
    for (size_t first = 0; first < count; first += RunVertices) {
        const size_t end = first + RunVertices < count ? first + RunVertices : count;
        MeshRun run = {static_cast<uint32_t>(first), mesh.vertices[first].x, mesh.vertices[first].y,
                       mesh.vertices[first].x, mesh.vertices[first].y};
        for (size_t k = first; k < end; ++k) {
            const OBVertex& v = mesh.vertices[k];
            run.minX = v.x < run.minX ? v.x : run.minX;
            run.maxX = v.x > run.maxX ? v.x : run.maxX;
            run.minY = v.y < run.minY ? v.y : run.minY;
            run.maxY = v.y > run.maxY ? v.y : run.maxY;
        }
        mesh.runs.push_back(run);
    }
}

// Blending changes nothing when every pixel's alpha comes out at least 1:
// out alpha = texture alpha x vertex alpha x multiply alpha x opacity + add
// alpha x opacity.
bool DrawsOpaque(const FrameCommand& command) {
    const CommandState& s = command.state;
    if (!command.mesh->opaque || (s.texture != 0 && !command.texture->opaque)) {
        return false;
    }
    return s.multiply[3] * s.opacity >= 1.0f && s.add[3] >= 0.0f;
}

// A textured draw that shows the texture as it is: every colour factor 1,
// nothing added. With a software renderer the plain program saves a third of
// the cost of each pixel.
bool DrawsTextureAsIs(const FrameCommand& command) {
    const CommandState& s = command.state;
    return s.texture != 0 && command.mesh->white && s.multiply[0] == 1.0f && s.multiply[1] == 1.0f &&
           s.multiply[2] == 1.0f && s.multiply[3] == 1.0f && s.opacity == 1.0f && s.add[0] == 0.0f &&
           s.add[1] == 0.0f && s.add[2] == 0.0f && s.add[3] == 0.0f;
}

// clip = picture scale x camera x transform, written row-major.
void LoadMatrix(const Program& program, const OBMtx33& world, float camX, float camY) {
    OBMtx33 view;
    OBMtx33TransApply(&view, &world, -camX, -camY);
    OBMtx33 toClip;
    OBMtx33Scale(&toClip, 2.0f / PictureWidth, 2.0f / PictureHeight);
    OBMtx33 clip;
    OBMtx33Concat(&clip, &toClip, &view);
    glUniformMatrix3fv(program.uMatrix, 1, GL_TRUE, &clip.m[0][0]);
}

bool MakeProgram(Program* program, const char* fragmentShader) {
    program->id = LinkProgram(fragmentShader);
    if (!program->id) {
        return false;
    }
    program->uMatrix = glGetUniformLocation(program->id, "uMatrix");
    program->uUvOffset = glGetUniformLocation(program->id, "uUvOffset");
    program->uMultiply = glGetUniformLocation(program->id, "uMultiply");
    program->uVertexAdd = glGetUniformLocation(program->id, "uVertexAdd");
    program->uAdd = glGetUniformLocation(program->id, "uAdd");
    program->uTexture = glGetUniformLocation(program->id, "uTexture");
    glUseProgram(program->id);
    glUniform1i(program->uTexture, 0);
    return true;
}

// Loads the colour uniforms: out = vertex x multiply (x texture) + add, with
// the alpha of the result multiplied by the opacity.
void LoadColours(const Program& program, const float multiply[4], const float add[4], float opacity,
                 bool textured) {
    glUniform4f(program.uMultiply, multiply[0], multiply[1], multiply[2], multiply[3] * opacity);
    const float zero[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    const float addScaled[4] = {add[0], add[1], add[2], add[3] * opacity};
    glUniform4fv(program.uVertexAdd, 1, textured ? zero : addScaled);
    if (textured) {
        glUniform4fv(program.uAdd, 1, addScaled);
    }
}

}  // namespace

// ------------------------------------------------------------- GL context --

bool GfxStartGl() {
    gl = {};
    if (!MakeProgram(&gl.colour, ColourFragmentShader) || !MakeProgram(&gl.textured, TexturedFragmentShader) ||
        !MakeProgram(&gl.plain, PlainFragmentShader)) {
        glDeleteProgram(gl.colour.id);
        glDeleteProgram(gl.textured.id);
        glDeleteProgram(gl.plain.id);
        gl = {};
        return false;
    }

    glGenVertexArrays(1, &gl.quadVao);
    glGenBuffers(1, &gl.quadVbo);
    glBindVertexArray(gl.quadVao);
    glBindBuffer(GL_ARRAY_BUFFER, gl.quadVbo);
    glBufferData(GL_ARRAY_BUFFER, 6 * sizeof(OBVertex), nullptr, GL_DYNAMIC_DRAW);
    DescribeVertices();

    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    // The picture's own alpha (if the surface has one) stays opaque.
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ZERO, GL_ONE);
    glDisable(GL_BLEND);
    gl.blendEnabled = false;

    gl.generation = ++lastGeneration;
    gl.ready = true;
    GfxSetDrawableSize(PictureWidth, PictureHeight);
    FrameReset();
    return true;
}

void GfxStopGl() {
    if (!gl.ready) {
        return;
    }
    FrameReset();
    glDeleteProgram(gl.colour.id);
    glDeleteProgram(gl.textured.id);
    glDeleteProgram(gl.plain.id);
    glDeleteVertexArrays(1, &gl.quadVao);
    glDeleteBuffers(1, &gl.quadVbo);
    // Meshes and textures still alive keep their CPU copies; their GL names
    // die with the context and are remade if a new context draws them.
    gl = {};
}

bool GfxReady() {
    return gl.ready;
}

void GfxSetDrawableSize(int width, int height) {
    const int oldWidth = gl.drawableWidth;
    const int oldHeight = gl.drawableHeight;
    gl.drawableWidth = width > 0 ? width : PictureWidth;
    gl.drawableHeight = height > 0 ? height : PictureHeight;
    if (gl.drawableWidth != oldWidth || gl.drawableHeight != oldHeight) {
        FrameInvalidate();
    }
    // The largest 16:9 rectangle that fits, centred.
    int viewWidth = gl.drawableWidth;
    int viewHeight = viewWidth * PictureHeight / PictureWidth;
    if (viewHeight > gl.drawableHeight) {
        viewHeight = gl.drawableHeight;
        viewWidth = viewHeight * PictureWidth / PictureHeight;
    }
    gl.viewWidth = viewWidth > 0 ? viewWidth : 1;
    gl.viewHeight = viewHeight > 0 ? viewHeight : 1;
    gl.viewX = (gl.drawableWidth - gl.viewWidth) / 2;
    gl.viewY = (gl.drawableHeight - gl.viewHeight) / 2;
}

void GfxDrawableToPicture(int dx, int dy, int* px, int* py) {
    if (gl.viewWidth <= 0 || gl.viewHeight <= 0) {
        *px = dx;
        *py = dy;
        return;
    }
    // The view's top edge, counted from the drawable's top.
    const int viewTop = gl.drawableHeight - gl.viewY - gl.viewHeight;
    *px = static_cast<int>((static_cast<long long>(dx - gl.viewX) * PictureWidth) / gl.viewWidth);
    *py = static_cast<int>((static_cast<long long>(dy - viewTop) * PictureHeight) / gl.viewHeight);
}

void GfxBackgroundColour(float out[3]) {
    out[0] = state.background[0];
    out[1] = state.background[1];
    out[2] = state.background[2];
}

void GfxClearPicture(const float colour[3]) {
    if (!gl.ready) {
        return;
    }
    const bool letterboxed = gl.viewWidth != gl.drawableWidth || gl.viewHeight != gl.drawableHeight;
    if (letterboxed) {
        glViewport(0, 0, gl.drawableWidth, gl.drawableHeight);
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    glViewport(gl.viewX, gl.viewY, gl.viewWidth, gl.viewHeight);
    glClearColor(colour[0], colour[1], colour[2], 1.0f);
    if (letterboxed) {
        glEnable(GL_SCISSOR_TEST);
        glScissor(gl.viewX, gl.viewY, gl.viewWidth, gl.viewHeight);
        glClear(GL_COLOR_BUFFER_BIT);
        glDisable(GL_SCISSOR_TEST);
    } else {
        glClear(GL_COLOR_BUFFER_BIT);
    }
}

namespace {

// The view pixels (origin at the view's corner) that show a box of picture
// pixels: rounded outward, by one more pixel where the view is scaled, and
// kept inside the view.
PixelBox PictureToView(const PixelBox& box) {
    const bool scaled = gl.viewWidth != PictureWidth || gl.viewHeight != PictureHeight;
    const double sx = static_cast<double>(gl.viewWidth) / PictureWidth;
    const double sy = static_cast<double>(gl.viewHeight) / PictureHeight;
    const int grow = scaled ? 1 : 0;
    PixelBox view = {static_cast<int32_t>(std::floor(box.x0 * sx)) - grow,
                     static_cast<int32_t>(std::floor(box.y0 * sy)) - grow,
                     static_cast<int32_t>(std::ceil(box.x1 * sx)) + grow,
                     static_cast<int32_t>(std::ceil(box.y1 * sy)) + grow};
    view.x0 = view.x0 < 0 ? 0 : view.x0;
    view.y0 = view.y0 < 0 ? 0 : view.y0;
    view.x1 = view.x1 > gl.viewWidth ? gl.viewWidth : view.x1;
    view.y1 = view.y1 > gl.viewHeight ? gl.viewHeight : view.y1;
    return view;
}

}  // namespace

// A scaled view (letterboxed full screen) rounds the region outward by one
// more pixel, and the picture pixels those view pixels show, again rounded
// outward, are what the region's commands must be chosen by.
PixelBox GfxBeginRegion(const PixelBox& box, const float colour[3]) {
    if (!gl.ready) {
        return box;
    }
    const PixelBox view = PictureToView(box);
    PixelBox reach = box;
    if (gl.viewWidth != PictureWidth || gl.viewHeight != PictureHeight) {
        const double sx = static_cast<double>(gl.viewWidth) / PictureWidth;
        const double sy = static_cast<double>(gl.viewHeight) / PictureHeight;
        reach = {static_cast<int32_t>(std::floor(view.x0 / sx)) - 1, static_cast<int32_t>(std::floor(view.y0 / sy)) - 1,
                 static_cast<int32_t>(std::ceil(view.x1 / sx)) + 1, static_cast<int32_t>(std::ceil(view.y1 / sy)) + 1};
    }
    glViewport(gl.viewX, gl.viewY, gl.viewWidth, gl.viewHeight);
    glEnable(GL_SCISSOR_TEST);
    glScissor(gl.viewX + view.x0, gl.viewY + view.y0, view.x1 > view.x0 ? view.x1 - view.x0 : 0,
              view.y1 > view.y0 ? view.y1 - view.y0 : 0);
    glClearColor(colour[0], colour[1], colour[2], 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    return reach;
}

PixelBox GfxPictureToDrawable(const PixelBox& box) {
    const PixelBox view = PictureToView(box);
    return {view.x0 + gl.viewX, view.y0 + gl.viewY, view.x1 + gl.viewX, view.y1 + gl.viewY};
}

void GfxEndRegion() {
    if (gl.ready) {
        glDisable(GL_SCISSOR_TEST);
    }
}

float GfxTextOpacity() {
    return state.blendMode == 1 ? state.opacity : 1.0f;
}

void GfxDrawTextQuad(unsigned glTexture, float left, float bottom, float width, float height, float r, float g,
                     float b, float a, float opacity) {
    if (!gl.ready) {
        return;
    }
    const float right = left + width;
    const float top = bottom + height;
    const uint32_t white = 0xFFFFFFFFu;
    const OBVertex quad[6] = {
        {left, bottom, white, 0.0f, 1.0f}, {right, bottom, white, 1.0f, 1.0f}, {right, top, white, 1.0f, 0.0f},
        {left, bottom, white, 0.0f, 1.0f}, {right, top, white, 1.0f, 0.0f},    {left, top, white, 0.0f, 0.0f},
    };
    const Program& program = gl.textured;
    glUseProgram(program.id);
    glBindVertexArray(gl.quadVao);
    glBindBuffer(GL_ARRAY_BUFFER, gl.quadVbo);
    glBufferSubData(GL_ARRAY_BUFFER, 0, sizeof quad, quad);
    OBMtx33 identity;
    OBMtx33Identity(&identity);
    LoadMatrix(program, identity, 0.0f, 0.0f);
    glUniform2f(program.uUvOffset, 0.0f, 0.0f);
    const float tint[4] = {r, g, b, a};
    const float noAdd[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    LoadColours(program, tint, noAdd, opacity, true);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, glTexture);
    SetBlend(true);
    glDrawArrays(GL_TRIANGLES, 0, 6);
}

// ----------------------------------------------------------------- meshes --

void OBGfxMeshStart() {
    building.clear();
}

void OBGfxTriAdd(float x0, float y0, uint32_t c0, float u0, float v0, float x1, float y1, uint32_t c1, float u1,
                 float v1, float x2, float y2, uint32_t c2, float u2, float v2) {
    building.push_back({x0, y0, c0, u0, v0});
    building.push_back({x1, y1, c1, u1, v1});
    building.push_back({x2, y2, c2, u2, v2});
}

void OBGfxVertexAdd(float x, float y, uint32_t colour, float u, float v) {
    building.push_back({x, y, colour, u, v});
}

OBMesh OBGfxMeshEnd() {
    OBMesh mesh = new OBMeshRecord{building, {}, 0, 0, 0, NextResourceSerial(), 0.0f, 0.0f, 0.0f, 0.0f, true, true};
    building.clear();
    for (size_t k = 0; k < mesh->vertices.size(); ++k) {
        const OBVertex& v = mesh->vertices[k];
        mesh->minX = k == 0 || v.x < mesh->minX ? v.x : mesh->minX;
        mesh->maxX = k == 0 || v.x > mesh->maxX ? v.x : mesh->maxX;
        mesh->minY = k == 0 || v.y < mesh->minY ? v.y : mesh->minY;
        mesh->maxY = k == 0 || v.y > mesh->maxY ? v.y : mesh->maxY;
        mesh->opaque = mesh->opaque && (v.colour >> 24) == 0xFFu;
        mesh->white = mesh->white && v.colour == 0xFFFFFFFFu;
    }
    MakeRuns(*mesh);
    if (gl.ready && !mesh->vertices.empty()) {
        UploadMesh(mesh);
    }
    return mesh;
}

void OBGfxMeshFree(OBMesh mesh) {
    if (!mesh) {
        return;
    }
    FrameResourceGone();
    if (gl.ready && mesh->generation == gl.generation) {
        glDeleteVertexArrays(1, &mesh->vao);
        glDeleteBuffers(1, &mesh->vbo);
    }
    delete mesh;
}

const std::vector<OBVertex>& OBGfxMeshVertices(OBMesh mesh) {
    return mesh ? mesh->vertices : noVertices;
}

void OBGfxMeshDraw(OBMesh mesh, int mode) {
    if (!mesh || !gl.ready || mesh->vertices.empty() || (mode != 1 && mode != 3)) {
        return;
    }
    const bool blended = state.blendMode == 1;
    if (blended && state.opacity * state.multiply[3] <= 0.0f && state.add[3] <= 0.0f) {
        return;  // invisible: with a software renderer a faded-out picture still costs every pixel
    }
    const bool textured = state.renderMode == 2;
    if (textured && !state.texture) {
        return;  // a picture that failed to load shows nothing, not a white sheet
    }
    FrameCommand* command = FrameNewCommand(0);
    if (!command) {
        return;
    }
    CommandState& s = command->state;
    s.kind = CommandMesh;
    s.resource = mesh->serial;
    s.texture = textured ? state.texture->serial : 0;
    s.mode = mode;
    s.blended = blended ? 1 : 0;
    std::memcpy(s.matrix, &state.transform.m[0][0], sizeof s.matrix);
    s.camera[0] = state.camX;
    s.camera[1] = state.camY;
    std::memcpy(s.multiply, state.multiply, sizeof s.multiply);
    std::memcpy(s.add, state.add, sizeof s.add);
    s.opacity = blended ? state.opacity : 1.0f;
    if (textured) {
        s.uvOffset[0] = state.uOffset;
        s.uvOffset[1] = state.vOffset;
    }
    command->mesh = mesh;
    command->texture = textured ? state.texture : nullptr;
    command->box = MeshBox(*mesh, state.transform, state.camX, state.camY);
    FrameCommit();
}

void GfxExecute(const FrameCommand& command, const PixelBox* region) {
    OBMesh mesh = command.mesh;
    if (!gl.ready || !mesh) {
        return;
    }
    const CommandState& s = command.state;
    const bool textured = s.texture != 0;
    OBTexture texture = command.texture;
    if (textured && texture->generation != gl.generation && !UploadTexture(texture)) {
        return;
    }
    if (mesh->generation != gl.generation) {
        UploadMesh(mesh);
    }
    const bool plain = textured && DrawsTextureAsIs(command);
    const Program& program = plain ? gl.plain : (textured ? gl.textured : gl.colour);
    glUseProgram(program.id);
    glBindVertexArray(mesh->vao);
    OBMtx33 world;
    std::memcpy(&world.m[0][0], s.matrix, sizeof s.matrix);
    LoadMatrix(program, world, s.camera[0], s.camera[1]);
    if (!plain) {
        LoadColours(program, s.multiply, s.add, s.opacity, textured);
    }
    SetBlend(s.blended != 0 && !DrawsOpaque(command));
    if (textured) {
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, texture->id);
        glUniform2f(program.uUvOffset, s.uvOffset[0], s.uvOffset[1]);
    }
    // Whole lines or triangles only; a trailing odd vertex is left out.
    const size_t vertices = mesh->vertices.size();
    const size_t count = s.mode == 1 ? vertices / 2 * 2 : vertices / 3 * 3;
    const GLenum primitive = s.mode == 1 ? GL_LINES : GL_TRIANGLES;
    if (!region || mesh->runs.empty()) {
        glDrawArrays(primitive, 0, static_cast<GLsizei>(count));
        return;
    }
    // In a region, only the runs that reach it, in their order; neighbouring
    // runs go in one call.
    OBMtx33 view;
    OBMtx33TransApply(&view, &world, -s.camera[0], -s.camera[1]);
    size_t waitingFirst = 0;  // vertices [waitingFirst, waitingEnd) are still to be drawn
    size_t waitingEnd = 0;
    for (const MeshRun& run : mesh->runs) {
        const size_t first = run.first;
        const size_t end = first + RunVertices < count ? first + RunVertices : count;
        if (end <= first || !BoxesMeet(BoundsBox(run.minX, run.minY, run.maxX, run.maxY, view), *region)) {
            continue;
        }
        if (first != waitingEnd) {
            if (waitingEnd > waitingFirst) {
                glDrawArrays(primitive, static_cast<GLint>(waitingFirst), static_cast<GLsizei>(waitingEnd - waitingFirst));
            }
            waitingFirst = first;
        }
        waitingEnd = end;
    }
    if (waitingEnd > waitingFirst) {
        glDrawArrays(primitive, static_cast<GLint>(waitingFirst), static_cast<GLsizei>(waitingEnd - waitingFirst));
    }
}

// --------------------------------------------------------------- textures --

OBTexture OBGfxTextureLoad(const char* path) {
    if (!path) {
        return nullptr;
    }
    SDL_Surface* loaded = IMG_Load(path);
    if (!loaded) {
        std::printf("[Engine] Cannot load texture %s: %s\n", path, IMG_GetError());
        std::fflush(stdout);
        return nullptr;
    }
    SDL_Surface* rgba = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_ABGR8888, 0);
    SDL_FreeSurface(loaded);
    if (!rgba) {
        std::printf("[Engine] Cannot load texture %s: %s\n", path, SDL_GetError());
        std::fflush(stdout);
        return nullptr;
    }
    OBTexture texture = new OBTextureRecord{{}, rgba->w, rgba->h, 0, 0, NextResourceSerial(), true};
    texture->rgba.resize(static_cast<size_t>(rgba->w) * rgba->h * 4);
    SDL_LockSurface(rgba);
    for (int row = 0; row < rgba->h; ++row) {
        std::memcpy(&texture->rgba[static_cast<size_t>(row) * rgba->w * 4],
                    static_cast<const uint8_t*>(rgba->pixels) + static_cast<size_t>(row) * rgba->pitch,
                    static_cast<size_t>(rgba->w) * 4);
    }
    SDL_UnlockSurface(rgba);
    SDL_FreeSurface(rgba);
    for (size_t k = 3; k < texture->rgba.size(); k += 4) {
        if (texture->rgba[k] != 0xFFu) {
            texture->opaque = false;
            break;
        }
    }
    if (gl.ready) {
        UploadTexture(texture);
    }
    return texture;
}

void OBGfxTextureUnload(OBTexture texture) {
    if (!texture) {
        return;
    }
    FrameResourceGone();
    if (gl.ready && texture->generation == gl.generation) {
        glDeleteTextures(1, &texture->id);
    }
    if (state.texture == texture) {
        state.texture = nullptr;
    }
    delete texture;
}

// An empty handle clears the texture, so textured draws after a failed load
// draw nothing instead of the previous screen's picture.
void OBGfxTextureSet(OBTexture texture, float uOffset, float vOffset) {
    state.texture = texture;
    state.uOffset = uOffset;
    state.vOffset = vOffset;
}

// ----------------------------------------------------------- render state --

void OBGfxSetRenderMode(int mode) {
    state.renderMode = mode;
}

void OBGfxSetBlendMode(int mode) {
    state.blendMode = mode;
}

void OBGfxSetTransparency(float opacity) {
    state.opacity = OBClamp(opacity, 0.0f, 1.0f);
}

void OBGfxSetColorToMultiply(float r, float g, float b, float a) {
    state.multiply[0] = r;
    state.multiply[1] = g;
    state.multiply[2] = b;
    state.multiply[3] = a;
}

void OBGfxSetColorToAdd(float r, float g, float b, float a) {
    state.add[0] = r;
    state.add[1] = g;
    state.add[2] = b;
    state.add[3] = a;
}

void OBGfxSetBackgroundColor(float r, float g, float b) {
    state.background[0] = OBClamp(r, 0.0f, 1.0f);
    state.background[1] = OBClamp(g, 0.0f, 1.0f);
    state.background[2] = OBClamp(b, 0.0f, 1.0f);
}

void OBGfxSetCamPosition(float x, float y) {
    state.camX = x;
    state.camY = y;
}

void OBGfxGetCamPosition(float* x, float* y) {
    if (x) {
        *x = state.camX;
    }
    if (y) {
        *y = state.camY;
    }
}

void OBGfxSetTransform(const OBMtx33& transform) {
    state.transform = transform;
}

void GfxResetRenderState() {
    state = RenderState{};
}

// ------------------------------------------------------------ test access --

void OBGfxSetFrameReuse(bool reuse) {
    FrameSetReuse(reuse);
}

std::vector<uint8_t> OBGfxReadPixels() {
    std::vector<uint8_t> picture;
    if (!gl.ready) {
        return picture;
    }
    FrameFlush();
    const int w = gl.viewWidth;
    const int h = gl.viewHeight;
    std::vector<uint8_t> raw(static_cast<size_t>(w) * h * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(gl.viewX, gl.viewY, w, h, GL_RGB, GL_UNSIGNED_BYTE, raw.data());
    // GL rows run bottom-up; the view may be scaled (full screen), so each
    // picture pixel takes the nearest drawn pixel.
    picture.resize(static_cast<size_t>(PictureWidth) * PictureHeight * 3);
    for (int y = 0; y < PictureHeight; ++y) {
        const int sy = h - 1 - static_cast<int>(static_cast<long long>(y) * h / PictureHeight);
        for (int x = 0; x < PictureWidth; ++x) {
            const int sx = static_cast<int>(static_cast<long long>(x) * w / PictureWidth);
            const uint8_t* from = &raw[(static_cast<size_t>(sy) * w + sx) * 3];
            uint8_t* to = &picture[(static_cast<size_t>(y) * PictureWidth + x) * 3];
            to[0] = from[0];
            to[1] = from[1];
            to[2] = from[2];
        }
    }
    return picture;
}

bool OBGfxSaveScreenshot(const char* path) {
    if (!path) {
        return false;
    }
    std::vector<uint8_t> picture = OBGfxReadPixels();
    if (picture.empty()) {
        std::printf("[Engine] Cannot save screenshot %s: no picture\n", path);
        std::fflush(stdout);
        return false;
    }
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(picture.data(), PictureWidth, PictureHeight, 24,
                                                              PictureWidth * 3, SDL_PIXELFORMAT_RGB24);
    if (!surface) {
        std::printf("[Engine] Cannot save screenshot %s: %s\n", path, SDL_GetError());
        std::fflush(stdout);
        return false;
    }
    const bool ok = IMG_SavePNG(surface, path) == 0;
    SDL_FreeSurface(surface);
    if (!ok) {
        std::printf("[Engine] Cannot save screenshot %s: %s\n", path, IMG_GetError());
        std::fflush(stdout);
    }
    return ok;
}
