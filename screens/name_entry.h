// Typing into a text box of the front-end screens: the keys of this frame in
// the order they went down, each with the Shift state it was pressed with.
#pragma once

#include <cstddef>
#include <string>

// Letters (upper case with Shift), digits (with Shift the symbols above them
// on a US keyboard) and Backspace; at most limit characters. Returns true
// when Enter or Esc ended the editing this frame (keys after it are left).
bool EditTypedName(std::string* name, size_t limit);
// The same for a number: digits and Backspace only.
bool EditTypedDigits(std::string* digits, size_t limit);
