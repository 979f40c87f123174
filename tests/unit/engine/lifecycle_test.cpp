// The engine without a context: after OBSysShutdown (and before OBSysInit)
// the CPU side keeps working, and a new context draws what was made before.
#include <gtest/gtest.h>

#include <fstream>

#include "unit/engine/engine_test_support.h"

namespace {

bool RedAtCentre() {
    const std::vector<uint8_t> picture = OBGfxReadPixels();
    if (picture.empty()) {
        return false;
    }
    const Rgb p = PixelAt(picture, 800, 450);
    return p.r == 255 && p.g == 0 && p.b == 0;
}

void DrawAtCentre(OBMesh mesh, OBTexture texture) {
    StartCleanFrame();
    OBMtx33 scale;
    OBMtx33Scale(&scale, 40.0f, 40.0f);
    OBGfxSetTransform(scale);
    if (texture) {
        OBGfxSetRenderMode(2);
        OBGfxTextureSet(texture, 0.0f, 0.0f);
    }
    OBGfxMeshDraw(mesh, 3);
}

// A short mono WAV of silence.
std::string WriteSilence(const std::string& name) {
    const std::string path = TempPath(name);
    std::ofstream out(path, std::ios::binary);
    const uint32_t rate = 8000;
    const uint32_t bytes = 800;
    auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    out.write("RIFF", 4);
    u32(36 + bytes);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(1);
    u32(rate);
    u32(rate * 2);
    u16(2);
    u16(16);
    out.write("data", 4);
    u32(bytes);
    out.write(std::string(bytes, '\0').data(), bytes);
    return path;
}

TEST(LifecycleTest, CpuSideWorksWithoutAContextAndANewContextDrawsOldMeshes) {
    ASSERT_TRUE(TestEngineDrawing());
    const std::string redPng = TempPath("red.png");
    ASSERT_TRUE(WriteTestPng(redPng, 1, 1, {0xFF0000FFu}));
    const std::string wav = WriteSilence("silence.wav");

    OBMesh before = MakeQuad(-0.5f, -0.5f, 0.5f, 0.5f, 0xFFFF0000u);
    DrawAtCentre(before, nullptr);
    EXPECT_TRUE(RedAtCentre());

    OBSysShutdown();
    OBSysShutdown();  // twice is harmless

    // No context: meshes are records, drawing and reading do nothing.
    OBMesh during = MakeQuad(-0.5f, -0.5f, 0.5f, 0.5f, 0xFFFF0000u);
    EXPECT_EQ(OBGfxMeshVertices(during).size(), 6u);
    EXPECT_EQ(OBGfxMeshVertices(before).size(), 6u);
    OBTexture whiteDuring = OBGfxTextureLoad(redPng.c_str());
    EXPECT_NE(whiteDuring, nullptr);
    DrawAtCentre(during, nullptr);
    EXPECT_TRUE(OBGfxReadPixels().empty());
    EXPECT_FALSE(OBGfxSaveScreenshot(TempPath("none.png").c_str()));
    OBSysFrameEnd();

    // No device: sounds are records; a forever loop plays until stopped, a
    // single play has nothing to wait for.
    OBAudio sound = OBAudioLoadSound(wav.c_str());
    ASSERT_NE(sound, nullptr);
    OBAudioGroup group = OBAudioCreateGroup();
    OBAudioPlay(sound, group, 0.5f, 1.0f, -1);
    OBAudioPlay(sound, group, 0.5f, 1.0f, 0);
    EXPECT_EQ(OBAudioPlayCount(sound), 2);
    EXPECT_EQ(OBAudioGroupPlayingCount(group), 1);
    OBAudioStopGroup(group);
    EXPECT_EQ(OBAudioGroupPlayingCount(group), 0);
    OBAudioUnloadAudio(sound);
    OBAudioUnloadAudioGroup(group);

    // A new context draws meshes made before and without it, and textures
    // loaded while there was none.
    ASSERT_TRUE(OBSysInit(nullptr, 0, 1600, 900, 1, 60, false, nullptr));
    DrawAtCentre(before, nullptr);
    EXPECT_TRUE(RedAtCentre());
    DrawAtCentre(during, nullptr);
    EXPECT_TRUE(RedAtCentre());
    OBMesh white = MakeQuad(-0.5f, -0.5f, 0.5f, 0.5f, 0xFFFFFFFFu);
    DrawAtCentre(white, whiteDuring);
    EXPECT_TRUE(RedAtCentre());

    OBGfxTextureUnload(whiteDuring);
    OBGfxMeshFree(white);
    OBGfxMeshFree(during);
    OBGfxMeshFree(before);
    OBSysReset();
}

}  // namespace
