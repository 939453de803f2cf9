#pragma once
// The caption follows the user's light or dark app theme.
#include <windows.h>

namespace webview {

// True when the user chose the dark app theme.
bool appsUseDarkTheme();

// Sets the window's immersive dark-mode caption attribute to match the app theme.
void applyThemeToCaption(HWND window);

// True for the WM_SETTINGCHANGE that announces a change of the colour theme.
bool isColourThemeChange(UINT message, LPARAM lParam);

}  // namespace webview
