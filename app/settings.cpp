/*
 * Reads and writes the five GameSettings fields as "key value" text in the settings file chosen by
 * app/paths. Loading opens the file without blocking, reads at most SettingsReadLimit bytes and
 * passes them to a lenient word-by-word parser. Saving makes the settings folder, formats all five
 * lines and swaps them in through a temporary file, fsync and rename, then syncs the folder.
 * Failures print one console line and never stop the game.
 */
#include "app/settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <vector>

#include "app/paths.h"
#include "engine/engine.h"

GameSettings gameSettings;

const char* const SettingsFilePath = "Assets/Game_Settings.txt";

namespace {

constexpr mode_t NewFileMode = 0644;

// Reads one value after a key; false ends the reading. A value that cannot be
// read leaves the field at 0 (off for a flag), as the stream extraction does.
bool ReadVolume(std::istream& in, float* field) {
    float value = 0.0f;
    if (!(in >> value)) {
        *field = 0.0f;
        return false;
    }
    *field = value;
    return true;
}

// Any nonzero integer means on, so "fullscreen 2" turns full screen on.
bool ReadFlag(std::istream& in, bool* field) {
    int value = 0;
    if (!(in >> value)) {
        *field = false;
        return false;
    }
    *field = value != 0;
    return true;
}

bool IsSpace(char c) {
    return c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

bool WriteAll(int fd, const std::string& contents) {
    size_t done = 0;
    // write may take only part of the buffer, so the loop carries on from where it stopped; EINTR
    // retries, while 0 or another error fails.
    while (done < contents.size()) {
        const ssize_t wrote = write(fd, contents.data() + done, contents.size() - done);
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        if (wrote <= 0) {
            return false;
        }
        done += static_cast<size_t>(wrote);
    }
    return true;
}

// Makes the rename itself last through a power cut.
void SyncFolderOf(const std::string& path) {
    // The folder is the text before the last slash: "a/b.txt" gives "a", "/b.txt" gives "/",
    // "b.txt" gives "."; a folder that cannot be opened is skipped silently.
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

}  // namespace

bool ReadSettingsFile(const std::string& path, std::string* text) {
    // Opened without waiting, so a named pipe with no writer cannot block,
    // and read only when it is a regular file.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        return false;
    }
    struct stat info = {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        std::printf("[Settings] %s is not a regular file; it is not read\n", path.c_str());
        return false;
    }
    // One byte beyond the limit is read so a longer file can be told from one of exactly
    // SettingsReadLimit bytes.
    std::vector<char> buffer(SettingsReadLimit + 1);
    size_t got = 0;
    bool failed = false;
    while (got < buffer.size()) {
        const ssize_t n = read(fd, buffer.data() + got, buffer.size() - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            failed = true;
            break;
        }
        if (n == 0) {
            break;
        }
        got += static_cast<size_t>(n);
    }
    close(fd);
    if (failed) {
        return false;
    }
    size_t keep = got;
    if (got > SettingsReadLimit) {
        // Walks back from the first byte past the limit to a white-space byte and keeps only what
        // lies before it, so a word crossing the limit is dropped whole; with no white space at
        // all the text is empty and true is still returned.
        keep = SettingsReadLimit;
        while (keep > 0 && !IsSpace(buffer[keep])) {
            --keep;
        }
        std::printf("[Settings] %s is longer than %zu bytes; only its beginning is read\n", path.c_str(),
                    SettingsReadLimit);
    }
    text->assign(buffer.data(), keep);
    return true;
}


std::string PathBesideSettings(const char* fileName) {
    const std::string& settings = SettingsFileInUse();
    if (settings.empty()) {
        return "";
    }
    const size_t slash = settings.rfind('/');
    // With settings "/home/a/.config/kraterra/Game_Settings.txt", "Game_Opponent.txt" becomes
    // "/home/a/.config/kraterra/Game_Opponent.txt"; a path with no slash gives the bare name.
    const std::string folder = slash == std::string::npos ? "" : settings.substr(0, slash + 1);
    return folder + fileName;
}

bool ReplaceFileWhole(const std::string& path, const std::string& contents, std::string* error) {
    // A settings file made read-only stays as it is.
    if (access(path.c_str(), F_OK) == 0 && access(path.c_str(), W_OK) != 0) {
        *error = std::strerror(errno);
        return false;
    }
    std::string temporary = path + ".XXXXXX";
    // mkostemp replaces the six X's with a unique name and creates the file in the same folder as
    // path, so the rename below swaps it in within one file system.
    const int fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        *error = std::strerror(errno);
        return false;
    }
    // The new file keeps the permissions of the one it replaces.
    struct stat old = {};
    // 07777 keeps the permission bits plus setuid, setgid and sticky; a file that did not exist
    // before gets 0644.
    fchmod(fd, stat(path.c_str(), &old) == 0 ? (old.st_mode & 07777) : NewFileMode);
    const bool written = WriteAll(fd, contents) && fsync(fd) == 0;
    // errno is saved before close can change it; when writing succeeded but close failed, close's
    // errno is reported instead.
    const int writeErrno = errno;
    const bool closed = close(fd) == 0;
    if (!written || !closed) {
        *error = std::strerror(written ? errno : writeErrno);
        unlink(temporary.c_str());
        return false;
    }
    if (rename(temporary.c_str(), path.c_str()) != 0) {
        *error = std::strerror(errno);
        unlink(temporary.c_str());
        return false;
    }
    SyncFolderOf(path);
    return true;
}

