// Handlers of the MainMenu screen.
#pragma once

void MainMenuLoad();
void MainMenuInit();
void MainMenuUpdate();
void MainMenuDraw();
void MainMenuFree();
void MainMenuUnload();
