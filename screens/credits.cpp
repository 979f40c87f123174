#include "screens/credits.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "app/controls.h"
#include "app/paths.h"
#include "app/shared_assets.h"
#include "app/state_manager.h"
#include "engine/engine.h"

std::vector<std::string> creditLines;

namespace {

int8_t creditsFont = -1;         // 18 px, ordinary lines
int8_t creditsHeadingFont = -1;  // 25 px, headings

constexpr float FirstLineY = 0.82f;  // print units
constexpr float LineStep = 0.072f;   // print units, about 32 pixels in a 900-pixel window
// Print units per character at scale 1 of each font, for centring the lines.
constexpr float LineCharWidth = 0.018f;
constexpr float HeadingCharWidth = 0.025f;
constexpr const char* LeaveHint = "Press ESC to return to the menu";
constexpr float LeaveHintY = -0.92f;
constexpr float LeaveHintScale = 0.9f;

float CentredX(size_t characters, float charWidth, float scale) {
    return -static_cast<float>(characters) * charWidth * scale / 2.0f;
}

void DestroyFont(int8_t* slot) {
    if (*slot != -1) {
        OBGfxDestroyFont(*slot);
        *slot = -1;
    }
}

}  // namespace

void CreditsLoad() {
    creditLines.clear();
    DestroyFont(&creditsFont);
    DestroyFont(&creditsHeadingFont);

    std::ifstream file(AssetPath(CreditsFilePath));
    if (!file) {
        std::fputs("Failed to open file\n", stdout);
    } else {
        std::string line;
        while (std::getline(file, line)) {
            // The file may come from a system that ends lines with CR LF.
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            creditLines.push_back(line);
        }
    }

    creditsFont = OBGfxCreateFont(AssetPath(FontPath).c_str(), 18);
    creditsHeadingFont = OBGfxCreateFont(AssetPath(FontPath).c_str(), 25);
}

void CreditsInit() {
    OBGfxSetRenderMode(1);
    OBGfxSetBackgroundColor(0.0f, 0.0f, 0.1f);
}

void CreditsDraw() {
    if (LeavePressed()) {
        nextState = MainMenu;
    }
    // Every line centred on the window; the list is not scrolled.
    float y = FirstLineY;
    for (const std::string& line : creditLines) {
        if (!line.empty() && line[0] == '#') {
            if (line.size() > 1) {
                OBGfxPrint(creditsHeadingFont, line.c_str() + 1, CentredX(line.size() - 1, HeadingCharWidth, 1.0f), y,
                           1.0f, 1.0f, 1.0f, 0.0f, 1.0f);
            }
        } else if (!line.empty()) {
            OBGfxPrint(creditsFont, line.c_str(), CentredX(line.size(), LineCharWidth, 1.0f), y, 1.0f, 1.0f, 1.0f,
                       1.0f, 1.0f);
        }
        y -= LineStep;
    }
    OBGfxPrint(creditsFont, LeaveHint, CentredX(std::strlen(LeaveHint), LineCharWidth, LeaveHintScale), LeaveHintY,
               LeaveHintScale, 0.6f, 0.6f, 0.6f, 1.0f);
}
