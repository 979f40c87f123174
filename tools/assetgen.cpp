// kraterra-assetgen OUTDIR [--font PATH] [--icons DIR]
//
// Draws and synthesises every file the game reads under Assets/: pictures,
// icon, music, sounds and the credits, and copies the font. The output is the
// same bytes on every run (fixed seeds, the generator's own random stream).
//
// --icons DIR also writes the game's icon as DIR/NxN.png in the sizes
// desktops use, for the installed desktop entry.
//
// The font is copied from --font PATH when given, otherwise from the first of
// a few known system paths that SDL_ttf can open. Without a usable font the
// generator prints one line and writes everything else.
//
// Exit status: 0 when every file was written (with or without the font),
// 1 when a file could not be written, 2 on a bad command line.
#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>
#include <SDL2/SDL_ttf.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "logo.h"
#include "plane.h"
#include "scenery.h"
#include "sounds.h"
#include "tanks.h"
#include "writers.h"

namespace {

// A font the game can use, and how the credits name it.
struct FontChoice {
    std::string path;     // empty: no usable font
    std::string name;     // e.g. "League Mono Wide Bold"
    std::string package;  // Debian package, empty when unknown
    std::string licence;  // empty when unknown
};

// Known fonts, best first. The game's text layout assumes about 0.8 em per
// character: League Mono Wide is 0.83 em, DejaVu Sans Mono 0.6 em.
const FontChoice KnownFonts[] = {
    {"/usr/share/fonts/opentype/league-mono/LeagueMono-WideBold.otf", "League Mono Wide Bold", "fonts-league-mono",
     "SIL Open Font License 1.1"},
    {"/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf", "DejaVu Sans Mono Bold", "fonts-dejavu-core",
     "Bitstream Vera Fonts licence"},
};

bool FontOpens(const std::string& path) {
    TTF_Font* font = TTF_OpenFont(path.c_str(), 18);
    if (!font) {
        return false;
    }
    TTF_CloseFont(font);
    return true;
}

FontChoice ChooseFont(const std::string& requested) {
    if (!requested.empty()) {
        if (FontOpens(requested)) {
            return FontChoice{requested, std::filesystem::path(requested).stem().string(), "", ""};
        }
        std::printf("[Assets] Cannot open font %s: buggy-font.ttf not written\n", requested.c_str());
        return FontChoice{};
    }
    for (const FontChoice& known : KnownFonts) {
        if (FontOpens(known.path)) {
            return known;
        }
    }
    std::printf("[Assets] No font found (install fonts-league-mono or pass --font PATH): buggy-font.ttf not written\n");
    return FontChoice{};
}

bool CopyFont(const FontChoice& font, const std::string& target) {
    std::error_code error;
    std::filesystem::copy_file(font.path, target, std::filesystem::copy_options::overwrite_existing, error);
    if (error) {
        std::printf("[Assets] Cannot write %s: %s\n", target.c_str(), error.message().c_str());
        return false;
    }
    return true;
}

// The credits screen shows at most 23 lines from the top; lines starting
// with '#' are headings.
std::string CreditsText(const FontChoice& font) {
    std::string text =
        "#KRATERRA\n"
        "A two-player artillery game\n"
        "\n"
        "#Made by\n"
        "The Kraterra team\n"
        "\n"
        "#Pictures, music and sounds\n"
        "Drawn and synthesised by our own\n"
        "asset generator\n"
        "\n"
        "#Built with Debian 12 packages\n"
        "SDL2, SDL2_image, SDL2_ttf and\n"
        "SDL2_mixer (zlib License)\n"
        "libepoxy (MIT License)\n"
        "SQLite (public domain)\n"
        "\n";
    if (!font.path.empty()) {
        text += "#Font\n";
        text += "Font: " + font.name + "\n";
        if (!font.package.empty()) {
            text += "(" + font.package + ", " + font.licence + ")\n";
        }
        text += "\n";
    }
    text += "#Thanks for playing!\n";
    return text;
}

bool WriteText(const std::string& text, const std::string& path) {
    return WriteBytes(std::vector<uint8_t>(text.begin(), text.end()), path);
}

// The sizes of the desktop icon (pixels, square).
constexpr int DesktopIconSizes[] = {16, 24, 32, 48, 64, 128, 256};

int Usage() {
    std::printf("usage: kraterra-assetgen OUTDIR [--font PATH] [--icons DIR]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string outDir;
    std::string fontPath;
    std::string iconDir;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--font") == 0 && i + 1 < argc) {
            fontPath = argv[++i];
        } else if (std::strcmp(argv[i], "--icons") == 0 && i + 1 < argc) {
            iconDir = argv[++i];
        } else if (argv[i][0] != '-' && outDir.empty()) {
            outDir = argv[i];
        } else {
            return Usage();
        }
    }
    if (outDir.empty()) {
        return Usage();
    }
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(outDir) / "Audio", error);
    if (error) {
        std::printf("[Assets] Cannot create %s/Audio: %s\n", outDir.c_str(), error.message().c_str());
        return 1;
    }
    if (TTF_Init() != 0) {
        std::printf("[Assets] Cannot start SDL_ttf: %s\n", TTF_GetError());
    }
    IMG_Init(IMG_INIT_PNG);

    const std::string dir = outDir + "/";
    int failures = 0;
    int written = 0;
    auto count = [&](bool ok) {
        ok ? ++written : ++failures;
    };

    count(SavePng(DrawTerrain(), dir + "Terrain.png"));
    count(SavePng(DrawSky(), dir + "gameBG.png"));
    count(SavePng(DrawTankSheet(), dir + "tanks.png"));
    count(SavePng(DrawWreckSheet(), dir + "tankDeath.png"));
    count(SavePng(DrawPlane(), dir + "plane_sprite.png"));
    count(SavePng(DrawLogo(), dir + "velmoralogo.png"));
    count(SavePng(DrawLobbyTank(), dir + "tank.png"));
    const Canvas icon32 = DrawIcon(32);
    const Canvas icon16 = DrawIcon(16);
    count(SaveIco({&icon32, &icon16}, dir + "icon.ico"));
    if (!iconDir.empty()) {
        std::filesystem::create_directories(iconDir, error);
        for (int size : DesktopIconSizes) {
            const std::string name = std::to_string(size) + "x" + std::to_string(size) + ".png";
            count(SavePng(DrawIcon(size), iconDir + "/" + name));
        }
    }

    count(SaveWav(SynthMusic(), SampleRate, dir + "Audio/BG_Sound.wav"));
    count(SaveWav(SynthPoof(), SampleRate, dir + "Audio/Tank_Poof.wav"));
    count(SaveWav(SynthEngineLoop(), SampleRate, dir + "Audio/Tank_Sound.wav"));
    count(SaveWav(SynthLanding(), SampleRate, dir + "Audio/Tank_Landing.wav"));
    count(SaveWav(SynthCannon(), SampleRate, dir + "Audio/MissileShot_Sound.wav"));
    count(SaveWav(SynthExplosion(), SampleRate, dir + "Audio/Explosion_Sound.wav"));
    count(SaveWav(SynthLoad(), SampleRate, dir + "Audio/MissileLoad_Sound.wav"));
    count(SaveWav(SynthRainShot(), SampleRate, dir + "Audio/RainShot_Sound.wav"));

    const FontChoice font = ChooseFont(fontPath);
    if (!font.path.empty()) {
        count(CopyFont(font, dir + "buggy-font.ttf"));
    }
    count(WriteText(CreditsText(font), dir + "Credits.txt"));

    IMG_Quit();
    TTF_Quit();
    SDL_Quit();
    std::printf("[Assets] Wrote %d files to %s%s\n", written, outDir.c_str(), failures > 0 ? " (some failed)" : "");
    return failures > 0 ? 1 : 0;
}
