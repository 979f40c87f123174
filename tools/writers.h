// File writers of the asset generator: PNG through SDL_image, the
// multi-size ICO, 16-bit PCM WAV. Each returns false after printing one
// console line naming the file when it cannot write.
#pragma once

#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "paint.h"

inline uint8_t ToByte(float v) { return static_cast<uint8_t>(std::lround(Clamp01(v) * 255.0f)); }

// RGBA bytes of one pixel; fully transparent pixels are stored as 0, 0, 0, 0
// so the files do not depend on leftover colour under zero alpha.
inline void PixelBytes(const Rgba& p, uint8_t out[4]) {
    out[3] = ToByte(p.a);
    if (out[3] == 0) {
        out[0] = out[1] = out[2] = 0;
        return;
    }
    out[0] = ToByte(p.r);
    out[1] = ToByte(p.g);
    out[2] = ToByte(p.b);
}

inline bool SavePng(const Canvas& canvas, const std::string& path) {
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, canvas.width, canvas.height, 32, SDL_PIXELFORMAT_RGBA32);
    if (!surface) {
        std::printf("[Assets] Cannot write %s: %s\n", path.c_str(), SDL_GetError());
        return false;
    }
    for (int y = 0; y < canvas.height; ++y) {
        uint8_t* row = static_cast<uint8_t*>(surface->pixels) + static_cast<size_t>(y) * static_cast<size_t>(surface->pitch);
        for (int x = 0; x < canvas.width; ++x) {
            PixelBytes(PixelAt(canvas, x, y), row + 4 * x);
        }
    }
    const bool ok = IMG_SavePNG(surface, path.c_str()) == 0;
    if (!ok) {
        std::printf("[Assets] Cannot write %s: %s\n", path.c_str(), IMG_GetError());
    }
    SDL_FreeSurface(surface);
    return ok;
}

inline void PutU16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v & 0xFF));
    out.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
}

inline void PutU32(std::vector<uint8_t>& out, uint32_t v) {
    PutU16(out, v & 0xFFFF);
    PutU16(out, v >> 16);
}

inline bool WriteBytes(const std::vector<uint8_t>& bytes, const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        std::printf("[Assets] Cannot write %s\n", path.c_str());
        return false;
    }
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    const bool closed = std::fclose(file) == 0;
    if (!ok || !closed) {
        std::printf("[Assets] Cannot write %s\n", path.c_str());
    }
    return ok && closed;
}

// Icon file: one uncompressed 32-bit BMP entry per picture (square, at most
// 255 pixels), each followed by its 1-bit AND mask, as the ICO readers of
// SDL_image and the desktop expect. The first entry is the one SDL_image
// loads, so list the largest first.
inline bool SaveIco(const std::vector<const Canvas*>& images, const std::string& path) {
    std::vector<uint8_t> out;
    PutU16(out, 0);  // reserved
    PutU16(out, 1);  // type: icon
    PutU16(out, static_cast<uint32_t>(images.size()));
    std::vector<std::vector<uint8_t>> bodies;
    for (const Canvas* image : images) {
        const int w = image->width;
        const int h = image->height;
        std::vector<uint8_t> body;
        PutU32(body, 40);                          // BITMAPINFOHEADER size
        PutU32(body, static_cast<uint32_t>(w));
        PutU32(body, static_cast<uint32_t>(h * 2));  // colour rows plus mask rows
        PutU16(body, 1);                           // planes
        PutU16(body, 32);                          // bits per pixel
        PutU32(body, 0);                           // BI_RGB
        const uint32_t maskStride = static_cast<uint32_t>(((w + 31) / 32) * 4);
        PutU32(body, static_cast<uint32_t>(w * h * 4) + maskStride * static_cast<uint32_t>(h));
        PutU32(body, 0);
        PutU32(body, 0);
        PutU32(body, 0);
        PutU32(body, 0);
        for (int y = h - 1; y >= 0; --y) {  // bottom row first
            for (int x = 0; x < w; ++x) {
                uint8_t rgba[4];
                PixelBytes(PixelAt(*image, x, y), rgba);
                body.push_back(rgba[2]);
                body.push_back(rgba[1]);
                body.push_back(rgba[0]);
                body.push_back(rgba[3]);
            }
        }
        for (int y = h - 1; y >= 0; --y) {  // AND mask: 1 = transparent
            std::vector<uint8_t> row(maskStride, 0);
            for (int x = 0; x < w; ++x) {
                if (PixelAt(*image, x, y).a < 0.5f) {
                    row[static_cast<size_t>(x / 8)] |= static_cast<uint8_t>(0x80 >> (x % 8));
                }
            }
            body.insert(body.end(), row.begin(), row.end());
        }
        bodies.push_back(body);
    }
    uint32_t offset = 6 + 16 * static_cast<uint32_t>(images.size());
    for (size_t i = 0; i < images.size(); ++i) {
        out.push_back(static_cast<uint8_t>(images[i]->width));
        out.push_back(static_cast<uint8_t>(images[i]->height));
        out.push_back(0);   // colour count: not paletted
        out.push_back(0);   // reserved
        PutU16(out, 1);     // planes
        PutU16(out, 32);    // bits per pixel
        PutU32(out, static_cast<uint32_t>(bodies[i].size()));
        PutU32(out, offset);
        offset += static_cast<uint32_t>(bodies[i].size());
    }
    for (const std::vector<uint8_t>& body : bodies) {
        out.insert(out.end(), body.begin(), body.end());
    }
    return WriteBytes(out, path);
}

// Mono 16-bit PCM; samples are -1..1 and are clamped.
inline bool SaveWav(const std::vector<float>& samples, int sampleRate, const std::string& path) {
    std::vector<uint8_t> out;
    const uint32_t dataBytes = static_cast<uint32_t>(samples.size() * 2);
    out.insert(out.end(), {'R', 'I', 'F', 'F'});
    PutU32(out, 36 + dataBytes);
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    PutU32(out, 16);
    PutU16(out, 1);  // PCM
    PutU16(out, 1);  // mono
    PutU32(out, static_cast<uint32_t>(sampleRate));
    PutU32(out, static_cast<uint32_t>(sampleRate) * 2);  // bytes per second
    PutU16(out, 2);                                     // bytes per frame
    PutU16(out, 16);
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    PutU32(out, dataBytes);
    for (float s : samples) {
        const float clamped = std::max(-1.0f, std::min(1.0f, s));
        const long v = std::lround(clamped * 32767.0f);
        PutU16(out, static_cast<uint32_t>(static_cast<uint16_t>(static_cast<int16_t>(v))));
    }
    return WriteBytes(out, path);
}
