// The chat box: the five-line log, typing with the US layout, opening and
// closing, and every slash command offline and with a moderator check online.
#include <gtest/gtest.h>

#include <cctype>
#include <initializer_list>
#include <string>

#include "battle/battle_state.h"
#include "battle/missile.h"
#include "battle/tank.h"
#include "chat/chat.h"
#include "engine/engine.h"
#include "net/net_client.h"
#include "ui/scene.h"

namespace {

// Letter keys are their uppercase character codes.
constexpr int KeyA = 'A';
constexpr int KeyB = 'B';
constexpr int KeyT = 'T';

class ChatTest : public ::testing::Test {
protected:
    // Resets every global the chat commands touch, so one test's cheat or toggle cannot leak into
    // the next; a null netClient means offline.
    void SetUp() override {
        OBInputReset();
        chatLog = ChatLog{};
        chatOpen = false;
        showHitboxes = false;
        battle.blastRadius = DefaultBlastRadius;
        trajectoryDotCount = DefaultTrajectoryDotCount;
        trajectoryDotSpacing = DefaultTrajectoryDotSpacing;
        battle.currentPlayer = 0;
        battle.tanks[0] = Tank{};
        battle.tanks[1] = Tank{};
        netClient = nullptr;
    }

    // Drops the pointer before a client living on a test's stack goes away.
    void TearDown() override {
        netClient = nullptr;
        OBInputReset();
    }

    // One frame in which the given keys go down (and stay held), then one in
    // which they go up again; UpdateChat runs in the first.
    void PressTogether(std::initializer_list<int> keys) {
        for (int key : keys) {
            OBInputInjectKey(key, true);
        }
        OBInputNewFrame();
        UpdateChat();
        for (int key : keys) {
            OBInputInjectKey(key, false);
        }
        // The key-up frame keeps the next press from seeing the keys as still held, so pressing
        // the same key again counts as a new press.
        OBInputNewFrame();
    }

    void Press(int key) { PressTogether({key}); }

    // Puts the text straight into the input and sends it with Enter, without typing it key by key.
    void TypeLine(const std::string& text) {
        chatOpen = true;
        chatLog.input = text;
        Press(VK_Enter);
    }

    std::string LastLine() const {
        // Returns the newest line, or an empty string when the log is empty.
        return chatLog.count > 0 ? chatLog.lines[chatLog.count - 1].text : std::string();
    }
};

TEST_F(ChatTest, SixthLineDropsTheOldestAndEveryLineHasItsTime) {
    for (int i = 1; i <= 6; ++i) {
        AddChatLine("line " + std::to_string(i));
    }
    ASSERT_EQ(chatLog.count, ChatLineCount);
    for (int i = 0; i < ChatLineCount; ++i) {
        EXPECT_EQ(chatLog.lines[i].text, "line " + std::to_string(i + 2));
        // Each time stamp has eight characters in the form HH:MM:SS, digits with colons at
        // positions 2 and 5.
        const std::string time = chatLog.lines[i].time;
        ASSERT_EQ(time.size(), 8u) << time;
        for (size_t c = 0; c < time.size(); ++c) {
            if (c == 2 || c == 5) {
                EXPECT_EQ(time[c], ':') << time;
            } else {
                EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(time[c]))) << time;
            }
        }
    }
}

