// Looks at a top-level window by its exact caption, for tests that drive a program from outside.
//   window_probe state TITLE     prints "class=<name> visible=<0|1> iconic=<0|1> foreground=<0|1>
//                                 rect=<x>,<y>,<width>,<height> icons=<big 0|1>,<small 0|1>"
//   window_probe minimize TITLE  minimises it
//   window_probe close TITLE     posts WM_CLOSE to it
// Exits 1 when no such window exists.
#include <windows.h>

#include <cstdio>
#include <cwchar>

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) return 2;
  const HWND window = FindWindowW(nullptr, argv[2]);
  if (!window) return 1;
  if (std::wcscmp(argv[1], L"minimize") == 0) {
    ShowWindow(window, SW_MINIMIZE);
    return 0;
  }
  if (std::wcscmp(argv[1], L"close") == 0) {
    PostMessageW(window, WM_CLOSE, 0, 0);
    return 0;
  }
  wchar_t className[256] = {};
  GetClassNameW(window, className, 256);
  RECT rect{};
  GetWindowRect(window, &rect);
  const bool bigIcon = SendMessageW(window, WM_GETICON, ICON_BIG, 0) != 0;
  const bool smallIcon = SendMessageW(window, WM_GETICON, ICON_SMALL, 0) != 0;
  std::printf("class=%ls visible=%d iconic=%d foreground=%d rect=%ld,%ld,%ld,%ld icons=%d,%d\n", className,
              IsWindowVisible(window) ? 1 : 0, IsIconic(window) ? 1 : 0, GetForegroundWindow() == window ? 1 : 0,
              rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, bigIcon ? 1 : 0, smallIcon ? 1 : 0);
  return 0;
}