void ReadSettingsText(const char* text, GameSettings* settings) {
    std::istringstream in(text ? text : "");
    std::string word;
    // Keys may come in any order; an unknown word is skipped as one word, a repeated key keeps its
    // last value, and absent keys leave their field unchanged.
    while (in >> word) {
        bool more = true;
        if (word == "mastervolume") {
            more = ReadVolume(in, &settings->masterVolume);
        } else if (word == "musicvolume") {
            more = ReadVolume(in, &settings->musicVolume);
        } else if (word == "sfxvolume") {
            more = ReadVolume(in, &settings->sfxVolume);
        } else if (word == "fullscreen") {
            more = ReadFlag(in, &settings->fullscreen);
        } else if (word == "muteall") {
            more = ReadFlag(in, &settings->muteAll);
        }
        if (!more) {
            return;
        }
    }
}

std::string WriteSettingsText(const GameSettings& settings) {
    std::ostringstream out;
    out << "mastervolume " << settings.masterVolume << "\n";
    out << "musicvolume " << settings.musicVolume << "\n";
    out << "sfxvolume " << settings.sfxVolume << "\n";
    out << "fullscreen " << (settings.fullscreen ? 1 : 0) << "\n";
    out << "muteall " << (settings.muteAll ? 1 : 0) << "\n";
    return out.str();
}

void ResetSettingsToDefaults() {
    gameSettings = GameSettings{};
}

void LoadSettings() {
    std::string text;
    if (!ReadSettingsFile(SettingsFileInUse(), &text)) {
        ResetSettingsToDefaults();
        OBSysSetFullScreen(false);
        return;
    }
    // Parsed into the current gameSettings without resetting them first, so fields missing from
    // the file keep their present values.
    ReadSettingsText(text.c_str(), &gameSettings);
}

void SaveSettings() {
    // Copied before PrepareSettingsFolder; with no settings path at all the save ends without a
    // message.
    const std::string path = SettingsFileInUse();
    if (!PrepareSettingsFolder()) {
        if (!path.empty()) {
            std::printf("[Settings] Cannot save %s: its folder cannot be made\n", path.c_str());
        }
        return;
    }
    std::string error;
    if (!ReplaceFileWhole(path, WriteSettingsText(gameSettings), &error)) {
        std::printf("[Settings] Cannot save %s: %s\n", path.c_str(), error.c_str());
    }
}
