/*
 * Checks the launch-option parser: a headless run using every value option, values it must reject,
 * help text naming each option, the --start names agreeing across help and error, and the computer
 * levels. Tests mostly go through Parse, which prepends a program name so options start at index
 * one as in a real argv; tests that inspect the error message call ParseLaunchOptions directly.
 */
#include <gtest/gtest.h>

#include <vector>

#include "app/opponent.h"
#include "app/options.h"
#include "app/state_manager.h"

namespace {

// Takes the list by value, so adding the program name leaves the caller's list alone; the error
// text is dropped here.
ParseResult Parse(std::vector<const char*> args, LaunchOptions* options, OBSysConfig* config) {
    args.insert(args.begin(), "kraterra");
    std::string error;
    return ParseLaunchOptions(static_cast<int>(args.size()), args.data(), options, config, &error);
}

}  // namespace

TEST(LaunchOptions, HeadlessTestRun) {
    LaunchOptions options;
    OBSysConfig config;
    // The screenshot value is split at its first colon only, so "5:a:b.png" gives frame 5 and path
    // "a:b.png". The seed 4294967295 is the largest unsigned 32-bit value.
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
    // Each list on its own must give Error: a missing value, trailing junk such as "12x", a zero
    // or nan frame time, a seed one past 4294967295, an unknown state or option, or a level in the
    // wrong case.
    const std::vector<std::vector<const char*>> bad = {
        {"--frames"},          {"--frames", "-1"},       {"--frames", "12x"},      {"--fixed-dt", "0"},
        {"--fixed-dt", "nan"}, {"--screenshot", "100"},  {"--screenshot", "x:a"},  {"--start", "lobby"},
        {"--seed", "-5"},      {"--seed", "4294967296"}, {"--server", ""},         {"--bogus"},
        {"--cpu"},             {"--cpu", "medium"},      {"--cpu", "HARD"},        {"--cpu1", "player"},
        // The next option is not taken as the missing value.
        {"--input", "--headless"}, {"--server", "--headless"}, {"--screenshot", "--frames", "5"},
    };
    // Fresh options and config for each case, so one case's values cannot carry into the next.
    for (const auto& args : bad) {
        LaunchOptions options;
        OBSysConfig config;
        // args[0] is the first option here, because Parse adds the program name to its own copy.
        EXPECT_EQ(Parse(args, &options, &config), ParseResult::Error) << args[0];
    }
}

TEST(LaunchOptions, HelpListsEveryOption) {
    LaunchOptions options;
    OBSysConfig config;
    EXPECT_EQ(Parse({"--help"}, &options, &config), ParseResult::ShowHelp);
    for (const char* option : {"--headless", "--frames", "--fixed-dt", "--input", "--screenshot", "--start", "--seed",
                               "--server", "--cpu", "--cpu1", "--help"}) {
        EXPECT_NE(std::string(UsageText()).find(option), std::string::npos) << option;
    }
}

// Every state --start accepts is named by --help and by the error.
TEST(LaunchOptions, StartStatesAgreeWithHelpAndError) {
    struct Case {
        const char* name;
        int32_t state;
    };
    const Case cases[] = {
        {"menu", MainMenu}, {"battle", Battle}, {"tutorial", Tutorial}, {"settings", Settings}, {"credits", Credits},
    };
    // The program name is written out here because ParseLaunchOptions is called directly to keep
    // the error text.
    std::vector<const char*> args = {"kraterra", "--start", "lobby"};
    LaunchOptions options;
    OBSysConfig config;
    std::string error;
    ASSERT_EQ(ParseLaunchOptions(3, args.data(), &options, &config, &error), ParseResult::Error);
    const std::string help = UsageText();
    // startHelp is the help from "--start" to the end of that line, so a name found only elsewhere
    // in the help does not count.
    const size_t startLine = help.find("--start");
    const std::string startHelp = help.substr(startLine, help.find('\n', startLine) - startLine);
    for (const Case& c : cases) {
        EXPECT_EQ(Parse({"--start", c.name}, &options, &config), ParseResult::Run) << c.name;
        EXPECT_EQ(options.startState, c.state) << c.name;
        EXPECT_NE(startHelp.find(c.name), std::string::npos) << c.name << " missing from: " << startHelp;
        // The single error from rejecting "lobby" must list every state that --start accepts.
        EXPECT_NE(error.find(c.name), std::string::npos) << c.name << " missing from: " << error;
    }
}

// --cpu names player 2's level, --cpu1 player 1's; without them both tanks
// are people and the menu's remembered choice is left to decide player 2.
TEST(LaunchOptions, ComputerLevels) {
    struct Case {
        std::vector<const char*> args;
        bool cpuGiven;
        int32_t cpu;
        int32_t cpu1;
    };
    // cpuGiven is true only when --cpu appears; --cpu1 alone leaves it false, so player 2 still
    // comes from the remembered choice.
    const Case cases[] = {
        {{}, false, CpuNone, CpuNone},
        {{"--cpu", "easy"}, true, CpuEasy, CpuNone},
        {{"--cpu", "normal"}, true, CpuNormal, CpuNone},
        {{"--cpu", "hard", "--cpu1", "easy"}, true, CpuHard, CpuEasy},
        {{"--cpu1", "normal"}, false, CpuNone, CpuNormal},
    };
    for (const Case& c : cases) {
        LaunchOptions options;
        OBSysConfig config;
        ASSERT_EQ(Parse(c.args, &options, &config), ParseResult::Run);
        EXPECT_EQ(options.cpuGiven, c.cpuGiven);
        EXPECT_EQ(options.cpuLevel, c.cpu);
        EXPECT_EQ(options.cpu1Level, c.cpu1);
    }
    std::vector<const char*> args = {"kraterra", "--cpu", "medium"};
    LaunchOptions options;
    OBSysConfig config;
    std::string error;
    ASSERT_EQ(ParseLaunchOptions(3, args.data(), &options, &config, &error), ParseResult::Error);
    // The exact wording of the --cpu error is checked, including the order of the level names.
    EXPECT_EQ(error, "--cpu needs one of: easy, normal, hard");
}