TEST_F(ChatTest, KeysPressedInOneFrameAreAllTypedInPressOrder) {
    struct Case {
        std::initializer_list<int> keys;
        const char* typed;
    };
    const Case cases[] = {
        {{KeyA, KeyB}, "ab"},
        {{KeyB, KeyA}, "ba"},               // press order, not key order
        {{VK_LeftShift, '2'}, "@"},
        {{VK_RightShift, '0'}, ")"},
        {{VK_LeftShift, KeyA}, "A"},
        {{KeyA, VK_LeftShift, KeyB}, "aB"}, // a Shift pressed after a letter does not shift it
        {{VK_Space, KeyA}, " a"},
        {{'1', KeyA}, "1a"},
        {{'7', 189}, "7-"},
        {{189}, "-"},
        {{VK_LeftShift, 189}, "_"},
        {{VK_LeftShift, 222}, "\""},
        {{220}, "\\"},
        {{VK_LeftShift, 220}, "|"},
        {{192}, "`"},
        {{VK_LeftShift, 192}, "~"},
        {{VK_LeftShift, 191}, "?"},
        {{200}, ""},                        // not on the table
        {{VK_LeftControl}, ""},
    };
    // Each case starts from an open, empty line, and chat must stay open because none of these
    // keys closes it.
    for (const Case& c : cases) {
        chatOpen = true;
        chatLog.input.clear();
        PressTogether(c.keys);
        EXPECT_EQ(chatLog.input, c.typed) << "expected '" << c.typed << "'";
        EXPECT_TRUE(chatOpen);
    }
}

TEST_F(ChatTest, TOpensTheLineAndOnlyKeysAfterItAreTyped) {
    // T opens the line in the frame it is pressed, so A, pressed before it, is dropped and only B
    // is typed; once chat is open, T types a lowercase t like any other letter.
    PressTogether({KeyA, KeyT, KeyB});
    EXPECT_TRUE(chatOpen);
    EXPECT_EQ(chatLog.input, "b");
    Press(KeyT);
    Press(KeyA);
    EXPECT_EQ(chatLog.input, "bta");
}

// Whole key strokes (down and up) within one frame, as fast typing and
// xdotool deliver them: nothing is lost, the order holds, and a Shift held
// around one letter shifts that letter only.
TEST_F(ChatTest, FastTypingWithinOneFrameKeepsEveryStrokeAndItsShift) {
    struct Stroke {
        int key;
        bool shift;
    };
    struct Case {
        const char* name;
        std::initializer_list<Stroke> strokes;
        const char* typed;
    };
    const Case cases[] = {
        {"a command", {{191, false}, {'B', false}, {'I', false}, {'G', false}, {'B', false}, {'A', false},
                       {'N', false}, {'G', false}}, "/bigbang"},
        {"a capital", {{'T', true}, {'A', false}, {'N', false}, {'K', false}}, "Tank"},
        {"the same key twice", {{'O', false}, {'O', false}, {'P', false}, {'S', true}}, "oopS"},
        {"a slip corrected", {{'X', false}, {VK_Backspace, false}, {'Y', false}}, "y"},
    };
    for (const Case& c : cases) {
        chatOpen = true;
        chatLog.input.clear();
        // Shift goes down before each stroke and up after it within the same frame, so the typed
        // result depends on the order of events, not just on the keys' final state.
        for (const Stroke& stroke : c.strokes) {
            if (stroke.shift) {
                OBInputInjectKey(VK_LeftShift, true);
            }
            OBInputInjectKey(stroke.key, true);
            OBInputInjectKey(stroke.key, false);
            if (stroke.shift) {
                OBInputInjectKey(VK_LeftShift, false);
            }
        }
        OBInputNewFrame();
        UpdateChat();
        EXPECT_EQ(chatLog.input, c.typed) << c.name;
    }
    // Enter in the same frame sends the line with every letter before it.
    chatOpen = true;
    chatLog.input.clear();
    for (int key : {int{'H'}, int{'I'}, int{VK_Enter}}) {
        OBInputInjectKey(key, true);
        OBInputInjectKey(key, false);
    }
    OBInputNewFrame();
    UpdateChat();
    EXPECT_FALSE(chatOpen);
    EXPECT_EQ(LastLine(), "You: hi");
}

TEST_F(ChatTest, InputStopsAtTheLimitAndBackspaceStillWorks) {
    chatOpen = true;
    // One character short of the limit, A fills the input exactly; B and Space are then ignored.
    chatLog.input = std::string(ChatInputLimit - 1, 'x');
    Press(KeyA);
    EXPECT_EQ(chatLog.input.size(), ChatInputLimit);
    Press(KeyB);
    Press(VK_Space);
    EXPECT_EQ(chatLog.input, std::string(ChatInputLimit - 1, 'x') + "a");
    Press(VK_Backspace);
    EXPECT_EQ(chatLog.input, std::string(ChatInputLimit - 1, 'x'));
    // Backspace and a letter in one frame: the letter replaces the last one.
    PressTogether({VK_Backspace, KeyB});
    EXPECT_EQ(chatLog.input, std::string(ChatInputLimit - 2, 'x') + "b");
    chatLog.input.clear();
    // Backspace on an empty input leaves it empty.
    Press(VK_Backspace);
    EXPECT_EQ(chatLog.input, "");
}

