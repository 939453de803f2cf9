// The handler of the trivial bound call alone: lumWinGetDrives called in a plain program, as the
// program calls it for the page, median and least of 40 after 5 to warm up. Beside the call
// under the development engine, it tells the handler's own share of that call. Then each system
// query the handler may make, timed alone on every drive of the machine, to show where the
// handler's time goes.
// Run under Wine: cmake/wine-emulator.sh build/bench/devengine/drives_bench.exe
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "bridge/drives.h"

namespace {

double milliseconds(const LARGE_INTEGER& start, const LARGE_INTEGER& end) {
  static LARGE_INTEGER frequency = [] {
    LARGE_INTEGER value;
    QueryPerformanceFrequency(&value);
    return value;
  }();
  return 1000.0 * static_cast<double>(end.QuadPart - start.QuadPart) / frequency.QuadPart;
}

// Median and least of 40 runs after 5 to warm up.
template <typename Work>
void printTimes(const char* name, const std::wstring& root, Work work) {
  std::vector<double> times;
  for (int i = 0; i < 45; ++i) {
    LARGE_INTEGER start, end;
    QueryPerformanceCounter(&start);
    work();
    QueryPerformanceCounter(&end);
    if (i >= 5) times.push_back(milliseconds(start, end));
  }
  std::sort(times.begin(), times.end());
  std::printf("  %-22s %-4ls median %.3f ms least %.3f ms\n", name, root.c_str(), times[times.size() / 2],
              times.front());
}

}  // namespace

int main() {
  std::string drives;
  printTimes("lumWinGetDrives", L"", [&] { drives = lumWinGetDrives("[]"); });
  std::printf("  result: %s\n", drives.c_str());

  std::printf("each query alone:\n");
  printTimes("GetLogicalDrives", L"", [] { GetLogicalDrives(); });
  const DWORD letters = GetLogicalDrives();
  for (int letter = 0; letter < 26; ++letter) {
    if (!(letters & (1u << letter))) continue;
    const std::wstring root = std::wstring(1, static_cast<wchar_t>(L'A' + letter)) + L":\\";
    const std::wstring sounds = root + L"SOUNDS";
    std::printf("%ls type %u\n", root.c_str(), GetDriveTypeW(root.c_str()));
    printTimes("GetDriveTypeW", root, [&] { GetDriveTypeW(root.c_str()); });
    printTimes("GetVolumeInformationW", root, [&] {
      wchar_t label[260] = {};
      GetVolumeInformationW(root.c_str(), label, 260, nullptr, nullptr, nullptr, nullptr, 0);
    });
    printTimes("GetFileAttributesW", root, [&] { GetFileAttributesW(sounds.c_str()); });
  }
  return 0;
}
