#include "screens/credits.h"

#include <cstdint>
#include <cstdio>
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

constexpr float FirstLineY = 0.8f;  // print units
constexpr float LineStep = 0.08f;   // print units, 36 pixels in a 900-pixel window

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
    float y = FirstLineY;
    for (const std::string& line : creditLines) {
        if (!line.empty() && line[0] == '#') {
            if (line.size() > 1) {
                OBGfxPrint(creditsHeadingFont, line.c_str() + 1, 0.0f, y, 1.0f, 1.0f, 1.0f, 0.0f, 1.0f);
            }
        } else if (!line.empty()) {
            OBGfxPrint(creditsFont, line.c_str(), 0.0f, y, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f);
        }
        y -= LineStep;
    }
}
