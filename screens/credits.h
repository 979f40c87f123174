// The Credits screen: the lines of "Assets/Credits.txt" from the top of the
// window downward, lines beginning with '#' as yellow headings. Esc returns to
// the main menu.
#pragma once

#include <string>
#include <vector>

// Lines of the credits file in file order, without line ends; made by
// CreditsLoad and kept until its next call.
extern std::vector<std::string> creditLines;

constexpr const char* CreditsFilePath = "Assets/Credits.txt";

void CreditsLoad();
void CreditsInit();
// The screen's only per-frame handler: Esc, then the list.
void CreditsDraw();
