/*
 * Turns the operator's moderators file into a ModeratorList and answers whether a name seen at an
 * address holds a grant. LoadModerators reads the file line by line and hands each line to
 * ParseModeratorLine, which takes a name field and a pattern field and has ParseAddressPattern
 * turn the pattern into a network and a mask in host order. IsModerator then scans the loaded
 * grants one by one. Bad, overlong and surplus lines are logged and skipped; only a file that
 * cannot be opened fails the load.
 */
#include "server/moderators.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "server/relay_log.h"

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

const char* SkipBlanks(const char* p) {
    while (IsBlank(*p)) {
        ++p;
    }
    return p;
}

// Copies one blank-separated field; false when it does not fit.
bool ReadField(const char** text, char* out, int32_t capacity, int32_t* length) {
    const char* p = *text;
    int32_t n = 0;
    while (*p && !IsBlank(*p)) {
        if (n + 1 >= capacity) {
            return false;
        }
        out[n++] = *p++;
    }
    out[n] = '\0';
    *length = n;
    *text = p;
    return n > 0;
}

uint32_t MaskOfBits(int32_t bits) {
    // Shifting a 32-bit value by 32 is undefined in C++, so zero bits is handled apart. For
    // example, bits 8 gives ~0u << 24 = 0xFF000000.
    return bits == 0 ? 0u : ~0u << (32 - bits);
}

}  // namespace

bool ParseAddressPattern(const char* text, uint32_t* network, uint32_t* mask) {
    if (!text || !*text) {
        return false;
    }
    const char* slash = std::strchr(text, '/');
    if (slash) {
        char addressText[MaxAddressTextBytes] = {};
        const size_t length = static_cast<size_t>(slash - text);
        if (length >= sizeof addressText) {
            return false;
        }
        std::memcpy(addressText, text, length);
        uint32_t address = 0;
        if (!ParseAddress(addressText, &address)) {
            return false;
        }
        const char* bitsText = slash + 1;
        const size_t bitsLength = std::strlen(bitsText);
        if (bitsLength < 1 || bitsLength > 2 || std::strspn(bitsText, "0123456789") != bitsLength) {
            return false;
        }
        const int32_t bits = std::atoi(bitsText);
        if (bits > 32) {
            return false;
        }
        *mask = MaskOfBits(bits);
        *network = address & *mask;
        return true;
    }
    const size_t length = std::strlen(text);
    // A pattern that does not end in a dot is one full address and must match exactly (mask all
    // ones).
    if (text[length - 1] != '.') {
        uint32_t address = 0;
        if (!ParseAddress(text, &address)) {
            return false;
        }
        *network = address;
        *mask = ~0u;
        return true;
    }
    // Leading whole octets, each followed by its dot: "10." "172.16." "192.168.1."
    uint32_t value = 0;
    int32_t octets = 0;
    const char* p = text;
    while (*p) {
        uint32_t octet = 0;
        int32_t digits = 0;
        while (*p >= '0' && *p <= '9' && digits < 4) {
            octet = octet * 10 + static_cast<uint32_t>(*p - '0');
            ++p;
            ++digits;
        }
        // The digit loop stops after four digits so that a long run is refused here. octets == 3
        // refuses a fourth dotted octet, because a pattern like "1.2.3.4." would leave no host
        // part. For example, "192.168." ends with value 0xC0A8 and octets 2, which gives mask
        // 0xFFFF0000 and network 0xC0A80000.
        if (digits == 0 || digits > 3 || octet > 255 || *p != '.' || octets == 3) {
            return false;
        }
        ++p;
        value = (value << 8) | octet;
        ++octets;
    }
    *mask = MaskOfBits(octets * 8);
    *network = value << (32 - octets * 8);
    return true;
}

