#include "app/state_manager.h"
#include "screens/battle_screen.h"
#include "screens/credits.h"
#include "screens/main_menu.h"
#include "screens/new_game.h"
#include "screens/settings_screen.h"
#include "screens/tutorial.h"

// Indexed by GameStateId; the Quit state has no handlers.
const StateHandlers stateTable[StateCount] = {
    {MainMenuLoad, MainMenuInit, MainMenuUpdate, MainMenuDraw, MainMenuFree, MainMenuUnload},
    {BattleLoad, BattleInit, BattleUpdate, BattleDraw, BattleFree, BattleUnload},
    {TutorialLoad, TutorialInit, TutorialUpdate, TutorialDraw, TutorialFree, TutorialUnload},
    {SettingsLoad, SettingsInit, SettingsUpdate, SettingsDraw, nullptr, nullptr},
    {CreditsLoad, CreditsInit, nullptr, CreditsDraw, nullptr, nullptr},
    {NewGameLoad, NewGameInit, NewGameUpdate, NewGameDraw, NewGameFree, nullptr},
};
