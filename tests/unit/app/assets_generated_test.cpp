// Checks what the game relies on in every file the asset generator writes to
// the build's Assets folder: picture layouts the drawing code assumes,
// transparent sprite backgrounds, a seamless terrain tile, an icon SDL_image
// reads, clean PCM sounds whose loops have no click, a credits file that fits
// the credits screen and a font with the expected width. Fresh runs of the
// generator into temporary folders check that it succeeds with the same bytes
// every time, copes without a font and refuses bad command lines.
#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>
#include <SDL2/SDL_ttf.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tools/sounds.h"

namespace fs = std::filesystem;

namespace {

const char* const GeneratedFiles[] = {
    "Terrain.png",         "gameBG.png",          "tanks.png",
    "tankDeath.png",       "plane_sprite.png",    "velmoralogo.png",
    "tank.png",            "icon.ico",            "Credits.txt",
    "buggy-font.ttf",      "Audio/BG_Sound.wav",  "Audio/Tank_Poof.wav",
    "Audio/Tank_Sound.wav", "Audio/Tank_Landing.wav", "Audio/MissileShot_Sound.wav",
    "Audio/Explosion_Sound.wav", "Audio/MissileLoad_Sound.wav", "Audio/RainShot_Sound.wav",
};

// The turret colours the game draws each player's barrel in.
struct TurretColour {
    float r, g, b;
};
const TurretColour TurretColours[4] = {
    {0.996f, 0.682f, 0.204f}, {0.545f, 0.608f, 0.706f}, {0.965f, 0.459f, 0.478f}, {0.243f, 0.537f, 0.282f}};

struct RunResult {
    int exitCode = -1;
    std::string output;  // standard output and error together
};

RunResult RunGenerator(const std::string& arguments) {
    const std::string command = std::string(KRATERRA_BUILD_DIR) + "/kraterra-assetgen " + arguments + " 2>&1";
    RunResult result;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        return result;
    }
    char buffer[512];
    while (fgets(buffer, sizeof buffer, pipe)) {
        result.output += buffer;
    }
    const int status = pclose(pipe);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

std::string MakeTempDir() {
    std::string pattern = (fs::temp_directory_path() / "kraterra-assets-XXXXXX").string();
    return mkdtemp(pattern.data()) ? pattern : std::string();
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A picture as SDL_image reads it, converted to RGBA bytes.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;

    const uint8_t* At(int x, int y) const { return &rgba[(static_cast<size_t>(y) * width + x) * 4]; }
    int Alpha(int x, int y) const { return At(x, y)[3]; }
};

Picture LoadPicture(const std::string& path) {
    Picture picture;
    SDL_Surface* loaded = IMG_Load(path.c_str());
    if (!loaded) {
        ADD_FAILURE() << "IMG_Load " << path << ": " << IMG_GetError();
        return picture;
    }
    SDL_Surface* converted = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGBA32, 0);
    SDL_FreeSurface(loaded);
    picture.width = converted->w;
    picture.height = converted->h;
    picture.rgba.resize(static_cast<size_t>(picture.width) * picture.height * 4);
    for (int y = 0; y < picture.height; ++y) {
        const uint8_t* row = static_cast<const uint8_t*>(converted->pixels) + static_cast<size_t>(y) * converted->pitch;
        std::copy(row, row + picture.width * 4, picture.rgba.begin() + static_cast<size_t>(y) * picture.width * 4);
    }
    SDL_FreeSurface(converted);
    return picture;
}

// Opaque pixels (alpha above half) inside a rectangle.
int OpaqueCount(const Picture& p, int x0, int y0, int w, int h) {
    int count = 0;
    for (int y = y0; y < y0 + h; ++y) {
        for (int x = x0; x < x0 + w; ++x) {
            count += p.Alpha(x, y) > 127 ? 1 : 0;
        }
    }
    return count;
}

