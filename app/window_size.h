#pragma once
// The main window's sizes: what the window asks for, how far it may shrink, and the browser
// window of the fallback, which opens at the same size.

// The size asked for, in pixels at 96 DPI; the placement may make it smaller on small screens.
constexpr int kWindowWidth = 1320;
constexpr int kWindowHeight = 860;

// The smallest outer size the user can drag the window to, in pixels.
constexpr int kMinimumWindowWidth = 420;
constexpr int kMinimumWindowHeight = 620;
