#include "app/window_placement.h"

#include <algorithm>

WindowRect centredWindowRect(int screenWidth, int screenHeight) {
  const int width = std::min(1320, screenWidth - 40);
  const int height = std::min(860, screenHeight - 60);
  return {(screenWidth - width) / 2, (screenHeight - height) / 2, width, height};
}
