/*
 * Runs the NEW GAME screen in one of two modes, chosen each frame by matchSetup.roundPending: the
 * form (both sides, names, rounds, landscape) or the round card shown before a later round.
 * NewGameUpdate reads the cursor, passes control to UpdateForm or UpdateCard, and in seed mode
 * keeps the cached landscape preview matched to the shown seed. StartGame copies the form into the
 * process-wide choices and calls StartMatch. BeginRound then stores the round's seed and requests
 * the Battle state. The preview mesh lives in newGame; Load and Free release it.
 */
#include "screens/new_game.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "app/controls.h"
#include "app/crand.h"
#include "app/opponent.h"
#include "app/options.h"
#include "app/settings.h"
#include "app/shared_assets.h"
#include "app/state_manager.h"
#include "battle/battle_state.h"
#include "battle/terrain.h"
#include "chat/chat.h"
#include "screens/main_menu.h"
#include "screens/name_entry.h"
#include "screens/screen_draw.h"

// Process-wide. NewGameInit resets the selection and editing fields on each entry; the sides,
// rounds and seed are refilled from the saved choices only when the form is shown.
NewGameState newGame;

namespace {

// ------------------------------------------------------------- layout --
// World pixels, y up, origin at the window's centre.

struct Box {
    // The position is the centre, so the box spans x ± width/2 and y ± height/2.
    float x, y, width, height;  // centre and size
};

// Edges count as inside. For example, StartBox (x -300, width 340) takes clicks from x -470 to
// -130.
bool Inside(const Box& box, float x, float y) {
    return x >= box.x - box.width / 2.0f && x <= box.x + box.width / 2.0f && y >= box.y - box.height / 2.0f &&
           y <= box.y + box.height / 2.0f;
}

constexpr float LabelX = -720.0f;
constexpr float LeftColumnX = -300.0f;
constexpr float RightColumnX = 150.0f;
constexpr float ControlWidth = 340.0f;
constexpr float ControlHeight = 50.0f;
// Indexed by the row enum. START and BACK share a height because they sit side by side, one per
// column.
constexpr float RowY[NewGameRowCount] = {230.0f, 140.0f, 50.0f, -40.0f, -360.0f, -360.0f};

constexpr Box NameBoxes[MatchPlayers] = {{LeftColumnX, RowY[RowPlayer1], ControlWidth, ControlHeight},
                                         {LeftColumnX, RowY[RowPlayer2], ControlWidth, ControlHeight}};
constexpr Box SideBoxes[MatchPlayers] = {{RightColumnX, RowY[RowPlayer1], ControlWidth, ControlHeight},
                                         {RightColumnX, RowY[RowPlayer2], ControlWidth, ControlHeight}};
constexpr Box RoundsBox = {LeftColumnX, RowY[RowRounds], ControlWidth, ControlHeight};
constexpr Box LandscapeBox = {LeftColumnX, RowY[RowLandscape], ControlWidth, ControlHeight};
constexpr Box SeedBox = {RightColumnX, RowY[RowLandscape], ControlWidth, ControlHeight};
// The seed box ends at 150 + 170 = 320. A centre 90 further out, at 410, with width 150 spans
// 335..485, which leaves a 15 px gap.
constexpr Box RollBox = {RightColumnX + ControlWidth / 2.0f + 90.0f, RowY[RowLandscape], 150.0f, ControlHeight};
constexpr Box StartBox = {LeftColumnX, RowY[RowStart], ControlWidth, 60.0f};
constexpr Box BackBox = {RightColumnX, RowY[RowBack], ControlWidth, 60.0f};

// The preview: the whole window's landscape at a quarter of its size.
constexpr float PreviewScale = 0.25f;
// 400 by 225 world pixels at size 1.
constexpr float PreviewWidth = 1600.0f * PreviewScale;
constexpr float PreviewHeight = 900.0f * PreviewScale;
constexpr float PreviewX = RightColumnX;
constexpr float PreviewY = -195.0f;
// The round card's preview, larger and centred.
constexpr float CardPreviewScale = 1.5f;
constexpr float CardPreviewY = -120.0f;

// TextWidth multiplies characters × 30 × 0.8 × scale. This is a fixed-advance estimate, not a
// measured width.
constexpr float FontPixels = 30.0f;          // fontNormal
constexpr float CharAdvance = 0.8f;          // of the font's pixel size, per character
// OBGfxPrint takes positions divided by these, so x -720 becomes -0.9.
constexpr float HalfWidth = 800.0f;          // world pixels to print units
constexpr float HalfHeight = 450.0f;

const float Gold[4] = {1.0f, 0.9f, 0.3f, 1.0f};
const float White[4] = {1.0f, 1.0f, 1.0f, 1.0f};
const float Grey[4] = {0.6f, 0.6f, 0.6f, 1.0f};
const float Dim[4] = {0.45f, 0.45f, 0.45f, 1.0f};

constexpr const char* SideLabels[CpuLevelCount] = {"PERSON", "CPU: EASY", "CPU: NORMAL", "CPU: HARD"};
constexpr const char* RoundsLabels[RoundChoiceCount] = {"1 ROUND", "BEST OF 3", "BEST OF 5"};
constexpr const char* RowLabels[4] = {"PLAYER 1", "PLAYER 2", "ROUNDS", "LANDSCAPE"};
constexpr const char* FormHint = "UP/DOWN choose   LEFT/RIGHT change   ENTER edit or start   ESC back";
constexpr const char* CardHint = "ENTER play   ESC main menu";

float cursorX = 0.0f;
float cursorY = 0.0f;

// --------------------------------------------------------------- text --

float TextWidth(size_t characters, float scale) {
    // For example, five characters at scale 0.6 are 5 × 30 × 0.8 × 0.6 = 72 world pixels wide.
    return static_cast<float>(characters) * FontPixels * CharAdvance * scale;
}

// Text whose left end is at world x, vertically centred on world y.
void PrintAt(const char* text, float x, float y, float scale, const float* colour) {
    // The y is lowered by 35% of the scaled font height so the line sits roughly centred on y; at
    // scale 0.6 that is 6.3 px.
    OBGfxPrint(fontNormal, text, x / HalfWidth, (y - FontPixels * scale * 0.35f) / HalfHeight, scale, colour[0],
               colour[1], colour[2], colour[3]);
}

void PrintCentred(const char* text, float x, float y, float scale, const float* colour) {
    PrintAt(text, x - TextWidth(std::strlen(text), scale) / 2.0f, y, scale, colour);
}

// -------------------------------------------------------------- preview --

// A side's name as the battle will show it.
std::string SideName(int player) {
    // Reads the committed process-wide choices, not the form, so the card names the sides
    // StartGame saved.
    const int32_t level = player == 0 ? cpuPlayer1Choice : cpuOpponentChoice;
    if (level == CpuNone) {
        return LocalPlayerName(player);
    }
    return std::string("CPU (") + CpuLevelLabel(level) + ")";
}

uint32_t ShownSeed() {
    // Returns 0 in random mode, but NewGameUpdate only refreshes the preview in seed mode.
    return newGame.randomLandscape ? 0 : TypedSeed(newGame.seedDigits);
}

// The terrain a seed gives, as the battle builds it, one quad per column:
// light sand at the surface darkening to the bedrock.
OBMesh BuildPreviewMesh(uint32_t seed) {
    TerrainGrid grid;
    RandomStream random;
    RandomSeed(random, seed);
    FillTerrainFromRandom(grid, random);
    // Surface vertices get top and base vertices get bottom, so each column is a vertical
    // gradient.
    const uint32_t top = 0xFFE0C080;
    const uint32_t bottom = 0xFF5A3A1E;
    const float column = CellSize * PreviewScale;
    OBGfxMeshStart();
    for (int c = 0; c < GridColumns; ++c) {
        // Counts solid cells upward from row 0 and stops at the first gap. Anything solid above
        // that gap is not drawn.
        int height = 0;
        while (height < GridRows && IsCellSolid(grid, c, height)) {
            ++height;
        }
        // The mesh is built centred on its own origin, so DrawMeshAt can place and scale it
        // anywhere.
        const float x0 = -PreviewWidth / 2.0f + c * column;
        const float x1 = x0 + column;
        const float y0 = -PreviewHeight / 2.0f;
        const float y1 = y0 + height * CellSize * PreviewScale;
        // Two triangles make the column's quad: the base corners use the bottom colour and the
        // surface corners use the top colour.
        OBGfxTriAdd(x0, y0, bottom, 0.0f, 0.0f, x1, y0, bottom, 0.0f, 0.0f, x1, y1, top, 0.0f, 0.0f);
        OBGfxTriAdd(x0, y0, bottom, 0.0f, 0.0f, x1, y1, top, 0.0f, 0.0f, x0, y1, top, 0.0f, 0.0f);
    }
    return OBGfxMeshEnd();
}

void FreePreview() {
    if (newGame.previewMesh) {
        OBGfxMeshFree(newGame.previewMesh);
        newGame.previewMesh = nullptr;
    }
    newGame.previewValid = false;
}

void RefreshPreview(uint32_t seed) {
    // Called every frame in seed mode; the mesh is rebuilt only when the seed differs from the
    // cached one.
    if (newGame.previewValid && newGame.previewSeed == seed) {
        return;
    }
    FreePreview();
    newGame.previewMesh = BuildPreviewMesh(seed);
    newGame.previewSeed = seed;
    newGame.previewValid = true;
}

void DrawPreview(float x, float y, float size) {
    // A gold frame 3 px wider on each side, then a blue backdrop. The mesh was built at
    // PreviewScale, so size 1 gives 400×225 and the card's 1.5 gives 600×337.5.
    DrawColouredRect(unitSquareMesh, PreviewWidth * size + 6.0f, PreviewHeight * size + 6.0f, x, y, Gold[0],
                     Gold[1], Gold[2], Gold[3]);
    DrawColouredRect(unitSquareMesh, PreviewWidth * size, PreviewHeight * size, x, y, 0.35f, 0.55f, 0.85f, 1.0f);
    if (newGame.previewMesh) {
        OBGfxSetColorToMultiply(1.0f, 1.0f, 1.0f, 1.0f);
        DrawMeshAt(newGame.previewMesh, size, size, x, y);
    }
}

// -------------------------------------------------------------- choices --

void StepSide(int player, int step) {
    int32_t& side = newGame.sides[player];
    // The double modulo wraps both ways, since C++ % keeps the sign of a negative sum: level 0
    // stepped by -1 gives (-1 % n + n) % n = n - 1, the last level.
    side = ((side + step) % CpuLevelCount + CpuLevelCount) % CpuLevelCount;
    std::printf("[NewGame] Player %d: %s\n", player + 1, SideLabel(side));
}

void StepRounds(int step) {
    newGame.roundChoice = ((newGame.roundChoice + step) % RoundChoiceCount + RoundChoiceCount) % RoundChoiceCount;
}

void RollSeed() {
    // Rolling always leaves random mode, so the rolled seed is the one that will be played.
    newGame.seedDigits = std::to_string(RollLandscapeSeed());
    newGame.randomLandscape = false;
}

void ToggleLandscape() {
    newGame.randomLandscape = !newGame.randomLandscape;
    // Switching to seed mode with no digits rolls one, so the seed box never opens empty.
    if (!newGame.randomLandscape && newGame.seedDigits.empty()) {
        RollSeed();
    }
}

void FocusName(int player) {
    if (newGame.sides[player] != CpuNone) {
        return;  // the computer's name is its level
    }
    newGame.editingName = player;
    newGame.caretTimer = 0.0f;
    newGame.selectedRow = player == 0 ? RowPlayer1 : RowPlayer2;
}

void EndNameEditing() {
    newGame.editingName = -1;
    // Names are saved each time editing ends, whether by Enter, Esc or a click.
    SavePlayerNames();
}

// The round begins: its seed becomes the battle's.
void BeginRound(uint32_t seed) {
    // The round's seed becomes masterSeed, and nextState hands the switch to the Battle state.
    masterSeed = static_cast<int32_t>(seed);
    if (launchOptions.seedGiven) {
        // The battle builds single-player worlds from --seed when it was
        // given; the landscape chosen here replaces it for this run.
        launchOptions.seed = seed;
    }
    // Each round starts with player index 0 to move.
    battle.currentPlayer = 0;
    // Cleared so the next entry to this screen shows the form unless roundPending is set again
    // before then.
    matchSetup.roundPending = false;
    std::printf("[Menu] Singleplayer start. Seed: %u\n", static_cast<unsigned>(seed));
    nextState = Battle;
}

// Copies the form into the process-wide choices and starts round one.
void StartGame() {
    // Editing is closed without saving here; SavePlayerNames below saves the names anyway.
    if (newGame.editingName >= 0) {
        newGame.editingName = -1;
    }
    cpuPlayer1Choice = newGame.sides[0];
    cpuOpponentChoice = newGame.sides[1];
    SaveOpponentChoice(cpuOpponentChoice);
    matchSetup.roundsToWin = RoundsToWinChoices[newGame.roundChoice];
    matchSetup.randomLandscape = newGame.randomLandscape;
    // The typed seed is stored even in random mode, so the form can show it again next time.
    matchSetup.landscapeSeed = TypedSeed(newGame.seedDigits);
    SavePlayerNames();
    StartMatch();
    std::printf("[NewGame] %s (%s) vs %s (%s), %s, landscape %s\n", SideName(0).c_str(),
                CpuLevelName(newGame.sides[0]), SideName(1).c_str(), CpuLevelName(newGame.sides[1]),
                RoundsLabel(matchSetup.roundsToWin), newGame.randomLandscape ? "random" : newGame.seedDigits.c_str());
    // NextRoundSeed is asked only after StartMatch has received the rounds and landscape choices.
    BeginRound(NextRoundSeed());
}

// The round card: the score so far and the landscape of the round to come.
void EnterRoundCard() {
    // The card previews NextRoundSeed, and UpdateCard starts the round from previewSeed, so the
    // landscape shown is the one played.
    matchSetup.roundPending = true;
    newGame.editingName = -1;
    RefreshPreview(NextRoundSeed());
    OBInputScriptMark("newgame:card");
}

void LeaveToMenu() {
    // Clearing roundPending abandons the match, so the next visit opens the form instead of the
    // card.
    matchSetup.roundPending = false;
    nextState = MainMenu;
}

// ---------------------------------------------------------------- input --

// A click on a control changes it and selects its row.
void HandleClick() {
    // Boxes are checked in a fixed order, and each click changes one control at most.
    for (int player = 0; player < MatchPlayers; ++player) {
        if (Inside(NameBoxes[player], cursorX, cursorY)) {
            FocusName(player);
            return;
        }
        if (Inside(SideBoxes[player], cursorX, cursorY)) {
            newGame.selectedRow = player == 0 ? RowPlayer1 : RowPlayer2;
            StepSide(player, 1);
            return;
        }
    }
    if (Inside(RoundsBox, cursorX, cursorY)) {
        newGame.selectedRow = RowRounds;
        StepRounds(1);
    } else if (Inside(LandscapeBox, cursorX, cursorY)) {
        newGame.selectedRow = RowLandscape;
        ToggleLandscape();
    } else if (Inside(SeedBox, cursorX, cursorY)) {
        newGame.selectedRow = RowLandscape;
        if (newGame.randomLandscape) {
            ToggleLandscape();
        }
    } else if (Inside(RollBox, cursorX, cursorY)) {
        newGame.selectedRow = RowLandscape;
        RollSeed();
    } else if (Inside(StartBox, cursorX, cursorY)) {
        StartGame();
    } else if (Inside(BackBox, cursorX, cursorY)) {
        LeaveToMenu();
    }
}

// Digits typed on the landscape row make it a seed, Backspace erases one.
void TypeSeed() {
    // The first unshifted digit or Backspace hands this frame's keys to EditTypedDigits, which
    // reads them all from the start and skips letters. The early return keeps the keys from being
    // applied twice. In random mode that first key also clears the old digits, so typing starts a
    // fresh seed.
    const int count = OBInputTypedKeyCount();
    for (int i = 0; i < count; ++i) {
        const OBTypedKey typed = OBInputTypedKey(i);
        const bool digit = typed.key >= '0' && typed.key <= '9' && !typed.shift;
        if (typed.key == VK_Backspace || digit) {
            if (newGame.randomLandscape) {
                newGame.randomLandscape = false;
                newGame.seedDigits.clear();
            }
            EditTypedDigits(&newGame.seedDigits, MaxSeedDigits);
            return;
        }
    }
}

void ChangeRow(int step) {
    switch (newGame.selectedRow) {
    case RowPlayer1:
    case RowPlayer2:
        StepSide(newGame.selectedRow == RowPlayer1 ? 0 : 1, step);
        break;
    case RowRounds:
        StepRounds(step);
        break;
    case RowLandscape:
        ToggleLandscape();
        break;
    case RowStart:
    case RowBack:
        // On the bottom row, Left selects START and Right selects BACK.
        newGame.selectedRow = step < 0 ? RowStart : RowBack;
        break;
    default:
        break;
    }
}

void ChooseRow() {
    switch (newGame.selectedRow) {
    case RowPlayer1:
    case RowPlayer2:
        FocusName(newGame.selectedRow == RowPlayer1 ? 0 : 1);
        break;
    case RowLandscape:
        RollSeed();
        break;
    case RowStart:
        StartGame();
        break;
    case RowBack:
        LeaveToMenu();
        break;
    default:
        break;
    }
}

void UpdateForm(float dt) {
    // The click is read once here and used both to end name editing and as a normal click.
    const bool clicked = OBInputCheckTriggered(VK_MouseLeft);
    // While a name is being edited, keys go straight into matchSetup.names, and arrows, Enter and
    // Esc do nothing else. Enter or Esc ends editing and uses up the frame. A click ends editing,
    // then falls through as an ordinary click, so clicking the other name box moves the focus
    // there.
    if (newGame.editingName >= 0) {
        newGame.caretTimer += dt;
        std::string& name = matchSetup.names[newGame.editingName];
        if (EditTypedName(&name, MaxNameLength)) {
            EndNameEditing();
            return;
        }
        if (!clicked) {
            return;
        }
        EndNameEditing();
    }
    if (clicked) {
        HandleClick();
        return;
    }
    if (OBInputCheckTriggered(VK_Up) || PadActionPressed(PadAction::MenuUp)) {
        // Up from START or any later row moves to the row before START; max keeps the result at or
        // above 0.
        newGame.selectedRow = std::max(0, std::min(newGame.selectedRow, static_cast<int32_t>(RowStart)) - 1);
    }
    if (OBInputCheckTriggered(VK_Down) || PadActionPressed(PadAction::MenuDown)) {
        // Down stops at START.
        newGame.selectedRow = std::min(newGame.selectedRow + 1, static_cast<int32_t>(RowStart));
    }
    if (OBInputCheckTriggered(VK_Left) || PadActionPressed(PadAction::MenuLeft)) {
        ChangeRow(-1);
    }
    if (OBInputCheckTriggered(VK_Right) || PadActionPressed(PadAction::MenuRight)) {
        ChangeRow(1);
    }
    // On the landscape row, digits and Backspace edit the seed and R rolls a new one; R is not a
    // digit, so TypeSeed ignores it.
    if (newGame.selectedRow == RowLandscape) {
        TypeSeed();
        if (OBInputCheckTriggered('R')) {
            RollSeed();
        }
    }
    // Enter wins over a leave press made in the same frame.
    if (OBInputCheckTriggered(VK_Enter) || PadActionPressed(PadAction::Choose)) {
        ChooseRow();
    } else if (LeavePressed()) {
        LeaveToMenu();
    }
}

void UpdateCard() {
    const bool clicked = OBInputCheckTriggered(VK_MouseLeft);
    // The card's PLAY and MAIN MENU buttons reuse the form's START and BACK boxes, so clicks are
    // tested against those.
    if (OBInputCheckTriggered(VK_Enter) || PadActionPressed(PadAction::Choose) ||
        (clicked && Inside(StartBox, cursorX, cursorY))) {
        BeginRound(newGame.previewSeed);
    } else if (LeavePressed() || (clicked && Inside(BackBox, cursorX, cursorY))) {
        LeaveToMenu();
    }
}

// ----------------------------------------------------------------- draw --

void DrawControl(const Box& box, const char* text, bool selected, bool live, bool arrows) {
    const float* frame = selected ? Gold : Dim;
    DrawColouredRect(unitSquareMesh, box.width + 4.0f, box.height + 4.0f, box.x, box.y, frame[0], frame[1], frame[2],
                     frame[3]);
    DrawColouredRect(unitSquareMesh, box.width, box.height, box.x, box.y, 0.07f, 0.07f, 0.14f, 1.0f);
    OBGfxSetColorToMultiply(1.0f, 1.0f, 1.0f, 1.0f);
    // Text is dim when the control is not live, gold when it is selected, white otherwise.
    const float* colour = !live ? Dim : (selected ? Gold : White);
    PrintCentred(text, box.x, box.y, 0.6f, colour);
    if (arrows) {
        PrintAt("<", box.x - box.width / 2.0f + 10.0f, box.y, 0.6f, colour);
        PrintAt(">", box.x + box.width / 2.0f - 10.0f - TextWidth(1, 0.6f), box.y, 0.6f, colour);
    }
}

void DrawNameBox(int player, bool selected) {
    const bool computer = newGame.sides[player] != CpuNone;
    const bool editing = newGame.editingName == player;
    std::string text;
    const float* colour = White;
    if (computer) {
        text = std::string("CPU (") + CpuLevelLabel(newGame.sides[player]) + ")";
        colour = Dim;
    } else if (matchSetup.names[player].empty() && !editing) {
        text = player == 0 ? "Player 1" : "Player 2";
        colour = Grey;
    } else {
        text = matchSetup.names[player];
        // The caret blinks at 1 Hz: int(2 × t) is even for t in 0–0.5 s, odd for 0.5–1 s.
        // FocusName resets the timer, so the caret shows at once.
        if (editing && static_cast<int>(2.0f * newGame.caretTimer) % 2 == 0) {
            text += "|";
        }
        colour = editing ? Gold : White;
    }
    const Box& box = NameBoxes[player];
    const float* frame = editing || selected ? Gold : Dim;
    DrawColouredRect(unitSquareMesh, box.width + 4.0f, box.height + 4.0f, box.x, box.y, frame[0], frame[1], frame[2],
                     frame[3]);
    DrawColouredRect(unitSquareMesh, box.width, box.height, box.x, box.y, 0.07f, 0.07f, 0.14f, 1.0f);
    OBGfxSetColorToMultiply(1.0f, 1.0f, 1.0f, 1.0f);
    PrintAt(text.c_str(), box.x - box.width / 2.0f + 14.0f, box.y, 0.6f, colour);
}

void DrawButton(const Box& box, const char* label, bool selected) {
    const float* fill = selected ? Gold : Grey;
    DrawColouredRect(unitSquareMesh, box.width, box.height, box.x, box.y, fill[0], fill[1], fill[2], 1.0f);
    OBGfxSetColorToMultiply(1.0f, 1.0f, 1.0f, 1.0f);
    const float dark[4] = {0.1f, 0.05f, 0.2f, 1.0f};
    PrintCentred(label, box.x, box.y, 0.8f, dark);
}

void DrawForm() {
    PrintCentred("NEW GAME", 0.0f, 360.0f, 1.6f, Gold);
    // Only the four rows that have RowLabels get a label; START and BACK are labelled on their
    // buttons.
    for (int row = RowPlayer1; row <= RowLandscape; ++row) {
        const bool selected = newGame.selectedRow == row;
        PrintAt(RowLabels[row], LabelX, RowY[row], 0.65f, selected ? Gold : White);
        if (selected) {
            PrintAt(">", LabelX - 40.0f, RowY[row], 0.65f, Gold);
        }
    }
    for (int player = 0; player < MatchPlayers; ++player) {
        const bool selected = newGame.selectedRow == (player == 0 ? RowPlayer1 : RowPlayer2);
        DrawNameBox(player, selected);
        DrawControl(SideBoxes[player], SideLabel(newGame.sides[player]), selected, true, true);
    }
    const bool roundsSelected = newGame.selectedRow == RowRounds;
    DrawControl(RoundsBox, RoundsLabels[newGame.roundChoice], roundsSelected, true, true);

    const bool landscapeSelected = newGame.selectedRow == RowLandscape;
    DrawControl(LandscapeBox, newGame.randomLandscape ? "RANDOM" : "SEED", landscapeSelected, true, true);
    const std::string seedText =
        newGame.randomLandscape ? std::string("NEW EVERY ROUND") : "SEED " + newGame.seedDigits;
    DrawControl(SeedBox, seedText.c_str(), landscapeSelected, !newGame.randomLandscape, false);
    DrawControl(RollBox, "ROLL", false, true, false);

    // In random mode the landscape is only chosen per round, so a "?" panel replaces the preview.
    if (newGame.randomLandscape) {
        DrawColouredRect(unitSquareMesh, PreviewWidth + 6.0f, PreviewHeight + 6.0f, PreviewX, PreviewY, Dim[0], Dim[1],
                         Dim[2], 1.0f);
        DrawColouredRect(unitSquareMesh, PreviewWidth, PreviewHeight, PreviewX, PreviewY, 0.07f, 0.07f, 0.14f, 1.0f);
        OBGfxSetColorToMultiply(1.0f, 1.0f, 1.0f, 1.0f);
        PrintCentred("?", PreviewX, PreviewY, 2.0f, Dim);
    } else {
        DrawPreview(PreviewX, PreviewY, 1.0f);
    }

    DrawButton(StartBox, "START", newGame.selectedRow == RowStart);
    DrawButton(BackBox, "BACK", newGame.selectedRow == RowBack);
    PrintCentred(FormHint, 0.0f, -425.0f, 0.45f, Grey);
}

void DrawCard() {
    // Counted from roundsPlayed, so the card after one finished round shows ROUND 2.
    const int round = matchSetup.roundsPlayed + 1;
    char title[64];
    if (matchSetup.roundsToWin == 1) {
        std::snprintf(title, sizeof title, "READY?");
    } else {
        std::snprintf(title, sizeof title, "ROUND %d  -  %s", round, RoundsLabel(matchSetup.roundsToWin));
    }
    PrintCentred(title, 0.0f, 360.0f, 1.2f, Gold);
    char score[96];
    std::snprintf(score, sizeof score, "%d  :  %d", static_cast<int>(matchSetup.score[0]),
                  static_cast<int>(matchSetup.score[1]));
    const std::string left = SideName(0);
    const std::string right = SideName(1);
    PrintCentred(score, 0.0f, 250.0f, 1.4f, White);
    // The left name is right-aligned to end at -120 - 60 = -180, mirroring the right name, which
    // starts at 180.
    PrintAt(left.c_str(), -120.0f - TextWidth(left.size(), 0.9f) - 60.0f, 250.0f, 0.9f, White);
    PrintAt(right.c_str(), 180.0f, 250.0f, 0.9f, White);
    char seedLine[48];
    std::snprintf(seedLine, sizeof seedLine, "LANDSCAPE %u", static_cast<unsigned>(newGame.previewSeed));
    PrintCentred(seedLine, 0.0f, 140.0f, 0.55f, Grey);
    DrawPreview(0.0f, CardPreviewY, CardPreviewScale);
    DrawButton(StartBox, "PLAY", true);
    DrawButton(BackBox, "MAIN MENU", false);
    PrintCentred(CardHint, 0.0f, -425.0f, 0.45f, Grey);
}

}  // namespace

