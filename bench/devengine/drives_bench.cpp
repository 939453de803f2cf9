// The handler of the trivial bound call alone: lumWinGetDrives called in a plain program, as the
// program calls it for the page, median and least of 40 after 5 to warm up. Beside the call
// under the development engine, it tells the handler's own share of that call.
// Run under Wine: cmake/wine-emulator.sh build/bench/devengine/drives_bench.exe
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "bridge/drives.h"

int main() {
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  std::vector<double> times;
  std::string drives;
  for (int i = 0; i < 45; ++i) {
    LARGE_INTEGER start, end;
    QueryPerformanceCounter(&start);
    drives = lumWinGetDrives("[]");
    QueryPerformanceCounter(&end);
    if (i >= 5)
      times.push_back(1000.0 * static_cast<double>(end.QuadPart - start.QuadPart) / frequency.QuadPart);
  }
  std::sort(times.begin(), times.end());
  std::printf("lumWinGetDrives median %.3f ms least %.3f ms (%s)\n", times[times.size() / 2], times.front(),
              drives.c_str());
  return 0;
}