ModeratorLineKind ParseModeratorLine(const char* line, ModeratorGrant* grant) {
    const char* p = SkipBlanks(line);
    if (*p == '\0' || *p == '#') {
        return ModeratorLineKind::Blank;
    }
    // Fields are parsed into a local grant, so *grant is written only when the whole line is a
    // valid grant.
    ModeratorGrant parsed = {};
    // The buffer holds one byte more than a longest valid name, so a name that is too long reaches
    // IsValidPlayerName and is refused there. A name longer still fails ReadField.
    char nameField[MaxNameBytes + 2] = {};
    int32_t nameLength = 0;
    if (!ReadField(&p, nameField, sizeof nameField, &nameLength) || !IsValidPlayerName(nameField, nameLength)) {
        return ModeratorLineKind::Invalid;
    }
    p = SkipBlanks(p);
    char patternField[32] = {};
    int32_t patternLength = 0;
    if (!ReadField(&p, patternField, sizeof patternField, &patternLength) ||
        !ParseAddressPattern(patternField, &parsed.network, &parsed.mask)) {
        return ModeratorLineKind::Invalid;
    }
    p = SkipBlanks(p);
    // After the pattern, only blanks or a trailing "#" comment may follow. A third word makes the
    // line invalid.
    if (*p != '\0' && *p != '#') {
        return ModeratorLineKind::Invalid;
    }
    std::memcpy(parsed.name, nameField, static_cast<size_t>(nameLength));
    parsed.nameLength = nameLength;
    *grant = parsed;
    return ModeratorLineKind::Grant;
}

bool LoadModerators(const char* path, ModeratorList* list, FILE* log, std::string* error) {
    // The count is reset before the open, so a failed load leaves an empty list, and an empty list
    // grants nobody.
    list->count = 0;
    FILE* file = std::fopen(path, "r");
    if (!file) {
        *error = std::string("cannot read the moderators file ") + path + ": " + std::strerror(errno);
        return false;
    }
    // Two extra bytes hold a longest line's newline and its terminator.
    char line[MaxModeratorLineBytes + 2];
    int32_t lineNumber = 0;
    bool skippingLongLine = false;
    while (std::fgets(line, sizeof line, file)) {
        const size_t length = std::strlen(line);
        const bool complete = length > 0 && line[length - 1] == '\n';
        if (skippingLongLine) {
            skippingLongLine = !complete;
            continue;
        }
        ++lineNumber;
        // A chunk with no newline is too long unless it is the file's last line without a final
        // newline. Later chunks of a long line are dropped until one ends in a newline, and each
        // physical line is numbered once.
        if (!complete && !std::feof(file)) {
            RelayLog(log, "moderators file %s line %d is too long; skipped", path, lineNumber);
            skippingLongLine = true;
            continue;
        }
        if (complete) {
            line[length - 1] = '\0';
        }
        ModeratorGrant grant = {};
        const ModeratorLineKind kind = ParseModeratorLine(line, &grant);
        if (kind == ModeratorLineKind::Invalid) {
            RelayLog(log, "moderators file %s line %d is not \"name address\"; skipped", path, lineNumber);
        } else if (kind == ModeratorLineKind::Grant) {
            if (list->count == MaxModeratorGrants) {
                RelayLog(log, "moderators file %s line %d: more than %d grants; skipped", path, lineNumber,
                         MaxModeratorGrants);
            } else {
                list->grants[list->count++] = grant;
            }
        }
    }
    std::fclose(file);
    return true;
}

bool IsModerator(const ModeratorList* list, const char* name, int32_t nameLength, uint32_t address) {
    if (!list) {
        return false;
    }
    // Linear scan over the grants. A grant with mask 0 matches any address, so only its name
    // limits it.
    for (int32_t i = 0; i < list->count; ++i) {
        const ModeratorGrant& grant = list->grants[i];
        if (grant.nameLength == nameLength && std::memcmp(grant.name, name, static_cast<size_t>(nameLength)) == 0 &&
            (address & grant.mask) == grant.network) {
            return true;
        }
    }
    return false;
}