// The highest alpha on the outer one-pixel frame of a rectangle.
int BorderAlpha(const Picture& p, int x0, int y0, int w, int h) {
    int highest = 0;
    for (int x = x0; x < x0 + w; ++x) {
        highest = std::max({highest, p.Alpha(x, y0), p.Alpha(x, y0 + h - 1)});
    }
    for (int y = y0; y < y0 + h; ++y) {
        highest = std::max({highest, p.Alpha(x0, y), p.Alpha(x0 + w - 1, y)});
    }
    return highest;
}

// 16-bit PCM WAV, read chunk by chunk.
struct Wav {
    bool valid = false;
    int channels = 0;
    int sampleRate = 0;
    int bitsPerSample = 0;
    std::vector<int16_t> samples;  // first channel
};

uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

uint16_t Le16(const std::vector<uint8_t>& b, size_t at) { return static_cast<uint16_t>(b[at] | (b[at + 1] << 8)); }

Wav ReadWav(const std::string& path) {
    Wav wav;
    const std::vector<uint8_t> b = ReadBytes(path);
    if (b.size() < 12 || std::string(b.begin(), b.begin() + 4) != "RIFF" || std::string(b.begin() + 8, b.begin() + 12) != "WAVE") {
        return wav;
    }
    bool haveFormat = false;
    for (size_t at = 12; at + 8 <= b.size();) {
        const std::string id(b.begin() + at, b.begin() + at + 4);
        const size_t size = Le32(b, at + 4);
        if (at + 8 + size > b.size()) {
            return wav;
        }
        if (id == "fmt " && size >= 16) {
            haveFormat = Le16(b, at + 8) == 1;  // PCM
            wav.channels = Le16(b, at + 10);
            wav.sampleRate = static_cast<int>(Le32(b, at + 12));
            wav.bitsPerSample = Le16(b, at + 22);
        } else if (id == "data" && haveFormat && wav.bitsPerSample == 16 && wav.channels > 0) {
            for (size_t i = at + 8; i + 1 < at + 8 + size; i += 2 * static_cast<size_t>(wav.channels)) {
                wav.samples.push_back(static_cast<int16_t>(Le16(b, i)));
            }
            wav.valid = true;
        }
        at += 8 + size + (size & 1);
    }
    return wav;
}

class GeneratedAssets : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        IMG_Init(IMG_INIT_PNG);
        TTF_Init();
    }

    static void TearDownTestSuite() {
        TTF_Quit();
        IMG_Quit();
    }

    // A file of the build's Assets folder (the `assets` target writes it).
    static std::string Asset(const std::string& name) { return std::string(KRATERRA_BUILD_DIR) + "/Assets/" + name; }
};

TEST_F(GeneratedAssets, EveryFileIsThere) {
    for (const char* name : GeneratedFiles) {
        std::error_code error;
        EXPECT_GT(fs::file_size(Asset(name), error), 0u) << name << " missing or empty (build the assets target)";
    }
}

