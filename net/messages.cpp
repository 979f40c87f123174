/*
 * Builds the match's text messages from values passed in by the battle, sends them, and reads them
 * back into values. Frequent updates (position, plane, supply spawn) go out plain through
 * SendFormatted. The rest go through SendReliable with an identifier from NextAckId, built first
 * in a stack buffer by Format. Every sender does nothing while netClient is null, and SendSeed
 * also reads and sets flags on the client. Each parser checks a prefix and a minimum length, reads
 * fields with a Reader, and writes its outputs only after every field has been read.
 */
#include "net/messages.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "net/net_client.h"

namespace {

// Room for the longest message: six "%f" floats of the largest magnitude
// (about 47 characters each) and the keyword.
constexpr size_t MessageBufferSize = 512;

// Flushes at once so the line shows up immediately even when stdout is buffered.
void Log(const std::string& line) {
    std::fputs(line.c_str(), stdout);
    std::fflush(stdout);
}

// Formats into a stack buffer and sends it plain: no allocation for the
// messages that go out several times a second.
template <typename... Args>
void SendFormatted(const char* format, Args... args) {
    char text[MessageBufferSize];
    // snprintf returns the length the full text would need, so a truncated message reports 512 or
    // more and the min below caps it at 511 bytes; zero or a negative error value sends nothing.
    int length = std::snprintf(text, sizeof(text), format, args...);
    if (length > 0) {
        SendPlainText(text, std::min(static_cast<size_t>(length), sizeof(text) - 1));
    }
}

template <typename... Args>
std::string Format(const char* format, Args... args) {
    char text[MessageBufferSize];
    // Same truncation rule as SendFormatted, but an encoding error or empty result gives an empty
    // string instead of sending nothing.
    int length = std::snprintf(text, sizeof(text), format, args...);
    if (length <= 0) {
        return std::string();
    }
    return std::string(text, std::min(static_cast<size_t>(length), sizeof(text) - 1));
}

// ------------------------------------------------------------- number reading --
// Whitespace-separated numbers read from a position onward: blanks are
// skipped, a number ends at the first character that cannot continue it, and
// anything after the last field is ignored.

struct Reader {
    // Points into the string passed to ReaderAt, so it is valid only while that string lives
    // unchanged; at never passes end.
    const char* at;
    const char* end;
};

// position must not exceed line.size(); every parser's minimum length in HasPrefix keeps this,
// e.g. POS needs 5 characters and starts at 4.
Reader ReaderAt(const std::string& line, size_t position) {
    return Reader{line.data() + position, line.data() + line.size()};
}

void SkipBlanks(Reader* reader) {
    // The same six characters that isspace treats as blank in the C locale.
    while (reader->at < reader->end && (*reader->at == ' ' || *reader->at == '\t' || *reader->at == '\n' ||
                                        *reader->at == '\r' || *reader->at == '\v' || *reader->at == '\f')) {
        ++reader->at;
    }
}

// A leading '+' is allowed as formatted input allows it ("+-1" is not a number).
void SkipPlus(Reader* reader) {
    // from_chars rejects a leading '+', so it is stepped over here only when another character
    // follows that is not a sign: "+5" reads 5, while "+-1" and a lone "+" are left for from_chars
    // to reject.
    if (reader->at + 1 < reader->end && reader->at[0] == '+' && reader->at[1] != '-' && reader->at[1] != '+') {
        ++reader->at;
    }
}

// Finite values only: nan and infinities never reach the simulation.
bool ReadFloat(Reader* reader, float* out) {
    SkipBlanks(reader);
    SkipPlus(reader);
    float value = 0.0f;
    // General format takes both fixed and scientific text; from_chars also accepts "inf" and
    // "nan", which is why isfinite follows, and an out-of-range value sets ec; on any failure the
    // position stays where it was.
    auto result = std::from_chars(reader->at, reader->end, value, std::chars_format::general);
    if (result.ec != std::errc() || !std::isfinite(value)) {
        return false;
    }
    reader->at = result.ptr;
    *out = value;
    return true;
}

template <typename Integer>
bool ReadInteger(Reader* reader, Integer* out) {
    SkipBlanks(reader);
    SkipPlus(reader);
    Integer value = 0;
    // A '-' fails for unsigned types, and a value that does not fit the type, e.g. 4294967296 for
    // uint32_t, sets ec and is rejected.
    auto result = std::from_chars(reader->at, reader->end, value, 10);
    if (result.ec != std::errc()) {
        return false;
    }
    reader->at = result.ptr;
    *out = value;
    return true;
}

bool ReadBool(Reader* reader, bool* out) {
    // Any integer that fits 32 bits counts, with every nonzero value true, so "2" reads as true.
    int32_t value = 0;
    if (!ReadInteger(reader, &value)) {
        return false;
    }
    *out = value != 0;
    return true;
}

// The minimum length and the exact, case-sensitive prefix every parser checks first.
bool HasPrefix(const std::string& line, const char* prefix, size_t minLength) {
    // compare treats a line shorter than the prefix as unequal, and most minimum lengths are one
    // more than the prefix, so at least one character follows it.
    return line.size() >= minLength && line.compare(0, std::strlen(prefix), prefix) == 0;
}

bool IsPlayerIndex(int32_t player) { return player == 0 || player == 1; }

}  // namespace

