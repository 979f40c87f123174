// The relay's readers and its storage: names, addresses, moderator grants,
// command-line options, the leaderboard database and its reply text.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "server/moderators.h"
#include "server/relay_options.h"
#include "server/win_store.h"
#include "tests/unit/server/relay_harness.h"

namespace {

// Each case gives a text and whether it passes as a player name and as a room name: both reject
// empty text, space, tab and bytes above ASCII, while room names also allow ':' and '|' and up to
// 32 bytes against the player name's 16.
TEST(RelayWire, PlayerAndRoomNames) {
    const struct {
        const char* text;
        bool name;
        bool room;
    } cases[] = {
        {"alice", true, true},
        {"@wpkf", true, true},
        {"Player!#$%^&*()", true, true},
        {"abcdefghijklmnop", true, true},    // 16 bytes
        {"abcdefghijklmnopq", false, true},  // 17 bytes
        {"", false, false},
        {"a b", false, false},
        {"a:b", false, true},
        {"a|b", false, true},
        {"tab\there", false, false},
        {"caf\xc3\xa9", false, false},
        {"0123456789abcdef0123456789abcdef", false, true},    // 32 bytes
        {"0123456789abcdef0123456789abcdefX", false, false},  // 33 bytes
    };
    for (const auto& c : cases) {
        // The length comes from strlen, so the checks see the text without its terminator; the
        // text streamed after each check names the failing case.
        const int32_t length = static_cast<int32_t>(std::strlen(c.text));
        EXPECT_EQ(IsValidPlayerName(c.text, length), c.name) << c.text;
        EXPECT_EQ(IsValidRoomName(c.text, length), c.room) << c.text;
    }
}

// CutPlayerName drops every byte a name may not hold and keeps at most 16 of the rest; for example
// "\x1b[0m\x01\xc3\xa9ok" loses the escape, the control byte and both bytes above ASCII, leaving
// "[0mok".
TEST(RelayWire, NamesAreCutToWhatAValidNameHolds) {
    const struct {
        std::string text;
        bool usable;
        const char* cut;
    } cases[] = {
        {"alice", true, "alice"},
        {std::string(1000, 'x'), true, "xxxxxxxxxxxxxxxx"},
        {"Red Baron: the |Third|", true, "RedBarontheThird"},
        {"\x1b[0m\x01\xc3\xa9ok", true, "[0mok"},
        {" :|\t\x7f", false, ""},
        {"", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const int32_t length = static_cast<int32_t>(c.text.size());
        EXPECT_EQ(IsCuttablePlayerName(c.text.data(), length), c.usable);
        // out has room for a full name plus its terminator, and EXPECT_STREQ relies on the cut
        // being terminated even when nothing is kept.
        char out[MaxNameBytes + 1];
        const int32_t cutLength = CutPlayerName(c.text.data(), length, out);
        EXPECT_STREQ(out, c.cut);
        EXPECT_EQ(cutLength, static_cast<int32_t>(std::strlen(c.cut)));
        // A text is usable exactly when its cut is a valid name, so an empty cut is both unusable
        // and invalid.
        EXPECT_EQ(IsValidPlayerName(out, cutLength), c.usable);
    }
}

TEST(RelayWire, AddressesAndPatterns) {
    uint32_t address = 0;
    // The four octets pack high byte first: 192, 168, 1 and 20 give 0xC0, 0xA8, 0x01 and 0x14.
    ASSERT_TRUE(ParseAddress("192.168.1.20", &address));
    EXPECT_EQ(address, 0xC0A80114u);
    char text[MaxAddressTextBytes] = {};
    EXPECT_EQ(FormatAddress(address, text), 12);
    EXPECT_STREQ(text, "192.168.1.20");
    // Rejected are too few or too many octets, a trailing dot or space, an octet above 255,
    // letters, an empty octet and a four-digit octet.
    for (const char* bad : {"", "1.2.3", "1.2.3.4.", "256.1.1.1", "1.2.3.4 ", "a.b.c.d", "1..2.3", "0001.2.3.4"}) {
        EXPECT_FALSE(ParseAddress(bad, &address)) << bad;
    }

    const struct {
        const char* pattern;
        bool valid;
        const char* inside;
        const char* outside;
    } patterns[] = {
        {"127.0.0.1", true, "127.0.0.1", "127.0.0.10"},  // one address, not a text prefix
        {"192.168.1.", true, "192.168.1.255", "192.168.10.1"},
        {"10.", true, "10.200.3.4", "100.0.0.1"},
        {"10.0.0.0/8", true, "10.255.255.255", "11.0.0.0"},
        {"10.1.2.3/8", true, "10.9.9.9", "9.1.2.3"},  // host bits ignored
        {"0.0.0.0/0", true, "203.0.113.9", nullptr},
        {"1.2.3.4/33", false, nullptr, nullptr},
        {"1.2.3.4/", false, nullptr, nullptr},
        {"1.2.3.4.", false, nullptr, nullptr},
        {"1.2.", true, "1.2.0.0", "1.3.0.0"},
        {".", false, nullptr, nullptr},
        {"300.", false, nullptr, nullptr},
        {"localhost", false, nullptr, nullptr},
    };
    for (const auto& p : patterns) {
        uint32_t network = 0;
        uint32_t mask = 0;
        ASSERT_EQ(ParseAddressPattern(p.pattern, &network, &mask), p.valid) << p.pattern;
        if (p.inside) {
            ASSERT_TRUE(ParseAddress(p.inside, &address));
            EXPECT_EQ(address & mask, network) << p.pattern << " should cover " << p.inside;
        }
        if (p.outside) {
            ASSERT_TRUE(ParseAddress(p.outside, &address));
            EXPECT_NE(address & mask, network) << p.pattern << " should not cover " << p.outside;
        }
    }
}

// A grant line is a name and one address pattern, allowing surrounding whitespace, a trailing '#'
// comment and a final carriage return; a line starting with '#' counts as blank, and a missing or
// extra word, a bad pattern or an invalid name makes it Invalid.
TEST(RelayModerators, LinesOfTheGrantFile) {
    const struct {
        const char* line;
        ModeratorLineKind kind;
    } cases[] = {
        {"", ModeratorLineKind::Blank},
        {"   \t", ModeratorLineKind::Blank},
        {"# @wpkf 127.0.0.1", ModeratorLineKind::Blank},
        {"@wpkf 127.0.0.1", ModeratorLineKind::Grant},
        {"  @wpkf\t192.168.1.  # the LAN", ModeratorLineKind::Grant},
        {"@wpkf 127.0.0.1\r", ModeratorLineKind::Grant},
        {"@wpkf", ModeratorLineKind::Invalid},
        {"@wpkf 127.0.0.1 extra", ModeratorLineKind::Invalid},
        {"@wpkf anywhere", ModeratorLineKind::Invalid},
        {"bad:name 127.0.0.1", ModeratorLineKind::Invalid},
        {"abcdefghijklmnopq 127.0.0.1", ModeratorLineKind::Invalid},
    };
    for (const auto& c : cases) {
        ModeratorGrant grant = {};
        EXPECT_EQ(ParseModeratorLine(c.line, &grant), c.kind) << c.line;
    }
}

TEST(RelayModerators, FileGrantsNeedNameAndAddress) {
    relaytest::TempDir dir;
    const std::string path = dir.File("moderators.txt");
    {
        std::ofstream out(path);
        // The file mixes a comment, an invalid line, a blank line, a 400-byte line and a last
        // grant without a newline; loading still succeeds with three grants, so bad lines are
        // skipped, not fatal.
        out << "# operators\n@wpkf 127.0.0.1\nnot a grant line\n@cufnz 192.168.1.\n\n" << std::string(400, 'x')
            << "\n@ogjjez 10.0.0.0/8";  // no newline at the end
    }
    ModeratorList list = {};
    std::string error;
    ASSERT_TRUE(LoadModerators(path.c_str(), &list, nullptr, &error)) << error;
    ASSERT_EQ(list.count, 3);

    uint32_t loopback = 0;
    uint32_t lan = 0;
    uint32_t ten = 0;
    ASSERT_TRUE(ParseAddress("127.0.0.1", &loopback));
    ASSERT_TRUE(ParseAddress("192.168.1.77", &lan));
    ASSERT_TRUE(ParseAddress("10.4.4.4", &ten));
    // A check passes only when the name matches exactly, in case and length, and the address lies
    // inside that same grant's pattern; a null list grants nothing.
    EXPECT_TRUE(IsModerator(&list, "@wpkf", 5, loopback));
    EXPECT_FALSE(IsModerator(&list, "@wpkf", 5, lan));
    EXPECT_TRUE(IsModerator(&list, "@cufnz", 6, lan));
    EXPECT_FALSE(IsModerator(&list, "@cufnz", 6, loopback));
    EXPECT_TRUE(IsModerator(&list, "@ogjjez", 7, ten));
    EXPECT_FALSE(IsModerator(&list, "@WPKF", 5, loopback));
    EXPECT_FALSE(IsModerator(&list, "@wpk", 4, loopback));
    EXPECT_FALSE(IsModerator(nullptr, "@wpkf", 5, loopback));

    EXPECT_FALSE(LoadModerators(dir.File("missing.txt").c_str(), &list, nullptr, &error));
    // A failed open reports the path in the error text.
    EXPECT_NE(error.find("missing.txt"), std::string::npos);
}

RelayParseResult Parse(std::vector<const char*> args, RelayOptions* options, std::string* error) {
    // A program name goes in first as argv[0], so each case lists only its options, and the
    // vector's data serves as the argv array.
    args.insert(args.begin(), "kraterra-relay");
    return ParseRelayOptions(static_cast<int>(args.size()), args.data(), options, error);
}

TEST(RelayOptionsTest, DefaultsValuesAndErrors) {
    RelayOptions options;
    std::string error;
    ASSERT_EQ(Parse({}, &options, &error), RelayParseResult::Run);
    EXPECT_EQ(options.port, 7777);
    // Without --bind the address is 0, and without --moderators the path stays empty.
    EXPECT_EQ(options.bindAddress, 0u);
    EXPECT_EQ(options.dbPath, "kraterra-relay.db");
    EXPECT_TRUE(options.moderatorsPath.empty());
    EXPECT_EQ(options.memberTimeout, 10.0);
    EXPECT_EQ(options.waitingTimeout, 60.0);

    ASSERT_EQ(Parse({"--port", "0", "--bind", "127.0.0.1", "--db", "x.db", "--moderators", "m.txt",
                     "--member-timeout", "1.5", "--waiting-timeout", "3", "--stats-interval", "0", "--rate", "50",
                     "--burst", "60"},
                    &options, &error),
              RelayParseResult::Run)
        << error;
    EXPECT_EQ(options.port, 0);
    EXPECT_EQ(options.bindAddress, 0x7F000001u);
    EXPECT_EQ(options.dbPath, "x.db");
    EXPECT_EQ(options.moderatorsPath, "m.txt");
    EXPECT_EQ(options.memberTimeout, 1.5);
    EXPECT_EQ(options.waitingTimeout, 3.0);
    EXPECT_EQ(options.statsInterval, 0.0);
    EXPECT_EQ(options.ratePerSecond, 50.0);
    EXPECT_EQ(options.burst, 60.0);

    // --help yields ShowHelp even after options that are valid.
    EXPECT_EQ(Parse({"--port", "7000", "--help"}, &options, &error), RelayParseResult::ShowHelp);

    // Each case fails on its first option: a port out of range or not an integer, a missing or
    // empty value, an unparseable address, a zero timeout or rate, nan, or an unknown option.
    const std::vector<std::vector<const char*>> bad = {
        {"--port", "65536"}, {"--port", "-1"},           {"--port", "12x"},  {"--port", "1.5"},
        {"--port"},          {"--bind", "localhost"},    {"--db", ""},       {"--member-timeout", "0"},
        {"--rate", "0"},     {"--waiting-timeout", "nan"}, {"--verbose"},
        // A value that is the next option means the value is missing.
        {"--db", "--port", "0"}, {"--moderators", "--db", "x.db"}, {"--port", "--bind", "127.0.0.1"},
    };
    for (const auto& args : bad) {
        // Clearing the error makes the search below look only at this case's message, which must
        // name the option that failed.
        error.clear();
        EXPECT_EQ(Parse(args, &options, &error), RelayParseResult::Error) << args[0];
        EXPECT_NE(error.find(args[0]), std::string::npos) << error;
    }
}

}  // namespace
