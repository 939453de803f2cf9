#pragma once
// Where the main window goes on the primary screen, in physical pixels.

struct WindowRect {
  int x;
  int y;
  int width;
  int height;
  bool operator==(const WindowRect&) const = default;
};

// At most 1320 x 860, leaving at least 40 pixels of the width and 60 of the height free, centred.
WindowRect centredWindowRect(int screenWidth, int screenHeight);
