// A test's working directory moved to a scratch folder holding an empty
// "Assets" folder, for code that reads and writes the player's files there;
// the previous directory comes back and the folder goes when it ends.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/paths.h"

class ScratchAssetsFolder {
public:
    ScratchAssetsFolder() {
        const auto* test = ::testing::UnitTest::GetInstance();
        previous_ = std::filesystem::current_path();
        dir_ = std::filesystem::temp_directory_path() /
               ("kraterra-" + std::string(test->current_test_info()->test_suite_name()) + "-" +
                std::to_string(test->random_seed()) + "-" + test->current_test_info()->name());
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_ / "Assets");
        std::filesystem::current_path(dir_);
        ResetAssetFolder();
    }
    ~ScratchAssetsFolder() {
        std::filesystem::current_path(previous_);
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    ScratchAssetsFolder(const ScratchAssetsFolder&) = delete;
    ScratchAssetsFolder& operator=(const ScratchAssetsFolder&) = delete;

private:
    std::filesystem::path previous_;
    std::filesystem::path dir_;
};
