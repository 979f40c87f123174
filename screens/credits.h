// Handlers of the Credits screen.
#pragma once

void CreditsLoad();
void CreditsInit();
void CreditsDraw();
