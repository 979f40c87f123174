/*
 * Keeps the match's process-wide state and two small text files beside the settings file: the
 * players' names and this machine's wins record. StartMatch clears the score, and
 * RecordRoundWinner adds each round. On the round that first decides the match, RecordRoundWinner
 * rereads the record file, adds the win and writes the file back whole. Names read from either
 * file, and names added to the record, pass through CleanName. WinRecord loads the record lazily
 * and hands out the cached vector that RecordRoundWinner later replaces.
 */
#include "app/match_setup.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <random>
#include <sstream>

#include "app/paths.h"
#include "app/settings.h"

MatchSetup matchSetup;

namespace {

constexpr size_t MaxStoredName = 24;  // characters kept of a name read from a file
constexpr uint32_t RolledSeedRange = 100000;  // rolled seeds have at most five digits

// Line keys of the names file, indexed by tank index; the online name has its own key, "online".
const char* const NameKeys[MatchPlayers] = {"player1", "player2"};

// Cache behind WinRecord; winRecordLoaded records that it was filled, so an empty or missing file
// is read once rather than on every call.
std::vector<RecordEntry> winRecord;
bool winRecordLoaded = false;

// The rest of a line after its key, without surrounding blanks and cut to
// MaxStoredName printable characters.
std::string CleanName(const std::string& raw) {
    std::string name;
    for (char c : raw) {
        // Only printable non-blank ASCII is kept; tabs, control bytes and bytes above 0x7E are
        // dropped.
        if (c >= 0x21 && c <= 0x7E) {
            name.push_back(c);
        } else if (c == ' ' && !name.empty()) {
            name.push_back(c);
        }
    }
    // Trailing spaces go before the cut, so a name cut at 24 characters can still end in a space.
    while (!name.empty() && name.back() == ' ') {
        name.pop_back();
    }
    return name.substr(0, MaxStoredName);
}

// Writes text whole to path; an empty path, a folder that cannot be prepared, or a failed write
// each leave one console line and nothing else, so callers never learn of a failure.
void Save(const std::string& path, const std::string& text, const char* what) {
    if (path.empty() || !PrepareSettingsFolder()) {
        std::printf("[Settings] Cannot save the %s: no folder for it\n", what);
        return;
    }
    std::string error;
    if (!ReplaceFileWhole(path, text, &error)) {
        std::printf("[Settings] Cannot save %s: %s\n", path.c_str(), error.c_str());
    }
}

// Most wins first; equal wins fall back to byte-wise name order, so "Bob" sorts before "alice".
void SortRecord(std::vector<RecordEntry>& record) {
    std::sort(record.begin(), record.end(), [](const RecordEntry& a, const RecordEntry& b) {
        return a.wins != b.wins ? a.wins > b.wins : a.name < b.name;
    });
}

}  // namespace

// Any index other than 1 reads slot 0, so an out-of-range index shows player 1's name.
std::string LocalPlayerName(int32_t index) {
    const int32_t i = index == 1 ? 1 : 0;
    if (!matchSetup.names[i].empty()) {
        return matchSetup.names[i];
    }
    return i == 0 ? "Player 1" : "Player 2";
}

bool HasLocalName(int32_t index) {
    return !matchSetup.names[index == 1 ? 1 : 0].empty();
}

// Only the score fields restart; names, rounds to win, the landscape choice and roundPending are
// left alone.
void StartMatch() {
    matchSetup.score[0] = 0;
    matchSetup.score[1] = 0;
    matchSetup.roundsPlayed = 0;
    matchSetup.lastRoundWinner = -1;
}

// A fresh std::random_device per call; the remainder keeps the value below 100000, e.g. a draw of
// 4123456789 gives 56789.
uint32_t RollLandscapeSeed() {
    std::random_device device;
    return device() % RolledSeedRange;
}

// With a fixed landscape every round repeats one seed; otherwise each call rolls anew, so take it
// once per round.
uint32_t NextRoundSeed() {
    return matchSetup.randomLandscape ? RollLandscapeSeed() : matchSetup.landscapeSeed;
}

void RecordRoundWinner(int32_t winner, const std::string& winnerName) {
    // Any winner index other than 1 counts for side 0.
    const int32_t i = winner == 1 ? 1 : 0;
    // Taken before the score changes, so the record gains a win only on the round that first
    // decides the match. For example, with roundsToWin 2 and a score of 1-1, a win for side 0
    // makes it 2-1 and is recorded; later reports only add to the score.
    const bool decidedBefore = MatchDecided();
    matchSetup.score[i] += 1;
    matchSetup.roundsPlayed += 1;
    matchSetup.lastRoundWinner = i;
    std::printf("[Match] Round %d to %s. Score %d - %d\n", static_cast<int>(matchSetup.roundsPlayed),
                winnerName.c_str(), static_cast<int>(matchSetup.score[0]), static_cast<int>(matchSetup.score[1]));
    if (decidedBefore || !MatchDecided()) {
        return;
    }
    std::printf("[Match] %s wins the match %d - %d\n", winnerName.c_str(), static_cast<int>(matchSetup.score[i]),
                static_cast<int>(matchSetup.score[1 - i]));
    // The file is read again, so a record written by another run of the
    // game in the meantime is added to, not overwritten.
    winRecord = AddWin(LoadWinRecord(), winnerName);
    // Marks the cache filled so that a later WinRecord does not reread the file over this newer
    // result.
    winRecordLoaded = true;
    Save(RecordFilePath(), WinRecordText(winRecord), "wins record");
}