// ------------------------------------------------------------------ senders --

void SendPosition(float x, float y, float aimAngle, bool facingLeft) {
    // Position goes out plain: a lost copy is simply replaced by the next one.
    if (netClient == nullptr) {
        return;
    }
    SendFormatted("POS %f %f %f %d", static_cast<double>(x), static_cast<double>(y),
                  static_cast<double>(aimAngle), facingLeft ? 1 : 0);
}

void SendSeed(uint32_t seed) {
    NetClient* client = netClient;
    // A host sends its seed once: seedSent is set right after the first send, so later calls
    // return here, as they do once the peer has acknowledged it.
    if (client == nullptr || !client->isHost.load() || client->seedAcked.load() || client->seedSent) {
        return;
    }
    SendReliable(Format("SEED %u", static_cast<unsigned>(seed)), NextAckId("SEED_"));
    client->seedSent = true;
}

void SendMissileSpawn(float x, float y, float vx, float vy, int32_t type) {
    if (netClient == nullptr) {
        return;
    }
    SendReliable(Format("MISSILE_SPAWN %f %f %f %f %d", static_cast<double>(x), static_cast<double>(y),
                        static_cast<double>(vx), static_cast<double>(vy), static_cast<int>(type)),
                 NextAckId("SPAWN_"));
    Log("[Network] Sent MISSILE_SPAWN\n");
}

void SendTerrain(float x, float y, float radius, float damage, float hp0, float hp1) {
    if (netClient == nullptr) {
        return;
    }
    SendReliable(Format("TERRAIN %f %f %f %f %f %f", static_cast<double>(x), static_cast<double>(y),
                        static_cast<double>(radius), static_cast<double>(damage), static_cast<double>(hp0),
                        static_cast<double>(hp1)),
                 NextAckId("TERRAIN_"));
}

void SendTurnChange(int32_t player, float hp0, float hp1) {
    if (netClient == nullptr) {
        return;
    }
    SendReliable(Format("TURN_CHANGE %d %f %f", static_cast<int>(player), static_cast<double>(hp0),
                        static_cast<double>(hp1)),
                 NextAckId("TURN_"));
    Log("[Network] Sent TURN_CHANGE: player " + std::to_string(player) + "\n");
}

void SendPlayerName(const std::string& name) {
    if (netClient == nullptr) {
        return;
    }
    // The name goes out exactly as given; nothing here cuts it.
    SendReliable("PLAYER_NAME " + name, NextAckId("NAME_"));
}

void SendCheat(const std::string& name, int32_t player, float value) {
    if (netClient == nullptr) {
        return;
    }
    // name is the keyword itself, e.g. "CHEAT_HEAL", so the body reads "CHEAT_HEAL 0 120.000000".
    SendReliable(name + Format(" %d %f", static_cast<int>(player), static_cast<double>(value)), NextAckId("CHEAT_"));
}

