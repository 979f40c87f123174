// Handlers of the Settings screen.
#pragma once

void SettingsLoad();
void SettingsInit();
void SettingsUpdate();
void SettingsDraw();