// With roundsToWin 2 (best of 3), a score of 2-0 or 2-1 is decided and 1-1 is not.
bool MatchDecided() {
    return matchSetup.score[0] >= matchSetup.roundsToWin || matchSetup.score[1] >= matchSetup.roundsToWin;
}

// ---------------------------------------------------------------- names --

std::string PlayersFilePath() {
    return PathBesideSettings(PlayersFileName);
}

// Player names are written as stored, without CleanName, and an empty one writes no line; the
// online line is always written, even when empty.
std::string PlayerNamesText(const MatchSetup& setup) {
    std::string text;
    for (int i = 0; i < MatchPlayers; ++i) {
        if (!setup.names[i].empty()) {
            text += std::string(NameKeys[i]) + " " + setup.names[i] + "\n";
        }
    }
    text += "online " + setup.onlineName + "\n";
    return text;
}

// Each line splits at its first space into key and name, and a key without a space gets an empty
// name. Unknown keys are ignored, and a later line overrides an earlier one. An empty player name
// clears its slot, while an empty online name leaves the current one.
void ReadPlayerNamesText(const std::string& text, MatchSetup* setup) {
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        const size_t space = line.find(' ');
        const std::string key = line.substr(0, space);
        const std::string name = space == std::string::npos ? "" : CleanName(line.substr(space + 1));
        for (int i = 0; i < MatchPlayers; ++i) {
            if (key == NameKeys[i]) {
                setup->names[i] = name;
            }
        }
        if (key == "online" && !name.empty()) {
            setup->onlineName = name;
        }
    }
}

// A missing path or unreadable file leaves matchSetup's names as they were.
void LoadPlayerNames() {
    std::string text;
    const std::string path = PlayersFilePath();
    if (!path.empty() && ReadSettingsFile(path, &text)) {
        ReadPlayerNamesText(text, &matchSetup);
    }
}

void SavePlayerNames() {
    Save(PlayersFilePath(), PlayerNamesText(matchSetup), "players' names");
}

// --------------------------------------------------------------- record --

const std::vector<RecordEntry>& WinRecord() {
    // The first call reads the file. Later calls return the same vector, so a held reference sees
    // the content RecordRoundWinner assigns.
    if (!winRecordLoaded) {
        winRecord = LoadWinRecord();
        winRecordLoaded = true;
    }
    return winRecord;
}

std::string RecordFilePath() {
    return PathBesideSettings(RecordFileName);
}

// One "wins N name" line per entry, in the vector's order; ReadWinRecordText reads this form back.
std::string WinRecordText(const std::vector<RecordEntry>& record) {
    std::string text;
    for (const RecordEntry& entry : record) {
        text += "wins " + std::to_string(entry.wins) + " " + entry.name + "\n";
    }
    return text;
}

// Lines are skipped unless they start with the word "wins" and a positive count, or when the name
// cleans to empty. A count that long can hold but that exceeds INT32_MAX is capped at INT32_MAX. A
// name on two lines stays two entries, and AddWin adds to whichever comes first after sorting.
std::vector<RecordEntry> ReadWinRecordText(const std::string& text) {
    std::vector<RecordEntry> record;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string key;
        long wins = 0;
        if (!(words >> key >> wins) || key != "wins" || wins <= 0) {
            continue;
        }
        std::string rest;
        std::getline(words, rest);
        RecordEntry entry{CleanName(rest), static_cast<int32_t>(std::min<long>(wins, INT32_MAX))};
        if (!entry.name.empty()) {
            record.push_back(entry);
        }
    }
    SortRecord(record);
    return record;
}

// No settings path or an unreadable file gives an empty record.
std::vector<RecordEntry> LoadWinRecord() {
    std::string text;
    const std::string path = RecordFilePath();
    if (path.empty() || !ReadSettingsFile(path, &text)) {
        return {};
    }
    return ReadWinRecordText(text);
}

// The name is cleaned first, so a winner's name matches the form stored on reading; a count
// already at INT32_MAX stays there.
std::vector<RecordEntry> AddWin(std::vector<RecordEntry> record, const std::string& name) {
    const std::string clean = CleanName(name);
    auto found = std::find_if(record.begin(), record.end(), [&](const RecordEntry& e) { return e.name == clean; });
    if (found == record.end()) {
        record.push_back(RecordEntry{clean, 1});
    } else if (found->wins < INT32_MAX) {
        found->wins += 1;
    }
    SortRecord(record);
    return record;
}
