// Entry point: start-up, the frame loop and the shut-down, in the game's order.
#include <cstdio>
#include <string>
#include <vector>

#include "app/match_setup.h"
#include "app/opponent.h"
#include "app/options.h"
#include "app/paths.h"
#include "app/settings.h"
#include "app/shared_assets.h"
#include "app/state_manager.h"
#include "battle/battle_state.h"
#include "engine/engine.h"
#include "net/net_client.h"
#include "screens/main_menu.h"

namespace {

// What every screen but the start-up logo needs: the relay's client, the
// sounds and the shared fonts. The menu's music starts once it is loaded.
void LoadRestOfGame() {
    netClient = StartNetClient();
    LoadSharedSounds();
    CreateSharedFonts();
    if (currentState == MainMenu) {
        StartMusic();
    }
}

int GameMain(void* instance, int showCommand) {
    OBSysInit(instance, showCommand, 1600, 900, 1, 60, false, nullptr);
    OBSysReset();
    OBSysSetWindowTitle("Kraterra");
    OBSysSetWindowIcon(AssetPath("Assets/icon.ico").c_str(), 32, 16);
    CreateSharedMeshes();  // the logo is drawn on the shared quad

    // Every start reads the player's settings, so a game begun straight in a
    // battle plays with them and saves them back unchanged.
    LoadSettings();
    OBSysSetFullScreen(gameSettings.fullscreen);
    cpuOpponentChoice = launchOptions.cpuGiven ? launchOptions.cpuLevel : LoadOpponentChoice();
    cpuPlayer1Choice = launchOptions.cpu1Level;
    LoadPlayerNames();
    mainMenu.menuPlayerName = matchSetup.onlineName;
    if (launchOptions.startState == Battle) {
        PickSinglePlayerSeed();
    }
    ResetStateManager(launchOptions.startState);

    // A start in the menu shows the logo first and loads the rest while it
    // is up; any other screen needs it all from its first frame.
    bool restLoaded = launchOptions.startState != MainMenu;
    if (restLoaded) {
        LoadRestOfGame();
    }
    for (;;) {
        OBSysFrameStart();
        // Closing the window, Ctrl-C, SIGTERM and the end of a --frames run
        // all leave through Quit, so the current screen is freed as usual.
        if (OBSysQuitRequested()) {
            nextState = Quit;
        }
        if (!RunStateFrame(stateTable)) {
            break;
        }
        OBSysFrameEnd();
        if (!restLoaded) {
            LoadRestOfGame();
            restLoaded = true;
        }
    }

    OBSysFrameEnd();
    FreeSharedMeshesAndFonts();
    MainMenuFree();
    StopMusicAndEngineLoop();
    UnloadSharedSounds();
    if (netClient) {
        StopNetClient(netClient);
    }
    OBSysExit();
}

}  // namespace

int main(int argc, char** argv) {
    // The console shows every line as it happens, whichever thread wrote it.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    OBSysConfig config;
    std::string error;
    switch (ParseLaunchOptions(argc, argv, &launchOptions, &config, &error)) {
    case ParseResult::ShowHelp:
        std::fputs(UsageText(), stdout);
        std::fputs(FilesHelpText(OBSysProgramFolder()).c_str(), stdout);
        return 0;
    case ParseResult::ShowVersion:
        std::fputs(VersionText(), stdout);
        return 0;
    case ParseResult::Error:
        std::fprintf(stderr, "kraterra: %s\n", error.c_str());
        return 2;
    case ParseResult::Run:
        break;
    }
    config.applicationId = KRATERRA_APP_ID;
    if (!OBSysConfigure(config)) {
        return 2;
    }
    std::vector<std::string> looked;
    if (!FindAssetFolder(OBSysProgramFolder(), &looked)) {
        std::string folders;
        for (const std::string& folder : looked) {
            folders += (folders.empty() ? "" : ", ") + folder;
        }
        std::fprintf(stderr, "kraterra: cannot find the game's assets; looked in %s\n", folders.c_str());
        return 1;
    }
    return GameMain(nullptr, 0);
}
