// The text of every match message: the senders that build them and the parsers
// that read them back. Senders do nothing when there is no client; they read no
// battle state, the battle passes every value in.
//
// Wire rules: the keyword first, fields separated by one space, nothing at the
// end. Floats are written with "%f" (six decimals), integers and booleans (0/1)
// in decimal, free text runs to the end of the line. Example datagrams:
//
//     POS 100.000000 400.000000 0.000000 1
//     SEED 3735928559 ACK_ID:SEED_0
//     MISSILE_SPAWN 120.000000 600.000000 0.000000 -500.000000 4 ACK_ID:SPAWN_7
//     TERRAIN 12.000000 -80.000000 40.000000 80.000000 100.000000 60.000000 ACK_ID:TERRAIN_8
//     TURN_CHANGE 0 100.000000 20.000000 ACK_ID:TURN_12
//     PLAYER_NAME Red Baron
//     CHAT good shot
//     CHEAT_BIGBANG 0 120.000000 ACK_ID:CHEAT_9
//     PLANE -640.000000 300.000000 150.000000 0 1 1
//     SUPPLY_SPAWN 20.000000 290.000000 3
//     SUPPLY_COLLECTED
//     WIN
//     SYNC_CHECK 3 2876543210 100.000000 60.000000 ACK_ID:SYNC_14
//     SYNC_ROWS_REQUEST 3 ACK_ID:SYNC_15
//     SYNC_ROWS 3 14 14 fffff...(50 hex digits a row) ACK_ID:SYNC_16
//
// PLAYER_NAME travels reliably ("NAME_" identifiers), so a lost copy is sent
// again until the peer acknowledges it. So do the cheats ("CHEAT_"
// identifiers): the peer takes no hit points above the ones it holds, so a
// heal it never saw would leave the two games apart.
//
// The state check after a shot (the battle's state_check module says when):
//   SYNC_CHECK shot sum hp0 hp1  the shooter's checksum of the shared state
//       after its shot number `shot` of the battle (decimal, unsigned 32-bit),
//       with both tanks' hit points as the TURN_CHANGE carried them.
//   SYNC_ROWS_REQUEST shot       the other game found a different sum and asks
//       for the shooter's landscape.
//   SYNC_ROWS shot first count hex  `count` grid rows from row `first` (row 0
//       at the bottom), 50 hex digits a row, four cells a digit, the first
//       column in the digit's highest bit, 1 = solid.
// All three are reliable ("SYNC_" identifiers).
//
// The parsers see the body only: the receiver strips " ACK_ID:..." first
// (AcceptReliableLine). Each checks a minimum length and an exact prefix, then
// reads whitespace-separated numbers from a fixed position; characters after
// the last field are ignored. Every float must be finite and every player
// index 0 or 1, or the line is rejected.
#pragma once

#include <cstdint>
#include <string>

// Senders (main thread). SEED, MISSILE_SPAWN, TERRAIN, TURN_CHANGE and the cheats are reliable.
void SendPosition(float x, float y, float aimAngle, bool facingLeft);
// Sends only on a host, only while seedAcked and seedSent are clear, then sets seedSent.
void SendSeed(uint32_t seed);
void SendMissileSpawn(float x, float y, float vx, float vy, int32_t type);
// hp0/hp1: both tanks' hit points before this explosion's damage.
void SendTerrain(float x, float y, float radius, float damage, float hp0, float hp1);
void SendTurnChange(int32_t player, float hp0, float hp1);
// Reliable, "NAME_" identifiers.
void SendPlayerName(const std::string& name);
void SendCheat(const std::string& name, int32_t player, float value);
void SendPlane(float x, float y, float speed, bool movesLeft, bool active, bool passStarted);
void SendSupplySpawn(float x, float y, int32_t kind);
void SendSyncCheck(uint32_t shot, uint32_t sum, float hp0, float hp1);
void SendSyncRowsRequest(uint32_t shot);
// Rows first..first+count-1 of cells (GridColumns wide, row-major, 1 = solid).
void SendSyncRows(uint32_t shot, const uint8_t* cells, int32_t columns, int32_t first, int32_t count);

constexpr int32_t SyncRowsPerMessage = 14;  // 14 rows of 50 digits keep SYNC_ROWS under 800 bytes
constexpr int32_t SyncRowHexDigits = 50;    // a 200-cell row, four cells a digit

// What the peer receives for a float sent with "%f": the value written with
// six decimals and read back. Both games hold the same hit points after a
// shot when the shooter keeps this value too.
float WireRoundTrip(float value);

// A name from the network as this game shows and stores it: printable ASCII
// without spaces, ':' or '|' (other bytes dropped), at most PeerNameLimit
// characters. May be empty.
constexpr size_t PeerNameLimit = 16;
std::string CutPeerName(const std::string& name);
// A chat line from the network: printable ASCII (spaces kept), at most
// `limit` characters.
std::string CutPeerChat(const std::string& text, size_t limit);

// Parsers (main thread). Each returns false and writes nothing unless the whole
// message was read.
bool ParsePosition(const std::string& line, float* x, float* y, float* aimAngle, bool* facingLeft);
bool ParseSeed(const std::string& line, uint32_t* seed);
bool ParseMissileSpawn(const std::string& line, float* x, float* y, float* vx, float* vy, int32_t* type);
bool ParseTerrain(const std::string& line, float* x, float* y, float* radius, float* damage, float* hp0,
                  float* hp1);
bool ParseTurnChange(const std::string& line, int32_t* player, float* hp0, float* hp1);
bool ParseChat(const std::string& line, std::string* text);
bool ParsePlayerName(const std::string& line, std::string* name);
// name is the whole first word, e.g. "CHEAT_HEAL"; the player index and value must be present.
bool ParseCheat(const std::string& line, std::string* name, int32_t* player, float* value);
bool ParsePlane(const std::string& line, float* x, float* y, float* speed, bool* movesLeft, bool* active,
                bool* passStarted);
bool ParseSupplySpawn(const std::string& line, float* x, float* y, int32_t* kind);
bool ParseSyncCheck(const std::string& line, uint32_t* shot, uint32_t* sum, float* hp0, float* hp1);
bool ParseSyncRowsRequest(const std::string& line, uint32_t* shot);
// hex points into line: rowCount rows of SyncRowHexDigits digits each, all checked.
bool ParseSyncRows(const std::string& line, uint32_t* shot, int32_t* firstRow, int32_t* rowCount,
                   const char** hex);
// "SUPPLY_COLLECTED" and "WIN" are recognised only as the whole line.
bool IsSupplyCollected(const std::string& line);
bool IsWin(const std::string& line);
