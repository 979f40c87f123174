// Tells end-to-end tests what a screenshot holds.
//   pngstat FILE              -> "WIDTH HEIGHT DISTINCT_COLOURS"
//   pngstat FILE X Y          -> "R G B" of the pixel at (X, Y), y down
//   pngstat FILE X0 Y0 X1 Y1  -> "R G B" average over the rectangle, edges included
//   pngstat --diff A B        -> pixels that differ between two pictures of one size
// FILE may be any picture SDL_image reads, or an X window dump (".xwd", as
// xwd writes it: 32 bits a pixel, true colour).
#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_set>
#include <vector>

namespace {

void PixelAt(SDL_Surface* s, int x, int y, Uint8* r, Uint8* g, Uint8* b) {
    const Uint8* row = static_cast<const Uint8*>(s->pixels) + y * s->pitch;
    const Uint32 pixel = *reinterpret_cast<const Uint32*>(row + x * 4);
    SDL_GetRGB(pixel, s->format, r, g, b);
}

uint32_t BigEndian32(const std::vector<unsigned char>& bytes, size_t at) {
    return (uint32_t(bytes[at]) << 24) | (uint32_t(bytes[at + 1]) << 16) | (uint32_t(bytes[at + 2]) << 8) | bytes[at + 3];
}

// The channel a mask selects, scaled to 0..255 (masks of 8 bits).
Uint8 Channel(uint32_t pixel, uint32_t mask) {
    int shift = 0;
    while (mask && !(mask & 1u)) {
        mask >>= 1;
        ++shift;
    }
    return static_cast<Uint8>((pixel >> shift) & mask);
}

SDL_Surface* LoadXwd(const char* path) {
    std::FILE* file = std::fopen(path, "rb");
    if (!file) {
        std::fprintf(stderr, "pngstat: cannot open %s\n", path);
        return nullptr;
    }
    std::vector<unsigned char> bytes;
    unsigned char buffer[65536];
    size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        bytes.insert(bytes.end(), buffer, buffer + got);
    }
    std::fclose(file);
    if (bytes.size() < 100) {
        std::fprintf(stderr, "pngstat: %s is not a window dump\n", path);
        return nullptr;
    }
    const uint32_t headerSize = BigEndian32(bytes, 0);
    const uint32_t format = BigEndian32(bytes, 8);
    const int width = static_cast<int>(BigEndian32(bytes, 16));
    const int height = static_cast<int>(BigEndian32(bytes, 20));
    const uint32_t byteOrder = BigEndian32(bytes, 28);
    const uint32_t bitsPerPixel = BigEndian32(bytes, 44);
    const uint32_t bytesPerLine = BigEndian32(bytes, 48);
    const uint32_t masks[3] = {BigEndian32(bytes, 56), BigEndian32(bytes, 60), BigEndian32(bytes, 64)};
    const uint32_t colours = BigEndian32(bytes, 76);
    const size_t pixelsAt = size_t(headerSize) + size_t(colours) * 12;
    if (format != 2 || bitsPerPixel != 32 || width <= 0 || height <= 0 || width > 16384 || height > 16384 ||
        pixelsAt + size_t(bytesPerLine) * size_t(height) > bytes.size() || bytesPerLine < uint32_t(width) * 4) {
        std::fprintf(stderr, "pngstat: %s: only 32-bit true-colour window dumps are read\n", path);
        return nullptr;
    }
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_RGBA32);
    if (!s) {
        return nullptr;
    }
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const unsigned char* p = &bytes[pixelsAt + size_t(y) * bytesPerLine + size_t(x) * 4];
            const uint32_t pixel = byteOrder == 0 ? (uint32_t(p[3]) << 24) | (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0]
                                                  : (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
            Uint8* to = static_cast<Uint8*>(s->pixels) + y * s->pitch + x * 4;
            to[0] = Channel(pixel, masks[0]);
            to[1] = Channel(pixel, masks[1]);
            to[2] = Channel(pixel, masks[2]);
            to[3] = 255;
        }
    }
    return s;
}

SDL_Surface* Load(const char* path) {
    const size_t length = std::strlen(path);
    if (length > 4 && std::strcmp(path + length - 4, ".xwd") == 0) {
        return LoadXwd(path);
    }
    SDL_Surface* loaded = IMG_Load(path);
    if (!loaded) {
        std::fprintf(stderr, "pngstat: cannot read %s: %s\n", path, IMG_GetError());
        return nullptr;
    }
    SDL_Surface* s = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGBA32, 0);
    SDL_FreeSurface(loaded);
    return s;
}

int Diff(const char* pathA, const char* pathB) {
    SDL_Surface* a = Load(pathA);
    SDL_Surface* b = Load(pathB);
    int result = 1;
    if (a && b && a->w == b->w && a->h == b->h) {
        long differ = 0;
        for (int y = 0; y < a->h; ++y) {
            for (int x = 0; x < a->w; ++x) {
                Uint8 ra, ga, ba, rb, gb, bb;
                PixelAt(a, x, y, &ra, &ga, &ba);
                PixelAt(b, x, y, &rb, &gb, &bb);
                differ += ra != rb || ga != gb || ba != bb;
            }
        }
        std::printf("%ld\n", differ);
        result = 0;
    } else if (a && b) {
        std::fprintf(stderr, "pngstat: %s and %s differ in size\n", pathA, pathB);
    }
    SDL_FreeSurface(a);
    SDL_FreeSurface(b);
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--diff") == 0) {
        return Diff(argv[2], argv[3]);
    }
    if (argc != 2 && argc != 4 && argc != 6) {
        std::fprintf(stderr, "usage: pngstat FILE [X Y | X0 Y0 X1 Y1] | pngstat --diff A B\n");
        return 2;
    }
    SDL_Surface* s = Load(argv[1]);
    if (!s) {
        return 1;
    }
    if (argc == 2) {
        std::unordered_set<Uint32> colours;
        for (int y = 0; y < s->h; ++y) {
            for (int x = 0; x < s->w; ++x) {
                Uint8 r, g, b;
                PixelAt(s, x, y, &r, &g, &b);
                colours.insert((Uint32(r) << 16) | (Uint32(g) << 8) | b);
            }
        }
        std::printf("%d %d %zu\n", s->w, s->h, colours.size());
    } else {
        const int x0 = std::atoi(argv[2]), y0 = std::atoi(argv[3]);
        const int x1 = argc == 6 ? std::atoi(argv[4]) : x0, y1 = argc == 6 ? std::atoi(argv[5]) : y0;
        if (x0 < 0 || y0 < 0 || x1 >= s->w || y1 >= s->h || x1 < x0 || y1 < y0) {
            std::fprintf(stderr, "pngstat: rectangle outside the picture\n");
            return 1;
        }
        long sum[3] = {0, 0, 0};
        long count = 0;
        for (int y = y0; y <= y1; ++y) {
            for (int x = x0; x <= x1; ++x) {
                Uint8 r, g, b;
                PixelAt(s, x, y, &r, &g, &b);
                sum[0] += r;
                sum[1] += g;
                sum[2] += b;
                ++count;
            }
        }
        std::printf("%ld %ld %ld\n", sum[0] / count, sum[1] / count, sum[2] / count);
    }
    SDL_FreeSurface(s);
    return 0;
}