// Each picture's proportions match the size the game draws it at, so
// nothing is stretched; sprites have a transparent background.
TEST_F(GeneratedAssets, PicturesMatchTheirDrawnShapes) {
    struct Case {
        const char* name;
        int drawnWidth, drawnHeight;  // world pixels of one cell as drawn
        int columns, rows;            // cells in the picture
        bool sprite;                  // transparent corners
    };
    const Case cases[] = {
        {"Terrain.png", 320, 320, 1, 1, false},   {"gameBG.png", 1600, 900, 1, 1, false},
        {"tanks.png", 40, 20, 4, 4, true},        {"tankDeath.png", 36, 30, 4, 4, true},
        {"plane_sprite.png", 100, 50, 1, 1, true}, {"velmoralogo.png", 700, 300, 1, 1, false},
        {"tank.png", 280, 180, 1, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Picture p = LoadPicture(Asset(c.name));
        ASSERT_GT(p.width, 0);
        ASSERT_EQ(p.width % c.columns, 0);
        ASSERT_EQ(p.height % c.rows, 0);
        const int cellWidth = p.width / c.columns;
        const int cellHeight = p.height / c.rows;
        EXPECT_EQ(cellWidth * c.drawnHeight, cellHeight * c.drawnWidth) << cellWidth << " x " << cellHeight;
        EXPECT_GE(cellWidth, c.drawnWidth) << "drawn larger than the picture: blurry";
        if (c.sprite) {
            EXPECT_EQ(p.Alpha(0, 0), 0);
            EXPECT_EQ(p.Alpha(p.width - 1, p.height - 1), 0);
            EXPECT_GT(OpaqueCount(p, 0, 0, p.width, p.height), p.width * p.height / 20);
        } else if (std::string(c.name) != "velmoralogo.png") {
            EXPECT_EQ(OpaqueCount(p, 0, 0, p.width, p.height), p.width * p.height) << "backgrounds are fully opaque";
        }
    }
}

// tanks.png: row p is player p in the game's turret colour; the four
// columns animate only the tracks; the turret covers the barrel's pivot
// 3.2 world pixels above the centre; the tracks stand on the cell's bottom;
// a clear frame around each cell keeps neighbours from bleeding in.
TEST_F(GeneratedAssets, TankSheetHasFourPlayerRowsOfTrackFrames) {
    const Picture p = LoadPicture(Asset("tanks.png"));
    ASSERT_GT(p.width, 0);
    const int cw = p.width / 4;
    const int ch = p.height / 4;
    const float worldToCell = static_cast<float>(ch) / 20.0f;
    const int pivotX = cw / 2;
    const int pivotY = static_cast<int>(static_cast<float>(ch) / 2.0f - 3.2f * worldToCell);
    for (int player = 0; player < 4; ++player) {
        const TurretColour colour = TurretColours[player];
        for (int frame = 0; frame < 4; ++frame) {
            SCOPED_TRACE("player " + std::to_string(player) + " frame " + std::to_string(frame));
            const int x0 = frame * cw;
            const int y0 = player * ch;
            EXPECT_LT(BorderAlpha(p, x0, y0, cw, ch), 8);
            int playerPixels = 0;
            int lowestOpaqueRow = -1;
            for (int y = 0; y < ch; ++y) {
                for (int x = 0; x < cw; ++x) {
                    const uint8_t* px = p.At(x0 + x, y0 + y);
                    if (px[3] > 127) {
                        lowestOpaqueRow = y;
                    }
                    const float d = std::fabs(px[0] / 255.0f - colour.r) + std::fabs(px[1] / 255.0f - colour.g) +
                                    std::fabs(px[2] / 255.0f - colour.b);
                    playerPixels += px[3] > 250 && d < 0.09f ? 1 : 0;
                }
            }
            EXPECT_GE(playerPixels, 25);
            EXPECT_GE(lowestOpaqueRow, ch - 3) << "the tank floats above its ground line";
            for (int dy = 0; dy <= 1; ++dy) {
                for (int dx = -1; dx <= 1; ++dx) {
                    EXPECT_GE(p.Alpha(x0 + pivotX + dx, y0 + pivotY + dy), 250) << "barrel root not covered";
                }
            }
        }
        // Frames differ in the tracks (the bottom third) and nowhere above.
        for (int frame = 0; frame < 4; ++frame) {
            const int next = (frame + 1) % 4;
            int trackChanges = 0;
            int bodyChanges = 0;
            for (int y = 0; y < ch; ++y) {
                for (int x = 0; x < cw; ++x) {
                    const uint8_t* a = p.At(frame * cw + x, player * ch + y);
                    const uint8_t* b = p.At(next * cw + x, player * ch + y);
                    const bool differs = std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]) + std::abs(a[3] - b[3]) > 24;
                    (y >= ch * 2 / 3 ? trackChanges : bodyChanges) += differs ? 1 : 0;
                }
            }
            EXPECT_GT(trackChanges, cw / 2) << "player " << player << ": frames " << frame << " and " << next << " look alike";
            EXPECT_EQ(bodyChanges, 0) << "player " << player << ": the hull moves between frames";
        }
    }
}

