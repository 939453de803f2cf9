#pragma once
// Where a window that a page of ours opens goes: over its opener, on the opener's screen.
#include "app/window_placement.h"

// The popup's size asked for, in pixels at 96 DPI: room for a sign-in form.
constexpr int kPopupWidth = 600;
constexpr int kPopupHeight = 720;

// opener and workArea in physical pixels (workArea: the opener's monitor without the taskbar);
// width and height the size wanted. Centred over the opener, no larger than the work area and
// moved into it where the opener hangs over its edge.
WindowRect popupWindowRect(const WindowRect& opener, const WindowRect& workArea, int width, int height);