// ------------------------------------------------------------ handlers --

uint32_t TypedSeed(const std::string& digits) {
    // Reads at most MaxSeedDigits characters and stops at the first non-digit; empty input gives
    // 0. The value accumulates in 64 bits and is clamped, so a typed 5000000000, if that many
    // digits are allowed, comes out as 4294967295.
    uint64_t seed = 0;
    for (char c : digits.substr(0, MaxSeedDigits)) {
        if (c < '0' || c > '9') {
            break;
        }
        seed = seed * 10 + static_cast<uint64_t>(c - '0');
    }
    return static_cast<uint32_t>(std::min<uint64_t>(seed, UINT32_MAX));
}

const char* SideLabel(int32_t level) {
    // An out-of-range level still gets a label: the nearest end of the list.
    return SideLabels[std::clamp(level, 0, CpuLevelCount - 1)];
}

const char* RoundsLabel(int32_t roundsToWin) {
    for (int i = 0; i < RoundChoiceCount; ++i) {
        if (RoundsToWinChoices[i] == roundsToWin) {
            return RoundsLabels[i];
        }
    }
    // A roundsToWin matching no choice is labelled as the first choice.
    return RoundsLabels[0];
}

void NewGameLoad() {
    // Drops any old preview, so the first seed-mode update builds a new one.
    FreePreview();
}