// tankDeath.png: 4 pieces per player row, each whole inside its cell (the
// pieces spin as they fly, so nothing may touch the cell's edge).
TEST_F(GeneratedAssets, WreckSheetHasFourPiecesPerPlayer) {
    const Picture p = LoadPicture(Asset("tankDeath.png"));
    ASSERT_GT(p.width, 0);
    const int cw = p.width / 4;
    const int ch = p.height / 4;
    for (int player = 0; player < 4; ++player) {
        for (int piece = 0; piece < 4; ++piece) {
            SCOPED_TRACE("player " + std::to_string(player) + " piece " + std::to_string(piece));
            EXPECT_LT(BorderAlpha(p, piece * cw, player * ch, cw, ch), 8);
            EXPECT_GT(OpaqueCount(p, piece * cw, player * ch, cw, ch), cw * ch / 10);
        }
    }
}

// The plane faces right: its tail fin is the highest part and lies at the
// left, its nose reaches the right edge. The game mirrors it to fly left.
TEST_F(GeneratedAssets, PlaneFacesRight) {
    const Picture p = LoadPicture(Asset("plane_sprite.png"));
    ASSERT_GT(p.width, 0);
    int topX = -1;
    int topY = p.height;
    int rightmost = -1;
    for (int y = 0; y < p.height; ++y) {
        for (int x = 0; x < p.width; ++x) {
            if (p.Alpha(x, y) > 127) {
                if (y < topY) {
                    topY = y;
                    topX = x;
                }
                rightmost = std::max(rightmost, x);
            }
        }
    }
    EXPECT_LT(topX, p.width / 3);
    EXPECT_GT(rightmost, p.width * 85 / 100);
}

// Terrain.png repeats every 320 world pixels in both directions: the step
// across the wrap-around must look like a step between neighbouring pixels,
// not like two unrelated columns or rows.
TEST_F(GeneratedAssets, TerrainTilesSeamlessly) {
    const Picture p = LoadPicture(Asset("Terrain.png"));
    ASSERT_GT(p.width, 0);
    auto columnStep = [&p](int a, int b) {
        double sum = 0.0;
        for (int y = 0; y < p.height; ++y) {
            for (int c = 0; c < 3; ++c) {
                sum += std::abs(p.At(a, y)[c] - p.At(b, y)[c]);
            }
        }
        return sum / p.height;
    };
    auto rowStep = [&p](int a, int b) {
        double sum = 0.0;
        for (int x = 0; x < p.width; ++x) {
            for (int c = 0; c < 3; ++c) {
                sum += std::abs(p.At(x, a)[c] - p.At(x, b)[c]);
            }
        }
        return sum / p.width;
    };
    struct Axis {
        const char* name;
        int size;
        std::function<double(int, int)> step;
    };
    const Axis axes[] = {{"left-right", p.width, columnStep}, {"top-bottom", p.height, rowStep}};
    for (const Axis& axis : axes) {
        SCOPED_TRACE(axis.name);
        // Neighbour steps in the same pixel phase as the wrap (size-1 -> 0),
        // and steps between lines half a tile apart.
        double neighbour = 0.0;
        int neighbours = 0;
        for (int i = (axis.size - 1) % 2; i + 1 < axis.size; i += 2) {
            neighbour += axis.step(i, i + 1);
            ++neighbours;
        }
        neighbour /= neighbours;
        double unrelated = 0.0;
        for (int i = 0; i < axis.size; ++i) {
            unrelated += axis.step(i, (i + axis.size / 2) % axis.size);
        }
        unrelated /= axis.size;
        const double wrap = axis.step(axis.size - 1, 0);
        EXPECT_LT(neighbour * 1.5, unrelated) << "the measure cannot tell a seam";
        EXPECT_LT(wrap, (neighbour + unrelated) * 0.5) << "wrap " << wrap << ", neighbours " << neighbour << ", unrelated " << unrelated;
    }
}

