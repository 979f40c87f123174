// Minimal screens until the real ones land: the menu starts a battle on Enter
// and quits on Esc; every other screen goes back to the menu on Esc.
#include "app/state_manager.h"
#include "battle/battle.h"
#include "engine/engine.h"
#include "screens/credits.h"
#include "screens/main_menu.h"
#include "screens/settings_screen.h"
#include "screens/tutorial.h"

namespace {
void BackToMenuOnEscape() {
    if (OBInputCheckTriggered(VK_Escape)) {
        nextState = MainMenu;
    }
}
void DrawNothing() {}
}  // namespace

void MainMenuLoad() {}
void MainMenuInit() { OBGfxSetBackgroundColor(0.0f, 0.0f, 0.1f); }
void MainMenuUpdate() {
    if (OBInputCheckTriggered(VK_Enter)) {
        nextState = Battle;
    }
    if (OBInputCheckTriggered(VK_Escape)) {
        nextState = Quit;
    }
}
void MainMenuDraw() { DrawNothing(); }
void MainMenuFree() {}
void MainMenuUnload() {}

void BattleLoad() {}
void BattleInit() { OBGfxSetBackgroundColor(0.3f, 0.3f, 0.3f); }
void BattleUpdate() { BackToMenuOnEscape(); }
void BattleDraw() {}
void BattleFree() {}
void BattleUnload() {}

void TutorialLoad() {}
void TutorialInit() {}
void TutorialUpdate() { BackToMenuOnEscape(); }
void TutorialDraw() {}
void TutorialFree() {}
void TutorialUnload() {}

void SettingsLoad() {}
void SettingsInit() {}
void SettingsUpdate() { BackToMenuOnEscape(); }
void SettingsDraw() {}

void CreditsLoad() {}
void CreditsInit() {}
void CreditsDraw() { BackToMenuOnEscape(); }
