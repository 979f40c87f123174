// Fonts and printed text. A string is rendered once per (font, text) into a
// GL texture and kept in a least-recently-used cache, so printing the same
// text every frame costs one hash look-up and one quad. The cache holds at
// most MaxCachedStrings strings and TextCacheBudget bytes of texture: numbers
// that change as a battle goes on (power, angle, fuel) would otherwise fill
// it with strings shown once. A print is recorded
// with its text (frame.cpp); when it is drawn, the cache entry found while
// recording is used if it still holds that string, else it is looked up again.
#include <SDL.h>
#include <SDL_ttf.h>
#include <epoxy/gl.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>

#include "engine/engine_private.h"

namespace {

constexpr int MaxFonts = 64;             // font ids 0..63
constexpr int MaxCachedStrings = 256;    // rendered strings kept as textures
constexpr size_t KeyReserve = 512;       // key buffer bytes kept for look-ups

struct FontSlot {
    TTF_Font* font;  // null when the slot is free
    int pixelSize;
    uint32_t serial;  // names this font (not the reusable id) in recorded frames
};

// One rendered string; linked into the use order, most recent first.
struct CachedString {
    std::string key;   // font id byte, then the text
    GLuint texture;    // 0 when the entry is free
    uint32_t serial;   // changes whenever the entry gets another string
    int width;         // pixels at scale 1
    int height;
    int prev, next;    // neighbours in the use order; -1 at the ends
};

// Fonts and the string cache; reset by TextStop.
struct TextState {
    bool ttfStarted;
    FontSlot fonts[MaxFonts];
    CachedString cache[MaxCachedStrings];
    int used;                      // entries handed out so far
    size_t bytes;                  // texture memory of the cached strings
    int newest, oldest;            // ends of the use order; -1 when empty
    std::unordered_map<std::string, int> index;  // key -> cache entry
    std::string keyBuffer;         // reused for look-ups, so a hit allocates nothing
};

TextState* text = nullptr;

TextState& Text() {
    if (!text) {
        text = new TextState{};
        text->newest = text->oldest = -1;
        text->keyBuffer.reserve(KeyReserve);
        text->index.reserve(MaxCachedStrings * 2);
    }
    return *text;
}

bool StartTtf() {
    TextState& t = Text();
    if (!t.ttfStarted) {
        if (TTF_Init() != 0) {
            std::printf("[Engine] Cannot start the font renderer: %s\n", TTF_GetError());
            std::fflush(stdout);
            return false;
        }
        t.ttfStarted = true;
    }
    return true;
}

void Unlink(TextState& t, int i) {
    CachedString& e = t.cache[i];
    if (e.prev >= 0) {
        t.cache[e.prev].next = e.next;
    } else {
        t.newest = e.next;
    }
    if (e.next >= 0) {
        t.cache[e.next].prev = e.prev;
    } else {
        t.oldest = e.prev;
    }
    e.prev = e.next = -1;
}

void LinkNewest(TextState& t, int i) {
    CachedString& e = t.cache[i];
    e.prev = -1;
    e.next = t.newest;
    if (t.newest >= 0) {
        t.cache[t.newest].prev = i;
    }
    t.newest = i;
    if (t.oldest < 0) {
        t.oldest = i;
    }
}

size_t TextureBytes(int width, int height) {
    return static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
}

// Drops one entry's texture and key; the slot stays in the use order.
void Forget(TextState& t, int i) {
    CachedString& e = t.cache[i];
    if (e.texture) {
        if (GfxReady()) {
            glDeleteTextures(1, &e.texture);
        }
        e.texture = 0;
        t.bytes -= TextureBytes(e.width, e.height);
        t.index.erase(e.key);
    }
    e.key.clear();
}

// Renders key's text with its font into a new texture; 0 when it fails.
GLuint Render(const FontSlot& slot, const char* str, int* width, int* height) {
    const SDL_Color white = {255, 255, 255, 255};
    SDL_Surface* rendered = TTF_RenderUTF8_Blended(slot.font, str, white);
    if (!rendered) {
        return 0;
    }
    SDL_Surface* rgba = SDL_ConvertSurfaceFormat(rendered, SDL_PIXELFORMAT_ABGR8888, 0);
    SDL_FreeSurface(rendered);
    if (!rgba) {
        return 0;
    }
    GLuint id = 0;
    glGenTextures(1, &id);
    glBindTexture(GL_TEXTURE_2D, id);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, rgba->pitch / 4);
    SDL_LockSurface(rgba);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, rgba->w, rgba->h, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba->pixels);
    SDL_UnlockSurface(rgba);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    *width = rgba->w;
    *height = rgba->h;
    SDL_FreeSurface(rgba);
    return id;
}

