// Entry point: start-up, the frame loop and the shut-down, in the game's order.
#include <cstdio>
#include <string>

#include "app/options.h"
#include "app/shared_assets.h"
#include "app/state_manager.h"
#include "engine/engine.h"
#include "net/net_client.h"
#include "screens/main_menu.h"

namespace {

int GameMain(void* instance, int showCommand) {
    OBSysInit(instance, showCommand, 1600, 900, 1, 60, false, nullptr);
    OBSysReset();
    OBSysSetWindowTitle("Kraterra");
    OBSysSetWindowIcon("Assets/icon.ico", 32, 16);

    netClient = StartNetClient();

    LoadSharedSounds();
    CreateSharedFonts();
    CreateSharedMeshes();

    ResetStateManager(launchOptions.startState);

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
    return GameMain(nullptr, 0);
}
