/*
 * Applies this frame's typed keys to a text box's string. Edit walks the keys in the order they
 * went down: Backspace drops the last character, Enter or Esc stops the walk, and any other key is
 * mapped by a per-box function to a character or to 0. Names use NameCharacter; numbers use
 * DigitCharacter.
 */
#include "screens/name_entry.h"

#include "engine/engine.h"

namespace {

constexpr int FirstLetterKey = 'A';
constexpr int LastLetterKey = 'Z';
constexpr int FirstDigitKey = '0';
constexpr int LastDigitKey = '9';
// The symbols above the digits 0 to 9 on a US keyboard.
constexpr char ShiftedDigits[] = ")!@#$%^&*(";

// The character a key types in a name (letters and digits only), or 0.
char NameCharacter(const OBTypedKey& typed) {
    if (typed.key >= FirstLetterKey && typed.key <= LastLetterKey) {
        // Without Shift the letter is lowered: 'G' - 'A' + 'a' gives 'g'.
        return static_cast<char>(typed.shift ? typed.key : typed.key - 'A' + 'a');
    }
    if (typed.key >= FirstDigitKey && typed.key <= LastDigitKey) {
        // Shift turns a digit into the symbol at that digit's index, e.g. Shift+'1' gives
        // ShiftedDigits[1].
        return typed.shift ? ShiftedDigits[typed.key - '0'] : static_cast<char>(typed.key);
    }
    return 0;
}

char DigitCharacter(const OBTypedKey& typed) {
    return typed.key >= FirstDigitKey && typed.key <= LastDigitKey && !typed.shift ? static_cast<char>(typed.key) : 0;
}

bool Edit(std::string* text, size_t limit, char (*character)(const OBTypedKey&)) {
    const int count = OBInputTypedKeyCount();
    for (int i = 0; i < count; ++i) {
        const OBTypedKey typed = OBInputTypedKey(i);
        // Returning here leaves the rest of this frame's keys unapplied.
        if (typed.key == VK_Enter || typed.key == VK_Escape) {
            return true;
        }
        if (typed.key == VK_Backspace) {
            if (!text->empty()) {
                text->pop_back();
            }
        } else if (const char c = character(typed); c != 0 && text->size() < limit) {
            text->push_back(c);
        }
    }
    return false;
}

}  // namespace

bool EditTypedName(std::string* name, size_t limit) {
    return Edit(name, limit, NameCharacter);
}

bool EditTypedDigits(std::string* digits, size_t limit) {
    return Edit(digits, limit, DigitCharacter);
}