void SendPlane(float x, float y, float speed, bool movesLeft, bool active, bool passStarted) {
    if (netClient == nullptr) {
        return;
    }
    SendFormatted("PLANE %f %f %f %d %d %d", static_cast<double>(x), static_cast<double>(y),
                  static_cast<double>(speed), movesLeft ? 1 : 0, active ? 1 : 0, passStarted ? 1 : 0);
}

void SendSupplySpawn(float x, float y, int32_t kind) {
    if (netClient == nullptr) {
        return;
    }
    SendFormatted("SUPPLY_SPAWN %f %f %d", static_cast<double>(x), static_cast<double>(y), static_cast<int>(kind));
}

void SendSyncCheck(uint32_t shot, uint32_t sum, float hp0, float hp1) {
    if (netClient == nullptr) {
        return;
    }
    SendReliable(Format("SYNC_CHECK %u %u %f %f", static_cast<unsigned>(shot), static_cast<unsigned>(sum),
                        static_cast<double>(hp0), static_cast<double>(hp1)),
                 NextAckId("SYNC_"));
}

void SendSyncRowsRequest(uint32_t shot) {
    if (netClient == nullptr) {
        return;
    }
    SendReliable(Format("SYNC_ROWS_REQUEST %u", static_cast<unsigned>(shot)), NextAckId("SYNC_"));
}

void SendSyncRows(uint32_t shot, const uint8_t* cells, int32_t columns, int32_t first, int32_t count) {
    // columns must be exactly 200 (50 digits of four cells) and count 1 to 14, matching what
    // ParseSyncRows accepts.
    if (netClient == nullptr || columns != SyncRowHexDigits * 4 || count < 1 || count > SyncRowsPerMessage) {
        return;
    }
    static constexpr char Digits[] = "0123456789abcdef";
    std::string body = Format("SYNC_ROWS %u %d %d ", static_cast<unsigned>(shot), static_cast<int>(first),
                              static_cast<int>(count));
    for (int32_t row = first; row < first + count; ++row) {
        const uint8_t* rowCells = cells + static_cast<size_t>(row) * static_cast<size_t>(columns);
        for (int32_t digit = 0; digit < SyncRowHexDigits; ++digit) {
            // Four consecutive cells make one digit with the first cell in the highest bit; any
            // nonzero cell counts as solid. Example: cells 1,0,1,1 give 1011 binary, 11, so 'b'.
            int value = 0;
            for (int bit = 0; bit < 4; ++bit) {
                value = (value << 1) | (rowCells[digit * 4 + bit] ? 1 : 0);
            }
            body.push_back(Digits[value]);
        }
    }
    SendReliable(body, NextAckId("SYNC_"));
}

float WireRoundTrip(float value) {
    char text[MessageBufferSize];
    // Mirrors what the peer sees: 1.23456789f is written as "1.234568" and read back as the float
    // nearest 1.234568.
    std::snprintf(text, sizeof(text), "%f", static_cast<double>(value));
    return std::strtof(text, nullptr);
}

std::string CutPeerName(const std::string& name) {
    std::string cut;
    for (char c : name) {
        // The limit counts kept characters only, so dropped bytes do not use it up.
        if (cut.size() >= PeerNameLimit) {
            break;
        }
        // Keeps '!' through '~' except ':' and '|', so "Red Baron" becomes "RedBaron"; bytes of
        // 0x80 and above fail the range test whether char is signed or not.
        if (c > ' ' && c < 0x7F && c != ':' && c != '|') {
            cut.push_back(c);
        }
    }
    return cut;
}

std::string CutPeerChat(const std::string& text, size_t limit) {
    std::string cut;
    for (char c : text) {
        if (cut.size() >= limit) {
            break;
        }
        // Unlike CutPeerName, the space is kept; control characters and bytes of 0x80 and above
        // are dropped.
        if (c >= ' ' && c < 0x7F) {
            cut.push_back(c);
        }
    }
    return cut;
}

// ------------------------------------------------------------------ parsers --

bool ParsePosition(const std::string& line, float* x, float* y, float* aimAngle, bool* facingLeft) {
    // The minimum of 5 ensures at least one character after "POS ".
    if (!HasPrefix(line, "POS ", 5)) {
        return false;
    }
    Reader reader = ReaderAt(line, 4);
    float values[3] = {};
    bool left = false;
    if (!ReadFloat(&reader, &values[0]) || !ReadFloat(&reader, &values[1]) || !ReadFloat(&reader, &values[2]) ||
        !ReadBool(&reader, &left)) {
        return false;
    }
    *x = values[0];
    *y = values[1];
    *aimAngle = values[2];
    *facingLeft = left;
    return true;
}

