/*
 * Implements the text checks of the wire format. Player names keep only printable ASCII without
 * space, ':' or '|'. Room names allow any printable non-space byte. IPv4 addresses convert between
 * host-order integers and strict dotted text.
 */
#include "server/relay_wire.h"

#include <cstdio>

namespace {

bool IsPrintableWordByte(char c) {
    // Accepts bytes 0x21 to 0x7E only. Space, control bytes and every byte of 0x80 or above fail,
    // whether char is signed or not.
    return c > ' ' && c < 0x7F;
}

// A byte a stored name keeps: a colon or a bar would break the leaderboard rows.
bool IsNameByte(char c) {
    return IsPrintableWordByte(c) && c != ':' && c != '|';
}

// Reads one octet of 1 to 3 digits at *text and moves past it.
bool ReadOctet(const char** text, uint32_t* octet) {
    const char* p = *text;
    uint32_t value = 0;
    int32_t digits = 0;
    // Reads up to four digits so that a fourth one is seen and rejected. For example, "0255" fails
    // on length and "256" fails on value, while "010" is read as 10.
    while (*p >= '0' && *p <= '9' && digits < 4) {
        value = value * 10 + static_cast<uint32_t>(*p - '0');
        ++p;
        ++digits;
    }
    if (digits == 0 || digits > 3 || value > 255) {
        return false;
    }
    *octet = value;
    *text = p;
    return true;
}

}  // namespace

bool IsValidPlayerName(const char* text, int32_t length) {
    if (!text || length < 1 || length > MaxNameBytes) {
        return false;
    }
    for (int32_t i = 0; i < length; ++i) {
        if (!IsNameByte(text[i])) {
            return false;
        }
    }
    return true;
}

bool IsCuttablePlayerName(const char* text, int32_t length) {
    // A null text or one with no keepable byte is not cuttable.
    for (int32_t i = 0; text && i < length; ++i) {
        if (IsNameByte(text[i])) {
            return true;
        }
    }
    return false;
}

int32_t CutPlayerName(const char* text, int32_t length, char out[MaxNameBytes + 1]) {
    int32_t kept = 0;
    // Drops bytes a name may not hold and stops after MaxNameBytes kept. For example, "Al ice:99"
    // becomes "Alice99", length 7.
    for (int32_t i = 0; text && i < length && kept < MaxNameBytes; ++i) {
        if (IsNameByte(text[i])) {
            out[kept++] = text[i];
        }
    }
    out[kept] = '\0';
    return kept;
}

bool IsValidRoomName(const char* text, int32_t length) {
    if (!text || length < 1 || length > MaxRoomNameBytes) {
        return false;
    }
    for (int32_t i = 0; i < length; ++i) {
        if (!IsPrintableWordByte(text[i])) {
            return false;
        }
    }
    return true;
}

int32_t FormatAddress(uint32_t address, char out[MaxAddressTextBytes]) {
    const int written = std::snprintf(out, MaxAddressTextBytes, "%u.%u.%u.%u", (address >> 24) & 0xFFu,
                                      (address >> 16) & 0xFFu, (address >> 8) & 0xFFu, address & 0xFFu);
    return written < 0 ? 0 : written;
}

bool ParseAddress(const char* text, uint32_t* address) {
    if (!text) {
        return false;
    }
    uint32_t value = 0;
    for (int32_t i = 0; i < 4; ++i) {
        uint32_t octet = 0;
        if (!ReadOctet(&text, &octet)) {
            return false;
        }
        value = (value << 8) | octet;
        if (i < 3) {
            if (*text != '.') {
                return false;
            }
            ++text;
        }
    }
    if (*text != '\0') {
        return false;
    }
    *address = value;
    return true;
}
