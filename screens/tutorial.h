// Handlers of the Tutorial screen.
#pragma once

void TutorialLoad();
void TutorialInit();
void TutorialUpdate();
void TutorialDraw();
void TutorialFree();
void TutorialUnload();