bool ParseSeed(const std::string& line, uint32_t* seed) {
    if (!HasPrefix(line, "SEED ", 6)) {
        return false;
    }
    Reader reader = ReaderAt(line, 5);
    uint32_t value = 0;
    if (!ReadInteger(&reader, &value)) {
        return false;
    }
    *seed = value;
    return true;
}

bool ParseMissileSpawn(const std::string& line, float* x, float* y, float* vx, float* vy, int32_t* type) {
    // The character after the keyword is skipped unchecked.
    if (!HasPrefix(line, "MISSILE_SPAWN", 14)) {
        return false;
    }
    Reader reader = ReaderAt(line, 14);
    float values[4] = {};
    int32_t kind = 0;
    for (float& value : values) {
        if (!ReadFloat(&reader, &value)) {
            return false;
        }
    }
    if (!ReadInteger(&reader, &kind)) {
        return false;
    }
    *x = values[0];
    *y = values[1];
    *vx = values[2];
    *vy = values[3];
    *type = kind;
    return true;
}

bool ParseTerrain(const std::string& line, float* x, float* y, float* radius, float* damage, float* hp0,
                  float* hp1) {
    // As with MISSILE_SPAWN, the prefix has no trailing space, so the eighth character is not
    // checked before reading starts there.
    if (!HasPrefix(line, "TERRAIN", 8)) {
        return false;
    }
    Reader reader = ReaderAt(line, 8);
    float values[6] = {};
    for (float& value : values) {
        if (!ReadFloat(&reader, &value)) {
            return false;
        }
    }
    *x = values[0];
    *y = values[1];
    *radius = values[2];
    *damage = values[3];
    *hp0 = values[4];
    *hp1 = values[5];
    return true;
}

bool ParseTurnChange(const std::string& line, int32_t* player, float* hp0, float* hp1) {
    if (!HasPrefix(line, "TURN_CHANGE", 12)) {
        return false;
    }
    Reader reader = ReaderAt(line, 12);
    int32_t index = 0;
    float values[2] = {};
    // The index is range-checked only after all three fields have been read; an index of 2 rejects
    // the whole line.
    if (!ReadInteger(&reader, &index) || !ReadFloat(&reader, &values[0]) || !ReadFloat(&reader, &values[1]) ||
        !IsPlayerIndex(index)) {
        return false;
    }
    *player = index;
    *hp0 = values[0];
    *hp1 = values[1];
    return true;
}

bool ParseChat(const std::string& line, std::string* text) {
    // A minimum of 6 rejects "CHAT " with no text.
    if (!HasPrefix(line, "CHAT ", 6)) {
        return false;
    }
    *text = line.substr(5);
    return true;
}

bool ParsePlayerName(const std::string& line, std::string* name) {
    if (!HasPrefix(line, "PLAYER_NAME ", 13)) {
        return false;
    }
    *name = line.substr(12);
    return true;
}

bool ParseSyncCheck(const std::string& line, uint32_t* shot, uint32_t* sum, float* hp0, float* hp1) {
    if (!HasPrefix(line, "SYNC_CHECK ", 12)) {
        return false;
    }
    // Reading starts at 11, right after the space, so blanks in between are skipped by the reader.
    Reader reader = ReaderAt(line, 11);
    uint32_t values[2] = {};
    float hp[2] = {};
    if (!ReadInteger(&reader, &values[0]) || !ReadInteger(&reader, &values[1]) || !ReadFloat(&reader, &hp[0]) ||
        !ReadFloat(&reader, &hp[1])) {
        return false;
    }
    *shot = values[0];
    *sum = values[1];
    *hp0 = hp[0];
    *hp1 = hp[1];
    return true;
}