// icon.ico: 32 and 16 pixel entries of 32-bit BMP, and SDL_image reads the
// 32-pixel one the right way up with its transparency.
TEST_F(GeneratedAssets, IconHoldsBothSizesAndLoads) {
    const std::vector<uint8_t> b = ReadBytes(Asset("icon.ico"));
    ASSERT_GE(b.size(), 38u);
    EXPECT_EQ(Le16(b, 0), 0);
    EXPECT_EQ(Le16(b, 2), 1);
    ASSERT_EQ(Le16(b, 4), 2);
    std::vector<int> sizes;
    for (size_t entry = 0; entry < 2; ++entry) {
        const size_t at = 6 + 16 * entry;
        sizes.push_back(b[at]);
        EXPECT_EQ(b[at], b[at + 1]);
        EXPECT_EQ(Le16(b, at + 6), 32) << "bits per pixel";
        EXPECT_LE(Le32(b, at + 12) + Le32(b, at + 8), b.size()) << "entry runs past the file";
    }
    EXPECT_EQ(sizes, (std::vector<int>{32, 16}));

    const Picture icon = LoadPicture(Asset("icon.ico"));
    ASSERT_EQ(icon.width, 32);
    ASSERT_EQ(icon.height, 32);
    EXPECT_EQ(icon.Alpha(0, 0), 0);
    EXPECT_EQ(icon.Alpha(31, 0), 0);
    // Tracks at the bottom: the lower rows are fuller than the top rows.
    EXPECT_GT(OpaqueCount(icon, 0, 24, 32, 8), OpaqueCount(icon, 0, 0, 32, 8) + 64);
}

// Every sound: 16-bit PCM that SDL reads, a sane length, no clipping
// (peak at most -1 dBFS) and not silent. One-shots start and end at rest;
// the two loops step across their loop point no more than inside.
TEST_F(GeneratedAssets, SoundsAreCleanPcmAndLoopsHaveNoClick) {
    struct Case {
        const char* name;
        double minSeconds, maxSeconds;
        bool loops;
    };
    const Case cases[] = {
        {"Audio/BG_Sound.wav", 20.0, 30.0, true},          {"Audio/Tank_Sound.wav", 1.0, 2.0, true},
        {"Audio/Tank_Poof.wav", 0.3, 1.5, false},          {"Audio/Tank_Landing.wav", 0.2, 1.0, false},
        {"Audio/MissileShot_Sound.wav", 0.4, 2.0, false},  {"Audio/Explosion_Sound.wav", 1.0, 4.0, false},
        {"Audio/MissileLoad_Sound.wav", 0.15, 1.0, false}, {"Audio/RainShot_Sound.wav", 0.8, 3.0, false},
    };
    const int minusOneDb = static_cast<int>(32768.0 * std::pow(10.0, -1.0 / 20.0));
    const int minusTwelveDb = static_cast<int>(32768.0 * std::pow(10.0, -12.0 / 20.0));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Wav wav = ReadWav(Asset(c.name));
        ASSERT_TRUE(wav.valid);
        EXPECT_TRUE(wav.sampleRate == 22050 || wav.sampleRate == 44100) << wav.sampleRate;
        const double seconds = static_cast<double>(wav.samples.size()) / wav.sampleRate;
        EXPECT_GE(seconds, c.minSeconds);
        EXPECT_LE(seconds, c.maxSeconds);

        SDL_AudioSpec wavFormat;
        Uint8* buffer = nullptr;
        Uint32 length = 0;
        EXPECT_NE(SDL_LoadWAV(Asset(c.name).c_str(), &wavFormat, &buffer, &length), nullptr) << SDL_GetError();
        SDL_FreeWAV(buffer);

        int peak = 0;
        for (int16_t sample : wav.samples) {
            peak = std::max(peak, std::abs(static_cast<int>(sample)));
        }
        EXPECT_LE(peak, minusOneDb);
        EXPECT_GE(peak, minusTwelveDb);
        if (c.loops) {
            // Against the steps within 10 ms either side of the loop point
            // (their 98th percentile): a mismatched loop end jumps further.
            const size_t n = wav.samples.size();
            const size_t window = static_cast<size_t>(wav.sampleRate / 100);
            std::vector<int> nearby;
            for (size_t i = 1; i < window; ++i) {
                nearby.push_back(std::abs(wav.samples[i] - wav.samples[i - 1]));
                nearby.push_back(std::abs(wav.samples[n - i] - wav.samples[n - i - 1]));
            }
            std::sort(nearby.begin(), nearby.end());
            const int typical = nearby[nearby.size() * 98 / 100];
            const int loopStep = std::abs(wav.samples.front() - wav.samples.back());
            EXPECT_LE(loopStep, typical) << "click at the loop point";
        } else {
            EXPECT_LE(std::abs(static_cast<int>(wav.samples.front())), 64) << "starts with a click";
            EXPECT_LE(std::abs(static_cast<int>(wav.samples.back())), 64) << "ends with a click";
        }
    }
}

