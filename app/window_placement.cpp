#include "app/window_placement.h"

#include <algorithm>

#include "app/window_size.h"

WindowRect centredWindowRect(int screenWidth, int screenHeight) {
  const int width = std::min(kWindowWidth, screenWidth - 40);
  const int height = std::min(kWindowHeight, screenHeight - 60);
  return {(screenWidth - width) / 2, (screenHeight - height) / 2, width, height};
}