bool ParseSyncRowsRequest(const std::string& line, uint32_t* shot) {
    if (!HasPrefix(line, "SYNC_ROWS_REQUEST ", 19)) {
        return false;
    }
    Reader reader = ReaderAt(line, 18);
    uint32_t value = 0;
    if (!ReadInteger(&reader, &value)) {
        return false;
    }
    *shot = value;
    return true;
}

bool ParseSyncRows(const std::string& line, uint32_t* shot, int32_t* firstRow, int32_t* rowCount,
                   const char** hex) {
    if (!HasPrefix(line, "SYNC_ROWS ", 11)) {
        return false;
    }
    Reader reader = ReaderAt(line, 10);
    uint32_t number = 0;
    int32_t first = 0, count = 0;
    if (!ReadInteger(&reader, &number) || !ReadInteger(&reader, &first) || !ReadInteger(&reader, &count) ||
        count < 1 || count > SyncRowsPerMessage || first < 0) {
        return false;
    }
    SkipBlanks(&reader);
    // Example: count 14 gives 700 digits, all of which must follow the count; only those are
    // checked, and anything after them is ignored.
    const size_t digits = static_cast<size_t>(count) * static_cast<size_t>(SyncRowHexDigits);
    if (static_cast<size_t>(reader.end - reader.at) < digits) {
        return false;
    }
    for (size_t i = 0; i < digits; ++i) {
        if (!std::isxdigit(static_cast<unsigned char>(reader.at[i]))) {
            return false;
        }
    }
    *shot = number;
    *firstRow = first;
    *rowCount = count;
    *hex = reader.at;
    return true;
}

bool ParseCheat(const std::string& line, std::string* name, int32_t* player, float* value) {
    // "CHEAT_" alone passes this check with a length of 6, then fails on the missing player index.
    if (!HasPrefix(line, "CHEAT_", 6)) {
        return false;
    }
    size_t wordEnd = 0;
    // The keyword is everything up to the first blank, so "CHEAT_HEAL 0 5.0" gives "CHEAT_HEAL"
    // and reading resumes at the blank.
    while (wordEnd < line.size() && line[wordEnd] != ' ' && line[wordEnd] != '\t' && line[wordEnd] != '\n' &&
           line[wordEnd] != '\r' && line[wordEnd] != '\v' && line[wordEnd] != '\f') {
        ++wordEnd;
    }
    Reader reader = ReaderAt(line, wordEnd);
    int32_t index = 0;
    float amount = 0.0f;
    if (!ReadInteger(&reader, &index) || !ReadFloat(&reader, &amount) || !IsPlayerIndex(index)) {
        return false;
    }
    *name = line.substr(0, wordEnd);
    *player = index;
    *value = amount;
    return true;
}

bool ParsePlane(const std::string& line, float* x, float* y, float* speed, bool* movesLeft, bool* active,
                bool* passStarted) {
    if (!HasPrefix(line, "PLANE ", 7)) {
        return false;
    }
    Reader reader = ReaderAt(line, 6);
    float values[3] = {};
    bool flags[3] = {};
    for (float& value : values) {
        if (!ReadFloat(&reader, &value)) {
            return false;
        }
    }
    // Three floats come first, then three flags, in the order SendPlane writes them.
    for (bool& flag : flags) {
        if (!ReadBool(&reader, &flag)) {
            return false;
        }
    }
    *x = values[0];
    *y = values[1];
    *speed = values[2];
    *movesLeft = flags[0];
    *active = flags[1];
    *passStarted = flags[2];
    return true;
}

bool ParseSupplySpawn(const std::string& line, float* x, float* y, int32_t* kind) {
    if (!HasPrefix(line, "SUPPLY_SPAWN ", 14)) {
        return false;
    }
    Reader reader = ReaderAt(line, 13);
    float values[2] = {};
    int32_t boxKind = 0;
    if (!ReadFloat(&reader, &values[0]) || !ReadFloat(&reader, &values[1]) || !ReadInteger(&reader, &boxKind)) {
        return false;
    }
    *x = values[0];
    *y = values[1];
    *kind = boxKind;
    return true;
}

// Exact match: a trailing space or any field makes the line something else.
bool IsSupplyCollected(const std::string& line) { return line == "SUPPLY_COLLECTED"; }

bool IsWin(const std::string& line) { return line == "WIN"; }