// The credits screen shows 23 lines from the top, text from the window's
// centre line to its right edge (800 pixels): about 15 pixels a character
// for 18-pixel lines and 21 for 25-pixel headings.
TEST_F(GeneratedAssets, CreditsFitTheCreditsScreen) {
    const std::vector<uint8_t> bytes = ReadBytes(Asset("Credits.txt"));
    const std::string text(bytes.begin(), bytes.end());
    EXPECT_EQ(text.find('\r'), std::string::npos);
    const std::vector<std::string> lines = Lines(text);
    EXPECT_LE(lines.size(), 23u);
    int headings = 0;
    for (const std::string& line : lines) {
        const bool heading = !line.empty() && line[0] == '#';
        headings += heading ? 1 : 0;
        EXPECT_LE(line.size(), heading ? 38u : 53u) << line;
    }
    EXPECT_GE(headings, 3);
    EXPECT_NE(text.find("Kraterra team"), std::string::npos);
    if (fs::exists(Asset("buggy-font.ttf"))) {
        EXPECT_NE(text.find("#Font\nFont: "), std::string::npos) << "the copied font is credited";
        EXPECT_NE(text.find("License"), std::string::npos);
    }
}

// The game estimates text widths at about 0.8 em per character (14.4 pixels
// at 18 pixels).
TEST_F(GeneratedAssets, FontOpensWithAWideAdvance) {
    TTF_Font* font = TTF_OpenFont(Asset("buggy-font.ttf").c_str(), 18);
    ASSERT_NE(font, nullptr) << "buggy-font.ttf missing or unreadable (install fonts-league-mono): " << TTF_GetError();
    for (char ch : {'M', 'i', '0'}) {
        int minX = 0, maxX = 0, minY = 0, maxY = 0, advance = 0;
        ASSERT_EQ(TTF_GlyphMetrics(font, static_cast<Uint16>(ch), &minX, &maxX, &minY, &maxY, &advance), 0);
        EXPECT_GE(advance, 12) << ch;
        EXPECT_LE(advance, 17) << ch;
    }
    TTF_CloseFont(font);
}

