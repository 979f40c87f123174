// Match message texts: every parser against a table of known lines, and every
// sender against the exact datagram it puts on the wire.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "net/messages.h"
#include "net/net_client.h"
#include "net_test_support.h"

namespace {

// One entry per parser that Parse can run.
enum class Kind { Position, Seed, MissileSpawn, Terrain, TurnChange, Chat, PlayerName, Cheat, Plane, SupplySpawn };

// Iterated by AtMostOneParserAcceptsALine to offer each line to every parser.
constexpr Kind allKinds[] = {Kind::Position,   Kind::Seed, Kind::MissileSpawn, Kind::Terrain, Kind::TurnChange,
                             Kind::Chat,       Kind::PlayerName, Kind::Cheat,  Kind::Plane,   Kind::SupplySpawn};

// Runs one parser and flattens its outputs: numbers (bools as 0/1) and the text field.
bool Parse(Kind kind, const std::string& line, std::vector<double>* numbers, std::string* text) {
    // Zeroed so that the outputs of a failed parse read as 0; KnownLines compares numbers only
    // when the parse succeeded.
    float f[6] = {};
    bool b[3] = {};
    int32_t i = 0;
    uint32_t u = 0;
    bool ok = false;
    switch (kind) {
    case Kind::Position:
        // Bools are widened to 0 or 1 so that every parser's outputs fit in one vector of doubles.
        ok = ParsePosition(line, &f[0], &f[1], &f[2], &b[0]);
        *numbers = {f[0], f[1], f[2], double(b[0])};
        break;
    case Kind::Seed:
        ok = ParseSeed(line, &u);
        *numbers = {double(u)};
        break;
    case Kind::MissileSpawn:
        ok = ParseMissileSpawn(line, &f[0], &f[1], &f[2], &f[3], &i);
        *numbers = {f[0], f[1], f[2], f[3], double(i)};
        break;
    case Kind::Terrain:
        ok = ParseTerrain(line, &f[0], &f[1], &f[2], &f[3], &f[4], &f[5]);
        *numbers = {f[0], f[1], f[2], f[3], f[4], f[5]};
        break;
    case Kind::TurnChange:
        ok = ParseTurnChange(line, &i, &f[0], &f[1]);
        *numbers = {double(i), f[0], f[1]};
        break;
    case Kind::Chat:
        // Chat and PlayerName fill only the text, so their accepted cases expect an empty number
        // list.
        ok = ParseChat(line, text);
        break;
    case Kind::PlayerName:
        ok = ParsePlayerName(line, text);
        break;
    case Kind::Cheat:
        ok = ParseCheat(line, text, &i, &f[0]);
        *numbers = {double(i), f[0]};
        break;
    case Kind::Plane:
        ok = ParsePlane(line, &f[0], &f[1], &f[2], &b[0], &b[1], &b[2]);
        *numbers = {f[0], f[1], f[2], double(b[0]), double(b[1]), double(b[2])};
        break;
    case Kind::SupplySpawn:
        ok = ParseSupplySpawn(line, &f[0], &f[1], &i);
        *numbers = {f[0], f[1], double(i)};
        break;
    }
    return ok;
}

struct ParseCase {
    Kind kind;
    const char* line;
    bool ok;
    std::vector<double> numbers;  // expected outputs when ok
    const char* text;             // expected text output when ok (chat, name, cheat word)
};

// Accepted lines show that leading and repeated whitespace, signs, exponents and trailing words
// are allowed, and that any nonzero integer flag reads as true. Rejected lines cover missing
// fields, lower-case keywords, nan, inf, a value beyond float range (1e39), a seed of 2^32 and
// player indices outside 0 and 1.
const std::vector<ParseCase> parseCases = {
    // POS
    {Kind::Position, "POS 100.000000 400.000000 0.000000 1", true, {100, 400, 0, 1}, ""},
    {Kind::Position, "POS 1 2 3 0 junk", true, {1, 2, 3, 0}, ""},
    {Kind::Position, "POS -1.5e2 +2   3\t7", true, {-150, 2, 3, 1}, ""},
    {Kind::Position, "POS 1 2 3", false, {}, ""},
    {Kind::Position, "POS ", false, {}, ""},
    {Kind::Position, "pos 1 2 3 0", false, {}, ""},
    {Kind::Position, "POS nan 2 3 0", false, {}, ""},
    {Kind::Position, "POS 1 inf 3 0", false, {}, ""},
    {Kind::Position, "POS 1 2 -infinity 0", false, {}, ""},
    {Kind::Position, "POS 1e39 2 3 0", false, {}, ""},
    {Kind::Position, "POS 1 2 3 x", false, {}, ""},
    // SEED: unsigned 32 bits
    {Kind::Seed, "SEED 3735928559", true, {3735928559.0}, ""},
    {Kind::Seed, "SEED 0", true, {0}, ""},
    {Kind::Seed, "SEED 4294967296", false, {}, ""},
    {Kind::Seed, "SEED ", false, {}, ""},
    {Kind::Seed, "SEED abc", false, {}, ""},
    // MISSILE_SPAWN: the character after the keyword is skipped unchecked
    {Kind::MissileSpawn, "MISSILE_SPAWN 120.000000 600.000000 0.000000 -500.000000 4", true, {120, 600, 0, -500, 4},
     ""},
    {Kind::MissileSpawn, "MISSILE_SPAWNX1 2 3 4 5", true, {1, 2, 3, 4, 5}, ""},
    {Kind::MissileSpawn, "MISSILE_SPAWN", false, {}, ""},
    {Kind::MissileSpawn, "MISSILE_SPAWN 1 2 3 4", false, {}, ""},
    {Kind::MissileSpawn, "MISSILE_SPAWN 1 2 nan 4 5", false, {}, ""},
    {Kind::MissileSpawn, "MISSILE_SPAWN 1 2 3 4 99999999999", false, {}, ""},
    // TERRAIN: all six numbers required
    {Kind::Terrain, "TERRAIN 12.000000 -80.000000 40.000000 80.000000 100.000000 60.000000", true,
     {12, -80, 40, 80, 100, 60}, ""},
    {Kind::Terrain, "TERRAIN_1 2 3 4 5 6", true, {1, 2, 3, 4, 5, 6}, ""},
    {Kind::Terrain, "TERRAIN 1 2 3", false, {}, ""},
    {Kind::Terrain, "TERRAIN 1 2 3 4 5 inf", false, {}, ""},
    {Kind::Terrain, "TERRAIN", false, {}, ""},
    // TURN_CHANGE: the player index is 0 or 1
    {Kind::TurnChange, "TURN_CHANGE 0 100.000000 20.000000", true, {0, 100, 20}, ""},
    {Kind::TurnChange, "TURN_CHANGE 1 -5.5 0", true, {1, -5.5, 0}, ""},
    {Kind::TurnChange, "TURN_CHANGE 2 100 20", false, {}, ""},
    {Kind::TurnChange, "TURN_CHANGE -1 100 20", false, {}, ""},
    {Kind::TurnChange, "TURN_CHANGE 1 nan 20", false, {}, ""},
    {Kind::TurnChange, "TURN_CHANGE 1 100", false, {}, ""},
    // CHAT and PLAYER_NAME: text to the end, spaces included
    {Kind::Chat, "CHAT good shot", true, {}, "good shot"},
    {Kind::Chat, "CHAT READY", true, {}, "READY"},
    {Kind::Chat, "CHAT ", false, {}, ""},
    {Kind::Chat, "CHATTY x", false, {}, ""},
    {Kind::PlayerName, "PLAYER_NAME Red Baron", true, {}, "Red Baron"},
    {Kind::PlayerName, "PLAYER_NAME ", false, {}, ""},
    // CHEAT_: the whole first word, a player index 0 or 1 and a finite value
    {Kind::Cheat, "CHEAT_BIGBANG 0 120.000000", true, {0, 120}, "CHEAT_BIGBANG"},
    {Kind::Cheat, "CHEAT_HEAL 1 55.5", true, {1, 55.5}, "CHEAT_HEAL"},
    {Kind::Cheat, "CHEAT_HEAL 2 50", false, {}, ""},
    {Kind::Cheat, "CHEAT_FUEL -1 50", false, {}, ""},
    {Kind::Cheat, "CHEAT_FUEL 0", false, {}, ""},
    {Kind::Cheat, "CHEAT_HEAL 0 nan", false, {}, ""},
    {Kind::Cheat, "CHEAT_", false, {}, ""},
    // PLANE
    {Kind::Plane, "PLANE -640.000000 300.000000 150.000000 0 1 1", true, {-640, 300, 150, 0, 1, 1}, ""},
    {Kind::Plane, "PLANE 1 2 3 1 0", false, {}, ""},
    {Kind::Plane, "PLANE inf 2 3 1 0 0", false, {}, ""},
    // SUPPLY_SPAWN
    {Kind::SupplySpawn, "SUPPLY_SPAWN 20.000000 290.000000 3", true, {20, 290, 3}, ""},
    {Kind::SupplySpawn, "SUPPLY_SPAWN 20 290", false, {}, ""},
    {Kind::SupplySpawn, "SUPPLY_SPAWN -nan 290 2", false, {}, ""},
};

TEST(MessageParsers, KnownLines) {
    for (const ParseCase& c : parseCases) {
        SCOPED_TRACE(c.line);
        std::vector<double> numbers;
        std::string text;
        // The assert ends the test at the first line whose acceptance differs, before its fields
        // are compared.
        ASSERT_EQ(Parse(c.kind, c.line, &numbers, &text), c.ok);
        if (c.ok) {
            ASSERT_EQ(numbers.size(), c.numbers.size());
            for (size_t i = 0; i < numbers.size(); ++i) {
                // Both sides are narrowed to float, so the seed 3735928559, which is above 2^24,
                // is compared only to float precision here.
                EXPECT_FLOAT_EQ(float(numbers[i]), float(c.numbers[i])) << "field " << i;
            }
            EXPECT_EQ(text, c.text);
        }
    }
}

// Every output starts at 7, so any write made before a parse failed would show up.
TEST(MessageParsers, FailureLeavesOutputsUntouched) {
    float x = 7, y = 7, angle = 7;
    bool left = true;
    EXPECT_FALSE(ParsePosition("POS 1 2 3", &x, &y, &angle, &left));
    EXPECT_EQ(x, 7);
    EXPECT_EQ(y, 7);
    EXPECT_EQ(angle, 7);
    EXPECT_TRUE(left);
    int32_t player = 7;
    float h0 = 7, h1 = 7;
    // Player 5 is out of range; neither the player nor the first height may be written even though
    // the numbers after it are valid.
    EXPECT_FALSE(ParseTurnChange("TURN_CHANGE 5 1 1", &player, &h0, &h1));
    EXPECT_EQ(player, 7);
    EXPECT_EQ(h0, 7);
}

// The prefixes differ, so every well-formed line is accepted by exactly one parser.
TEST(MessageParsers, AtMostOneParserAcceptsALine) {
    // Only accepted lines are offered to the other parsers, and each must be taken by its own
    // parser and by no other.
    for (const ParseCase& c : parseCases) {
        if (!c.ok) {
            continue;
        }
        SCOPED_TRACE(c.line);
        int accepted = 0;
        for (Kind kind : allKinds) {
            std::vector<double> numbers;
            std::string text;
            accepted += Parse(kind, c.line, &numbers, &text) ? 1 : 0;
        }
        EXPECT_EQ(accepted, 1);
        // No table line may be mistaken for the bare keywords WIN or SUPPLY_COLLECTED either.
        EXPECT_FALSE(IsWin(c.line));
        EXPECT_FALSE(IsSupplyCollected(c.line));
    }
}

TEST(MessageParsers, ExactKeywords) {
    EXPECT_TRUE(IsWin("WIN"));
    EXPECT_TRUE(IsSupplyCollected("SUPPLY_COLLECTED"));
    // A trailing space, a longer word, lower case, the keyword inside a chat line and a truncated
    // keyword are all rejected.
    for (const char* line : {"WIN ", "WINNER", "win", "CHAT WIN", "SUPPLY_COLLECTED ", "SUPPLY_COLLECTE"}) {
        SCOPED_TRACE(line);
        EXPECT_FALSE(IsWin(line));
        EXPECT_FALSE(IsSupplyCollected(line));
    }
}

// ------------------------------------------------------------------ senders --

using MessageSenders = NetClientFixture;

struct SendCase {
    std::function<void()> send;
    std::string expected;  // the exact datagram
};

// The cases run in order on one fixture client, so reliable messages take ACK_ID numbers 0 to 7 in
// sequence; POS, PLANE and SUPPLY_SPAWN carry no ACK_ID.
TEST_F(MessageSenders, ExactDatagrams) {
    const std::vector<SendCase> cases = {
        {[] { SendPosition(100, 400, 0, true); }, "POS 100.000000 400.000000 0.000000 1"},
        {[] { SendPosition(-0.25f, 0.5f, -1.0f, false); }, "POS -0.250000 0.500000 -1.000000 0"},
        {[] { SendMissileSpawn(120, 600, 0, -500, 4); },
         "MISSILE_SPAWN 120.000000 600.000000 0.000000 -500.000000 4 ACK_ID:SPAWN_0"},
        {[] { SendTerrain(12, -80, 40, 80, 100, 60); },
         "TERRAIN 12.000000 -80.000000 40.000000 80.000000 100.000000 60.000000 ACK_ID:TERRAIN_1"},
        {[] { SendTurnChange(0, 100, 20); }, "TURN_CHANGE 0 100.000000 20.000000 ACK_ID:TURN_2"},
        {[] { SendPlayerName("RedBaron"); }, "PLAYER_NAME RedBaron ACK_ID:NAME_3"},
        {[] { SendCheat("CHEAT_BIGBANG", 0, 120); }, "CHEAT_BIGBANG 0 120.000000 ACK_ID:CHEAT_4"},
        {[] { SendCheat("CHEAT_HEAL", 1, 87.5f); }, "CHEAT_HEAL 1 87.500000 ACK_ID:CHEAT_5"},
        {[] { SendPlane(-640, 300, 150, false, true, true); }, "PLANE -640.000000 300.000000 150.000000 0 1 1"},
        {[] { SendSupplySpawn(20, 290, 3); }, "SUPPLY_SPAWN 20.000000 290.000000 3"},
        {[] { SendSyncCheck(2, 4000000000u, 100, 33.5f); },
         "SYNC_CHECK 2 4000000000 100.000000 33.500000 ACK_ID:SYNC_6"},
        {[] { SendSyncRowsRequest(2); }, "SYNC_ROWS_REQUEST 2 ACK_ID:SYNC_7"},
    };
    for (const SendCase& c : cases) {
        SCOPED_TRACE(c.expected);
        c.send();
        // Each case expects ClientSent to return exactly its one datagram, so nothing from an
        // earlier case may appear.
        EXPECT_EQ(ClientSent(), std::vector<std::string>{c.expected});
    }
    // The reliable ones are remembered for repeating, in order.
    std::lock_guard<std::mutex> lock(netClient->pendingLock);
    // Eight of the twelve cases carry an ACK_ID, and each is kept in the pending list in the order
    // it was sent.
    ASSERT_EQ(netClient->pendingReliable.size(), 8u);
    EXPECT_EQ(netClient->pendingReliable[0].ackId, "SPAWN_0");
    // The stored wire text includes the ACK_ID suffix, exactly as it was first sent.
    EXPECT_EQ(netClient->pendingReliable[2].wireText, "TURN_CHANGE 0 100.000000 20.000000 ACK_ID:TURN_2");
    EXPECT_EQ(netClient->pendingReliable[3].ackId, "NAME_3");
}

// The landscape travels row by row, four cells a hex digit, and reads back
// to the same cells; a short or broken row is refused whole.
TEST_F(MessageSenders, LandscapeRowsRoundTrip) {
    std::vector<uint8_t> cells(static_cast<size_t>(SyncRowsPerMessage) * 200);
    for (size_t i = 0; i < cells.size(); ++i) {
        // An irregular pattern, so that a shifted or reversed bit order would show up as a wrong
        // cell.
        cells[i] = static_cast<uint8_t>((i * 7 + i / 3) % 5 == 0);
    }
    // The arguments are the shot number 9, a row width of 200, the first row 0 and the row count.
    SendSyncRows(9, cells.data(), 200, 0, SyncRowsPerMessage);
    const std::vector<std::string> sent = ClientSent();
    ASSERT_EQ(sent.size(), 1u);
    // The ACK_ID suffix is cut off before parsing, as a receiver would do.
    const std::string line = sent[0].substr(0, sent[0].find(" ACK_ID:"));
    EXPECT_EQ(line.rfind("SYNC_ROWS 9 0 14 ", 0), 0u);
    // The whole datagram, with its 2800 cells packed into 700 hex digits, must fit within the
    // receive buffer.
    EXPECT_LT(sent[0].size(), ReceiveBufferSize);

    uint32_t shot = 0;
    int32_t first = -1, count = 0;
    const char* hex = nullptr;
    ASSERT_TRUE(ParseSyncRows(line, &shot, &first, &count, &hex));
    EXPECT_EQ(shot, 9u);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(count, SyncRowsPerMessage);
    for (size_t i = 0; i < cells.size(); ++i) {
        const char c = hex[i / 4];
        const int digit = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : c - 'a' + 10;
        // Cell i sits in hex digit i / 4, most significant bit first, so cell 0 is bit 3 of the
        // first digit and cell 5 is bit 2 of the second; letters are lower case.
        ASSERT_EQ((digit >> (3 - i % 4)) & 1, cells[i]) << "cell " << i;
    }
    // Offset 17 is the length of "SYNC_ROWS 9 0 14 ", so rows holds only the hex digits.
    const std::string rows = line.substr(17);
    // The rejected lines are one digit short, a final digit that is not hex, a count of 15 with
    // only 14 rows of digits, and a negative first row.
    for (const std::string& bad : {line.substr(0, line.size() - 1), line.substr(0, line.size() - 1) + "g",
                                   "SYNC_ROWS 9 0 15 " + rows, "SYNC_ROWS 9 -1 14 " + rows}) {
        EXPECT_FALSE(ParseSyncRows(bad, &shot, &first, &count, &hex)) << bad.substr(0, 30);
    }
}

// Only the missile spawn and the turn change print a console line; the turn change line also names
// the player.
TEST_F(MessageSenders, ConsoleLinesOfShotAndTurn) {
    testing::internal::CaptureStdout();
    SendMissileSpawn(1, 2, 3, 4, 1);
    SendTurnChange(1, 50, 60);
    const std::string output = testing::internal::GetCapturedStdout();
    EXPECT_EQ(output, "[Network] Sent MISSILE_SPAWN\n[Network] Sent TURN_CHANGE: player 1\n");
}

// Every sender's text reads back to the values it was given (six decimals kept).
TEST_F(MessageSenders, RoundTrip) {
    SendPosition(-123.456789f, 0.000001f, -0.7853982f, true);
    SendMissileSpawn(-799.5f, 449.25f, -1234.5f, 0.125f, 5);
    SendPlane(800, -1, 0.5f, true, false, true);
    const std::vector<std::string> sent = ClientSent();
    ASSERT_EQ(sent.size(), 3u);

    float x = 0, y = 0, angle = 0;
    bool left = false;
    ASSERT_TRUE(ParsePosition(sent[0], &x, &y, &angle, &left));
    // -123.456789f is stored as about -123.4567871, so "%f" writes -123.456787.
    EXPECT_FLOAT_EQ(x, -123.456787f);  // "%f" keeps six decimals of the widened float
    EXPECT_FLOAT_EQ(y, 0.000001f);
    EXPECT_NEAR(angle, -0.785398f, 1e-6);
    EXPECT_TRUE(left);

    std::string body;
    // The missile spawn is reliable, so its ACK_ID suffix has to be stripped by AcceptReliableLine
    // before the body is parsed.
    ASSERT_TRUE(AcceptReliableLine(sent[1], &body));
    float vx = 0, vy = 0;
    int32_t type = 0;
    ASSERT_TRUE(ParseMissileSpawn(body, &x, &y, &vx, &vy, &type));
    EXPECT_EQ(x, -799.5f);
    EXPECT_EQ(y, 449.25f);
    EXPECT_EQ(vx, -1234.5f);
    EXPECT_EQ(vy, 0.125f);
    EXPECT_EQ(type, 5);

    float speed = 0;
    bool movesLeft = false, active = true, pass = false;
    ASSERT_TRUE(ParsePlane(sent[2], &x, &y, &speed, &movesLeft, &active, &pass));
    EXPECT_EQ(x, 800.0f);
    EXPECT_EQ(y, -1.0f);
    EXPECT_EQ(speed, 0.5f);
    EXPECT_TRUE(movesLeft);
    EXPECT_FALSE(active);
    EXPECT_TRUE(pass);
}

TEST_F(MessageSenders, SeedOnlyFromAHostOncePerMatch) {
    // A seed stored as a negative 32-bit value goes out as its unsigned equivalent.
    const uint32_t seed = static_cast<uint32_t>(int32_t{-559038737});

    // The fixture client starts as a joiner, so nothing is sent.
    SendSeed(seed);  // a joiner never sends the seed
    EXPECT_TRUE(ClientSent().empty());

    netClient->isHost = true;
    netClient->seedAcked = true;
    SendSeed(seed);  // nor a host whose seed is already confirmed
    EXPECT_TRUE(ClientSent().empty());

    netClient->seedAcked = false;
    SendSeed(seed);
    // The repeated call sends nothing, because seedSent has been set by the first.
    SendSeed(seed);
    const std::vector<std::string> sent = ClientSent();
    ASSERT_EQ(sent, std::vector<std::string>{"SEED 3735928559 ACK_ID:SEED_0"});
    EXPECT_TRUE(netClient->seedSent);

    std::string body;
    uint32_t parsed = 0;
    ASSERT_TRUE(AcceptReliableLine(sent[0], &body));
    ASSERT_TRUE(ParseSeed(body, &parsed));
    EXPECT_EQ(parsed, seed);

    // Accepting the seed above queued "ACK SEED_0", which appears in the next ClientSent;
    // ResetMatchState permits a new seed, but the identifier counter continues at 1.
    ResetMatchState();  // the next match sends its seed again
    SendSeed(7);
    EXPECT_EQ(ClientSent(), (std::vector<std::string>{"ACK SEED_0", "SEED 7 ACK_ID:SEED_1"}));
}

// One counter numbers every reliable message of any kind.
TEST_F(MessageSenders, IdentifiersShareOneCounter) {
    // Each kind keeps its own prefix but takes its number from the one shared counter, in send
    // order.
    netClient->isHost = true;
    SendSeed(1);
    SendTurnChange(1, 1, 1);
    SendMissileSpawn(0, 0, 0, 0, 1);
    SendTerrain(0, 0, 40, 80, 100, 100);
    std::lock_guard<std::mutex> lock(netClient->pendingLock);
    std::vector<std::string> ids;
    for (const PendingReliable& entry : netClient->pendingReliable) {
        ids.push_back(entry.ackId);
    }
    EXPECT_EQ(ids, (std::vector<std::string>{"SEED_0", "TURN_1", "SPAWN_2", "TERRAIN_3"}));
}

}  // namespace
