// Tells end-to-end tests what a screenshot holds.
//   pngstat FILE              -> "WIDTH HEIGHT DISTINCT_COLOURS"
//   pngstat FILE X Y          -> "R G B" of the pixel at (X, Y), y down
//   pngstat FILE X0 Y0 X1 Y1  -> "R G B" average over the rectangle, edges included
#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>

#include <cstdio>
#include <cstdlib>
#include <unordered_set>

namespace {

void PixelAt(SDL_Surface* s, int x, int y, Uint8* r, Uint8* g, Uint8* b) {
    const Uint8* row = static_cast<const Uint8*>(s->pixels) + y * s->pitch;
    const Uint32 pixel = *reinterpret_cast<const Uint32*>(row + x * 4);
    SDL_GetRGB(pixel, s->format, r, g, b);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 4 && argc != 6) {
        std::fprintf(stderr, "usage: pngstat FILE [X Y | X0 Y0 X1 Y1]\n");
        return 2;
    }
    SDL_Surface* loaded = IMG_Load(argv[1]);
    if (!loaded) {
        std::fprintf(stderr, "pngstat: cannot read %s: %s\n", argv[1], IMG_GetError());
        return 1;
    }
    SDL_Surface* s = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGBA32, 0);
    SDL_FreeSurface(loaded);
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