// A fresh run succeeds and writes exactly the build's files again (fixed
// seeds, no platform random numbers, nothing left uninitialised), and leaves
// the settings file to the game, which creates it.
TEST_F(GeneratedAssets, FreshRunSucceedsWithIdenticalBytes) {
    const std::string otherDir = MakeTempDir();
    ASSERT_FALSE(otherDir.empty());
    const RunResult run = RunGenerator(otherDir + "/Assets");
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(Lines(run.output).size(), 1u) << run.output;
    for (const char* name : GeneratedFiles) {
        const std::vector<uint8_t> fresh = ReadBytes(otherDir + "/Assets/" + name);
        EXPECT_FALSE(fresh.empty()) << name;
        EXPECT_TRUE(fresh == ReadBytes(Asset(name))) << name << " differs from the build's Assets (stale: rebuild the assets target)";
    }
    EXPECT_FALSE(fs::exists(otherDir + "/Assets/Game_Settings.txt"));
    std::error_code ignored;
    fs::remove_all(otherDir, ignored);
}

// Without a usable font the generator says so in one line, writes
// everything else and credits no font.
TEST_F(GeneratedAssets, MissingFontIsOneLineAndTheRestIsWritten) {
    const std::string otherDir = MakeTempDir();
    ASSERT_FALSE(otherDir.empty());
    const RunResult result = RunGenerator(otherDir + "/Assets --font " + otherDir + "/no-such-font.ttf");
    EXPECT_EQ(result.exitCode, 0) << result.output;
    const std::vector<std::string> lines = Lines(result.output);
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.find("font") != std::string::npos; }), 1)
        << result.output;
    EXPECT_FALSE(fs::exists(otherDir + "/Assets/buggy-font.ttf"));
    for (const char* name : GeneratedFiles) {
        if (std::string(name) != "buggy-font.ttf") {
            EXPECT_TRUE(fs::exists(otherDir + "/Assets/" + name)) << name;
        }
    }
    const std::vector<uint8_t> credits = ReadBytes(otherDir + "/Assets/Credits.txt");
    EXPECT_EQ(std::string(credits.begin(), credits.end()).find("#Font"), std::string::npos);
    std::error_code ignored;
    fs::remove_all(otherDir, ignored);
}

// A bad command line or an output folder that cannot be made fails with a
// non-zero status and a single line.
TEST_F(GeneratedAssets, BadCommandLinesAndUnwritableFoldersFail) {
    const std::string otherDir = MakeTempDir();
    ASSERT_FALSE(otherDir.empty());
    std::ofstream(otherDir + "/plain-file") << "not a folder";
    const struct {
        std::string arguments;
        int exitCode;
    } cases[] = {
        {"", 2},
        {otherDir + "/Assets --font", 2},
        {otherDir + "/Assets --colour red", 2},
        {otherDir + "/plain-file/Assets", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        const RunResult result = RunGenerator(c.arguments);
        EXPECT_EQ(result.exitCode, c.exitCode);
        EXPECT_EQ(Lines(result.output).size(), 1u) << result.output;
    }
    std::error_code ignored;
    fs::remove_all(otherDir, ignored);
}

// The tune must fill its 16 bars exactly, or the loop would drift against
// the drums and bass.
TEST(AssetMusic, MelodyFillsTheLoopExactly) {
    int total = 0;
    const std::vector<MusicNote> notes = ParseMelody(MusicMelody(), &total);
    EXPECT_EQ(total, MusicBars * BeatsPerBar * 4);
    EXPECT_EQ(MusicChords().size(), static_cast<size_t>(MusicBars));
    ASSERT_FALSE(notes.empty());
    for (const MusicNote& note : notes) {
        EXPECT_GE(note.midi, 60.0f);  // the lead stays above middle C
        EXPECT_LE(note.midi, 84.0f);
    }
    EXPECT_FLOAT_EQ(NoteNumber("A4"), 69.0f);
    EXPECT_FLOAT_EQ(NoteNumber("G#4"), 68.0f);
    EXPECT_FLOAT_EQ(NoteNumber("Bb3"), 58.0f);
}

}  // namespace