void NewGameInit() {
    OBGfxSetBackgroundColor(0.0f, 0.0f, 0.1f);
    StartMusic();
    // A new match starts clean: no chat lines of an earlier one.
    ClearChat();
    // START is selected first, so Enter starts the game at once.
    newGame.selectedRow = RowStart;
    newGame.editingName = -1;
    newGame.caretTimer = 0.0f;
    // The card path skips reloading the form, so the form fields keep what they held.
    if (matchSetup.roundPending) {
        EnterRoundCard();
        return;
    }
    newGame.sides[0] = std::clamp(cpuPlayer1Choice, 0, CpuLevelCount - 1);
    newGame.sides[1] = std::clamp(cpuOpponentChoice, 0, CpuLevelCount - 1);
    // roundChoice stays unchanged if the saved roundsToWin matches no choice.
    for (int i = 0; i < RoundChoiceCount; ++i) {
        if (RoundsToWinChoices[i] == matchSetup.roundsToWin) {
            newGame.roundChoice = i;
        }
    }
    // A --seed launch option turns a saved random choice into seed mode showing that seed. A saved
    // fixed seed is shown as is, and BeginRound later writes the played seed into
    // launchOptions.seed.
    newGame.randomLandscape = matchSetup.randomLandscape && !launchOptions.seedGiven;
    if (launchOptions.seedGiven && matchSetup.randomLandscape) {
        newGame.seedDigits = std::to_string(launchOptions.seed);
    } else if (!matchSetup.randomLandscape) {
        newGame.seedDigits = std::to_string(matchSetup.landscapeSeed);
    }
}

void NewGameUpdate() {
    const float dt = static_cast<float>(OBFrameRateControllerGetFrameTime());
    ApplyVolumes();
    CursorInWorld(&cursorX, &cursorY);
    if (matchSetup.roundPending) {
        UpdateCard();
        return;
    }
    UpdateForm(dt);
    // In random mode the old preview mesh stays cached until seed mode returns.
    if (!newGame.randomLandscape) {
        RefreshPreview(ShownSeed());
    }
}

void NewGameDraw() {
    OBGfxSetRenderMode(1);
    OBGfxSetBlendMode(1);
    OBGfxSetTransparency(1.0f);
    OBGfxSetColorToAdd(0.0f, 0.0f, 0.0f, 0.0f);
    // The render state is set before this check, but nothing is drawn without the shared square
    // mesh or font.
    if (!unitSquareMesh || fontNormal < 0) {
        return;
    }
    if (matchSetup.roundPending) {
        DrawCard();
    } else {
        DrawForm();
    }
    // Leaves the multiply colour white for whatever draws next.
    OBGfxSetColorToMultiply(1.0f, 1.0f, 1.0f, 1.0f);
}

void NewGameFree() {
    FreePreview();
}
