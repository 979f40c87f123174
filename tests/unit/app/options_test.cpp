#include <gtest/gtest.h>

#include <vector>

#include "app/options.h"
#include "app/state_manager.h"

namespace {

ParseResult Parse(std::vector<const char*> args, LaunchOptions* options, OBSysConfig* config) {
    args.insert(args.begin(), "kraterra");
    std::string error;
    return ParseLaunchOptions(static_cast<int>(args.size()), args.data(), options, config, &error);
}

}  // namespace

TEST(LaunchOptions, HeadlessTestRun) {
    LaunchOptions options;
    OBSysConfig config;
    ASSERT_EQ(Parse({"--headless", "--frames", "120", "--fixed-dt", "0.016", "--screenshot", "100:shot.png",
                     "--screenshot", "5:a:b.png", "--start", "battle", "--seed", "4294967295", "--input", "in.txt",
                     "--server", "relay.example"},
                    &options, &config),
              ParseResult::Run);
    EXPECT_TRUE(config.headless);
    EXPECT_EQ(config.maxFrames, 120);
    EXPECT_DOUBLE_EQ(config.fixedFrameTime, 0.016);
    ASSERT_EQ(config.screenshots.size(), 2u);
    EXPECT_EQ(config.screenshots[0].frame, 100);
    EXPECT_EQ(config.screenshots[0].path, "shot.png");
    EXPECT_EQ(config.screenshots[1].path, "a:b.png");
    EXPECT_EQ(options.startState, Battle);
    EXPECT_TRUE(options.seedGiven);
    EXPECT_EQ(options.seed, 4294967295u);
    EXPECT_EQ(config.inputScriptPath, "in.txt");
    EXPECT_EQ(options.serverHost, "relay.example");
}

TEST(LaunchOptions, BadValuesAreRejected) {
    const std::vector<std::vector<const char*>> bad = {
        {"--frames"},          {"--frames", "-1"},       {"--frames", "12x"},      {"--fixed-dt", "0"},
        {"--fixed-dt", "nan"}, {"--screenshot", "100"},  {"--screenshot", "x:a"},  {"--start", "lobby"},
        {"--seed", "-5"},      {"--seed", "4294967296"}, {"--server", ""},         {"--bogus"},
    };
    for (const auto& args : bad) {
        LaunchOptions options;
        OBSysConfig config;
        EXPECT_EQ(Parse(args, &options, &config), ParseResult::Error) << args[0];
    }
}

TEST(LaunchOptions, HelpListsEveryOption) {
    LaunchOptions options;
    OBSysConfig config;
    EXPECT_EQ(Parse({"--help"}, &options, &config), ParseResult::ShowHelp);
    for (const char* option : {"--headless", "--frames", "--fixed-dt", "--input", "--screenshot", "--start", "--seed",
                               "--server", "--help"}) {
        EXPECT_NE(std::string(UsageText()).find(option), std::string::npos) << option;
    }
}
