// Shared helpers of the front-end tests: a headless engine with a fixed frame
// time, a scratch working directory with its own Assets folder, and input
// frames driven by injected events.
#pragma once

#include <filesystem>
#include <string>

constexpr double TestFrameTime = 0.016;  // seconds reported per frame

// A fresh empty directory with an "Assets" folder, made the working
// directory for the life of the object; the old one is restored afterwards.
class ScratchDirectory {
public:
    ScratchDirectory();
    ~ScratchDirectory();
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;

    const std::filesystem::path& path() const { return path_; }
    void WriteFile(const std::string& relative, const std::string& contents) const;
    std::string ReadFile(const std::string& relative) const;  // "" when missing
    bool Exists(const std::string& relative) const;

private:
    std::filesystem::path previous_;
    std::filesystem::path path_;
};

// Window pixels (y down) of a world point (origin at the centre, y up) in the
// 1600 x 900 picture.
int PixelX(float worldX);
int PixelY(float worldY);

// Starts a new input frame with the cursor at the given window pixels.
void InputFrameAt(int x, int y);