// The cache entry for the key in keyBuffer, rendered on a miss; -1 when the
// text cannot be rendered.
int FindOrRender(TextState& t, const FontSlot& slot, const char* str) {
    const auto found = t.index.find(t.keyBuffer);
    if (found != t.index.end()) {
        const int i = found->second;
        if (t.newest != i) {
            Unlink(t, i);
            LinkNewest(t, i);
        }
        return i;
    }
    int width = 0;
    int height = 0;
    const GLuint id = Render(slot, str, &width, &height);
    if (!id) {
        return -1;
    }
    // The least recently used strings go until the new one fits; their slots
    // stay at the old end of the use order, to be taken first.
    const size_t bytes = TextureBytes(width, height);
    for (int old = t.oldest; old >= 0 && t.bytes + bytes > TextCacheBudget; old = t.cache[old].prev) {
        Forget(t, old);
    }
    int i = -1;
    if (t.used < MaxCachedStrings && (t.oldest < 0 || t.cache[t.oldest].texture)) {
        i = t.used++;
        t.cache[i].prev = t.cache[i].next = -1;
    } else {
        i = t.oldest;
        Forget(t, i);
        Unlink(t, i);
    }
    CachedString& e = t.cache[i];
    e.key = t.keyBuffer;
    e.texture = id;
    e.serial = NextResourceSerial();
    e.width = width;
    e.height = height;
    t.bytes += bytes;
    t.index.emplace(e.key, i);
    LinkNewest(t, i);
    return i;
}

}  // namespace

bool TextStart() {
    return StartTtf();
}

void TextStopGl() {
    if (!text) {
        return;
    }
    for (int i = 0; i < text->used; ++i) {
        Forget(*text, i);
    }
    text->used = 0;
    text->bytes = 0;
    text->newest = text->oldest = -1;
    text->index.clear();
}

size_t TextCacheBytes() {
    return text ? text->bytes : 0;
}

void TextStop() {
    if (!text) {
        return;
    }
    TextStopGl();
    for (FontSlot& slot : text->fonts) {
        if (slot.font) {
            TTF_CloseFont(slot.font);
            slot.font = nullptr;
        }
    }
    if (text->ttfStarted) {
        TTF_Quit();
    }
    delete text;
    text = nullptr;
}

int8_t OBGfxCreateFont(const char* path, int pixelSize) {
    if (!path || pixelSize <= 0 || !StartTtf()) {
        return -1;
    }
    TextState& t = Text();
    int id = -1;
    for (int i = 0; i < MaxFonts; ++i) {
        if (!t.fonts[i].font) {
            id = i;
            break;
        }
    }
    if (id < 0) {
        std::printf("[Engine] Cannot load font %s: all %d font slots are in use\n", path, MaxFonts);
        std::fflush(stdout);
        return -1;
    }
    TTF_Font* font = TTF_OpenFont(path, pixelSize);
    if (!font) {
        std::printf("[Engine] Cannot load font %s: %s\n", path, TTF_GetError());
        std::fflush(stdout);
        return -1;
    }
    t.fonts[id] = {font, pixelSize, NextResourceSerial()};
    return static_cast<int8_t>(id);
}