TEST_F(ChatTest, EnterSendsEscDiscardsAndAnEmptyLineOnlyCloses) {
    // An empty line closes chat and adds nothing to the log.
    TypeLine("");
    EXPECT_FALSE(chatOpen);
    EXPECT_EQ(chatLog.count, 0);

    chatOpen = true;
    chatLog.input = "typed but dropped";
    // Esc closes chat and clears the input without logging anything.
    Press(VK_Escape);
    EXPECT_FALSE(chatOpen);
    EXPECT_EQ(chatLog.input, "");
    EXPECT_EQ(chatLog.count, 0);

    TypeLine("good shot");
    EXPECT_FALSE(chatOpen);
    EXPECT_EQ(chatLog.input, "");
    EXPECT_EQ(LastLine(), "You: good shot");
}

TEST_F(ChatTest, ModeratorCommandsWorkOfflineWithANotice) {
    // With player 1 current, /heal and /fuel act on tank 1 only; tank 0 keeps its default 100 hp.
    battle.tanks[1].hp = 12.0f;
    battle.tanks[1].fuel = 3.0f;
    battle.currentPlayer = 1;

    TypeLine("/heal");
    EXPECT_EQ(battle.tanks[1].hp, battle.tanks[1].maxHp);
    EXPECT_EQ(LastLine(), "[CHEAT] Full health restored!");
    TypeLine("/fuel");
    EXPECT_EQ(battle.tanks[1].fuel, battle.tanks[1].maxFuel);
    EXPECT_EQ(LastLine(), "[CHEAT] Full fuel restored!");
    EXPECT_EQ(battle.tanks[0].hp, 100.0f);

    TypeLine("/bigbang");
    EXPECT_EQ(battle.blastRadius, 120.0f);
    EXPECT_EQ(LastLine(), "[CHEAT] Blast radius MAXED!");
    TypeLine("/normalbang");
    EXPECT_EQ(battle.blastRadius, 40.0f);
    EXPECT_EQ(LastLine(), "[CHEAT] Blast radius restored.");
    // The log holds only the four notices, one per command.
    EXPECT_EQ(chatLog.count, 4);  // the commands themselves are not shown
}

TEST_F(ChatTest, OpenCommandsApplyAndShowAsOwnLines) {
    battle.tanks[0].fuel = 20.0f;

    // Aim assist sets 100 dots 0.02 apart, and /-aimbot restores 3 dots 0.08 apart.
    TypeLine("/aimbot");
    EXPECT_EQ(trajectoryDotCount, 100);
    EXPECT_FLOAT_EQ(trajectoryDotSpacing, 0.02f);
    EXPECT_EQ(LastLine(), "You: /aimbot");
    TypeLine("/-aimbot");
    EXPECT_EQ(trajectoryDotCount, 3);
    EXPECT_FLOAT_EQ(trajectoryDotSpacing, 0.08f);
    EXPECT_EQ(LastLine(), "You: /-aimbot");

    // /hitbox toggles, so the second call turns hitboxes off again.
    TypeLine("/hitbox");
    EXPECT_TRUE(showHitboxes);
    TypeLine("/hitbox");
    EXPECT_FALSE(showHitboxes);
    EXPECT_EQ(LastLine(), "You: /hitbox");

    // With player 0 current, /inffuel refills tank 0 and sets its flag, while /-inffuel only
    // clears the flag.
    TypeLine("/inffuel");
    EXPECT_EQ(battle.tanks[0].fuel, battle.tanks[0].maxFuel);
    EXPECT_TRUE(battle.tanks[0].infiniteFuel);
    EXPECT_EQ(LastLine(), "You: /inffuel");
    TypeLine("/-inffuel");
    EXPECT_FALSE(battle.tanks[0].infiniteFuel);
    EXPECT_EQ(LastLine(), "You: /-inffuel");
}

