#include "screens_test_support.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <sstream>

#include "engine/engine.h"

namespace {

// One headless engine per test program, with a fixed frame time so the
// screens' timers advance by exactly TestFrameTime per update. It stays up
// until the process ends: shutting it down unloads the GL driver, whose own
// leftovers the leak checker could then no longer attribute to the driver.
class HeadlessEngine : public ::testing::Environment {
public:
    void SetUp() override {
        OBSysConfig config;
        config.headless = true;
        config.fixedFrameTime = TestFrameTime;
        ASSERT_TRUE(OBSysConfigure(config));
        OBSysInit(nullptr, 0, 1600, 900, 1, 60, false, nullptr);
    }
};

const ::testing::Environment* const headlessEngine = ::testing::AddGlobalTestEnvironment(new HeadlessEngine);

}  // namespace

ScratchDirectory::ScratchDirectory() : previous_(std::filesystem::current_path()) {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = "kraterra-screens-" + std::to_string(getpid());
    if (info) {
        name += std::string("-") + info->test_suite_name() + "-" + info->name();
    }
    for (char& c : name) {
        if (c == '/') {
            c = '_';
        }
    }
    path_ = std::filesystem::temp_directory_path() / name;
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_ / "Assets");
    std::filesystem::current_path(path_);
}

ScratchDirectory::~ScratchDirectory() {
    std::error_code ignored;
    std::filesystem::current_path(previous_, ignored);
    std::filesystem::remove_all(path_, ignored);
}

void ScratchDirectory::WriteFile(const std::string& relative, const std::string& contents) const {
    std::ofstream out(path_ / relative, std::ios::binary | std::ios::trunc);
    out << contents;
}

std::string ScratchDirectory::ReadFile(const std::string& relative) const {
    std::ifstream in(path_ / relative, std::ios::binary);
    if (!in) {
        return "";
    }
    std::stringstream contents;
    contents << in.rdbuf();
    return contents.str();
}

bool ScratchDirectory::Exists(const std::string& relative) const {
    return std::filesystem::exists(path_ / relative);
}

int PixelX(float worldX) {
    return static_cast<int>(worldX + 800.0f);
}

int PixelY(float worldY) {
    return static_cast<int>(450.0f - worldY);
}

void InputFrameAt(int x, int y) {
    OBInputInjectCursor(x, y);
    OBInputNewFrame();
}