void OBGfxDestroyFont(int8_t font) {
    if (!text || font < 0 || font >= MaxFonts || !text->fonts[font].font) {
        return;
    }
    TextState& t = *text;
    FrameResourceGone();
    // Its strings go too: a new font may get the same id.
    for (int i = 0; i < t.used; ++i) {
        if (!t.cache[i].key.empty() && static_cast<int8_t>(t.cache[i].key[0]) == font) {
            Forget(t, i);
        }
    }
    TTF_CloseFont(t.fonts[font].font);
    t.fonts[font] = {};
}

void OBGfxPrint(int8_t font, const char* str, float x, float y, float scale, float r, float g, float b, float a) {
    if (!GfxReady() || !text || !str || !*str || font < 0 || font >= MaxFonts || !text->fonts[font].font ||
        !(scale > 0.0f)) {
        return;
    }
    TextState& t = *text;
    t.keyBuffer.assign(1, static_cast<char>(font));
    t.keyBuffer.append(str);
    const int i = FindOrRender(t, t.fonts[font], str);
    if (i < 0) {
        return;
    }
    const uint32_t cacheSerial = t.cache[i].serial;
    const float width = t.cache[i].width * scale;
    const float height = t.cache[i].height * scale;
    const uint32_t length = static_cast<uint32_t>(std::strlen(str));
    FrameCommand* command = FrameNewCommand(length + 1);
    if (!command) {
        return;
    }
    CommandState& s = command->state;
    s.kind = CommandText;
    s.resource = t.fonts[font].serial;
    s.mode = font;
    s.blended = 1;
    s.matrix[0] = x;
    s.matrix[1] = y;
    s.matrix[2] = scale;
    s.multiply[0] = r;
    s.multiply[1] = g;
    s.multiply[2] = b;
    s.multiply[3] = a;
    s.opacity = GfxTextOpacity();
    std::memcpy(FrameTextAt(command->textOffset), str, length + 1);
    command->textLength = length;
    command->cacheSlot = i;
    command->cacheSerial = cacheSerial;
    // Whole pixels keep the glyphs sharp at scale 1.
    const float left = std::round(x * (PictureWidth / 2.0f)) + PictureWidth / 2.0f;
    const float bottom = std::round(y * (PictureHeight / 2.0f)) + PictureHeight / 2.0f;
    constexpr float Margin = 2.0f;  // pixels
    const float limit = 1.0e6f;
    if (left > -limit && left < limit && bottom > -limit && bottom < limit && width < limit && height < limit) {
        command->box = {static_cast<int32_t>(std::floor(left - Margin)), static_cast<int32_t>(std::floor(bottom - Margin)),
                        static_cast<int32_t>(std::ceil(left + width + Margin)),
                        static_cast<int32_t>(std::ceil(bottom + height + Margin))};
    } else {
        command->box = {0, 0, PictureWidth, PictureHeight};
    }
    FrameCommit();
}

void TextExecute(const FrameCommand& command, const char* str) {
    const CommandState& s = command.state;
    const int font = s.mode;
    if (!GfxReady() || !text || font < 0 || font >= MaxFonts || !text->fonts[font].font ||
        text->fonts[font].serial != s.resource) {
        return;
    }
    TextState& t = *text;
    int i = command.cacheSlot;
    if (i < 0 || i >= t.used || t.cache[i].serial != command.cacheSerial || !t.cache[i].texture) {
        // Evicted since it was recorded (more strings than the cache keeps).
        t.keyBuffer.assign(1, static_cast<char>(font));
        t.keyBuffer.append(str);
        i = FindOrRender(t, t.fonts[font], str);
        if (i < 0) {
            return;
        }
    }
    const CachedString& e = t.cache[i];
    const float scale = s.matrix[2];
    // Whole pixels keep the glyphs sharp at scale 1.
    const float left = std::round(s.matrix[0] * (PictureWidth / 2.0f));
    const float bottom = std::round(s.matrix[1] * (PictureHeight / 2.0f));
    GfxDrawTextQuad(e.texture, left, bottom, e.width * scale, e.height * scale, s.multiply[0], s.multiply[1],
                    s.multiply[2], s.multiply[3], s.opacity);
}