TEST_F(ChatTest, NearMissesOfACommandArePlainChat) {
    battle.tanks[0].hp = 5.0f;
    // A command matches only exactly: a leading or trailing space, an argument or a change of case
    // makes the line plain chat, and nothing is applied.
    for (const char* line : {"/heal ", "/HEAL", " /heal", "/heal now", "/Bigbang"}) {
        TypeLine(line);
        EXPECT_EQ(LastLine(), std::string("You: ") + line);
    }
    EXPECT_EQ(battle.tanks[0].hp, 5.0f);
    EXPECT_EQ(battle.blastRadius, 40.0f);
}

// Online, only the relay's MODERATOR answer grants the cheats and the
// helping commands; the player's name grants nothing.
TEST_F(ChatTest, OnlineOnlyTheRelaysGrantUnlocksCheats) {
    NetClient client;  // no socket: every send is skipped
    client.inRoom = true;
    netClient = &client;

    // None of these names grants moderator rights; each gated command answers with the refusal and
    // changes nothing.
    for (const char* name : {"Player", "@wpkf", "@cufnz"}) {
        SCOPED_TRACE(name);
        client.localName = name;
        EXPECT_FALSE(IsModerator());
        battle.tanks[0].hp = 7.0f;
        battle.tanks[0].fuel = 7.0f;
        for (const char* line : {"/bigbang", "/heal", "/fuel", "/normalbang", "/aimbot", "/inffuel"}) {
            // Setting blastRadius to 55 before each line makes any change by a gated command show
            // up.
            battle.blastRadius = 55.0f;
            TypeLine(line);
            EXPECT_EQ(LastLine(), "[CHEAT] Moderators only in multiplayer.") << line;
            EXPECT_EQ(battle.blastRadius, 55.0f) << line;
        }
        EXPECT_EQ(battle.tanks[0].hp, 7.0f);
        EXPECT_EQ(battle.tanks[0].fuel, 7.0f);
        EXPECT_FALSE(battle.tanks[0].infiniteFuel);
        EXPECT_EQ(trajectoryDotCount, DefaultTrajectoryDotCount);
    }
    // The loop leaves localName set to the last name tried, which the echoed lines below carry.
    battle.blastRadius = 40.0f;

    // What only takes help back, or only shows, stays open; own lines carry the name.
    TypeLine("/hitbox");
    EXPECT_TRUE(showHitboxes);
    EXPECT_EQ(LastLine(), "@cufnz: /hitbox");
    TypeLine("/-aimbot");
    EXPECT_EQ(LastLine(), "@cufnz: /-aimbot");

    // Setting moderatorGranted on a client that is in a room is what makes IsModerator true.
    client.moderatorGranted = true;
    EXPECT_TRUE(IsModerator());
    TypeLine("/bigbang");
    EXPECT_EQ(battle.blastRadius, 120.0f);
    EXPECT_EQ(LastLine(), "[CHEAT] Blast radius MAXED!");
    TypeLine("/aimbot");
    // For a moderator online, /bigbang answers with a notice, while /aimbot uses AimAssistDotCount
    // and is echoed under the player's name.
    EXPECT_EQ(trajectoryDotCount, AimAssistDotCount);
    EXPECT_EQ(LastLine(), "@cufnz: /aimbot");

    // Out of the room the client counts as offline again.
    client.inRoom = false;
    client.moderatorGranted = false;
    EXPECT_TRUE(IsModerator());
}

TEST_F(ChatTest, QuitCommandEndsTheProgramAtOnce) {
    // The threadsafe style runs the death test in a freshly started copy of the test binary, so
    // the exit ends only that child.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The command must end the process with exit code 0; its output is not checked.
    EXPECT_EXIT(HandleChatLine("/govgfc"), ::testing::ExitedWithCode(0), "");
}

}  // namespace
