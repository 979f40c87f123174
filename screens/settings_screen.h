// The Settings screen: three volume sliders, MUTE ALL and FULLSCREEN toggles,
// RESET TO DEFAULT and CLOSE. It runs as the Settings state (from the main
// menu) and as an overlay over a running battle or the tutorial: while
// settingsOverlayOpen is set, their Update calls SettingsUpdate first and
// their Draw calls SettingsDraw last; CLOSE then only clears the flag.
#pragma once

// The Settings state's Load: reads the settings file.
void SettingsLoad();
// Entered as a state: music, full-screen mode, background.
void SettingsInit();
// Once per frame: fonts, volumes, clicks and slider drags.
void SettingsUpdate();
void SettingsDraw();
