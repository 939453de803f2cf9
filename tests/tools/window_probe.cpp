// Looks at a top-level window by its exact caption, for tests that drive a program from outside.
//   window_probe state TITLE     prints "window=<handle> class=<name> visible=<0|1> iconic=<0|1>
//                                 foreground=<0|1> rect=<x>,<y>,<width>,<height>
//                                 icons=<big 0|1>,<small 0|1>"
//   window_probe minimize TITLE  minimises it
//   window_probe close TITLE     posts WM_CLOSE to it
//   window_probe move TITLE X Y  moves it (keeping its size)
//   window_probe save-as PATH    waits (up to 30 s) for a Save dialog, prints "owner=<caption of
//                                 its owner>", enters PATH as the file name and saves
//   window_probe dialog TITLE    prints the texts of the visible dialog that the window owns,
//                                 caption first, one per line
//   window_probe click TITLE TEXT  clicks the button labelled TEXT in that dialog
// Exits 1 when no such window exists.
#include <windows.h>

#include <cstdio>
#include <cwchar>

namespace {

HWND findVisibleDialog() {
  HWND found = nullptr;
  EnumWindows(
      [](HWND candidate, LPARAM result) -> BOOL {
        wchar_t className[16] = L"";
        GetClassNameW(candidate, className, 16);
        if (std::wcscmp(className, L"#32770") != 0 || !IsWindowVisible(candidate)) return TRUE;
        *reinterpret_cast<HWND*>(result) = candidate;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
}

HWND dialogOwnedBy(HWND owner) {
  struct Search {
    HWND owner;
    HWND dialog = nullptr;
  } search{owner};
  EnumWindows(
      [](HWND candidate, LPARAM result) -> BOOL {
        auto* search = reinterpret_cast<Search*>(result);
        wchar_t className[16] = L"";
        GetClassNameW(candidate, className, 16);
        if (std::wcscmp(className, L"#32770") != 0 || !IsWindowVisible(candidate) ||
            GetWindow(candidate, GW_OWNER) != search->owner)
          return TRUE;
        search->dialog = candidate;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.dialog;
}

void printUtf8Line(const wchar_t* text) {
  char utf8[4096] = "";
  WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8, sizeof utf8, nullptr, nullptr);
  std::printf("%s\n", utf8);
}

int printDialog(HWND dialog) {
  wchar_t caption[512] = L"";
  GetWindowTextW(dialog, caption, 512);
  printUtf8Line(caption);
  EnumChildWindows(
      dialog,
      [](HWND child, LPARAM) -> BOOL {
        wchar_t text[1024] = L"";
        if (IsWindowVisible(child) && GetWindowTextW(child, text, 1024) > 0) printUtf8Line(text);
        return TRUE;
      },
      0);
  return 0;
}

int clickButton(HWND dialog, const wchar_t* label) {
  struct Search {
    const wchar_t* label;
    HWND button = nullptr;
  } search{label};
  EnumChildWindows(
      dialog,
      [](HWND child, LPARAM result) -> BOOL {
        auto* search = reinterpret_cast<Search*>(result);
        wchar_t text[256] = L"";
        GetWindowTextW(child, text, 256);
        if (std::wcscmp(text, search->label) != 0) return TRUE;
        search->button = child;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  if (!search.button) return 1;
  PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(search.button), BN_CLICKED),
               reinterpret_cast<LPARAM>(search.button));
  return 0;
}

int saveAs(const wchar_t* path) {
  HWND dialog = nullptr;
  for (int attempt = 0; attempt < 300 && !dialog; ++attempt) {
    dialog = findVisibleDialog();
    if (!dialog) Sleep(100);
  }
  if (!dialog) return 1;
  wchar_t owner[512] = L"";
  if (const HWND ownerWindow = GetWindow(dialog, GW_OWNER)) GetWindowTextW(ownerWindow, owner, 512);
  char utf8[2048] = "";
  WideCharToMultiByte(CP_UTF8, 0, owner, -1, utf8, sizeof utf8, nullptr, nullptr);
  std::printf("owner=%s\n", utf8);
  std::fflush(stdout);
  SetDlgItemTextW(dialog, 0x47c, path);
  PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDOK)));
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc == 3 && std::wcscmp(argv[1], L"save-as") == 0) return saveAs(argv[2]);
  if (argc == 5 && std::wcscmp(argv[1], L"move") == 0) {
    const HWND window = FindWindowW(nullptr, argv[2]);
    if (!window) return 1;
    SetWindowPos(window, nullptr, _wtoi(argv[3]), _wtoi(argv[4]), 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    return 0;
  }
  if ((argc == 3 && std::wcscmp(argv[1], L"dialog") == 0) ||
      (argc == 4 && std::wcscmp(argv[1], L"click") == 0)) {
    // The dialog may carry the same caption: the owner is the window that is no dialog.
    const HWND window = FindWindowExW(nullptr, nullptr, nullptr, argv[2]);
    HWND owner = window;
    while (owner && GetWindow(owner, GW_OWNER)) owner = GetWindow(owner, GW_OWNER);
    const HWND dialog = owner ? dialogOwnedBy(owner) : nullptr;
    if (!dialog) return 1;
    return argc == 3 ? printDialog(dialog) : clickButton(dialog, argv[3]);
  }
  if (argc != 3) return 2;
  const HWND window = FindWindowW(nullptr, argv[2]);
  if (!window) return 1;
  if (std::wcscmp(argv[1], L"minimize") == 0) {
    ShowWindow(window, SW_MINIMIZE);
    return 0;
  }
  // A dialog of the window's may carry the same caption: the taskbar's close goes to its owner.
  HWND owner = window;
  while (GetWindow(owner, GW_OWNER)) owner = GetWindow(owner, GW_OWNER);
  if (std::wcscmp(argv[1], L"close") == 0) {
    PostMessageW(owner, WM_CLOSE, 0, 0);
    return 0;
  }
  // The caption's close button and the taskbar's close ask through the system menu's command.
  if (std::wcscmp(argv[1], L"sysclose") == 0) {
    PostMessageW(owner, WM_SYSCOMMAND, SC_CLOSE, 0);
    return 0;
  }
  wchar_t className[256] = {};
  GetClassNameW(window, className, 256);
  RECT rect{};
  GetWindowRect(window, &rect);
  const bool bigIcon = SendMessageW(window, WM_GETICON, ICON_BIG, 0) != 0;
  const bool smallIcon = SendMessageW(window, WM_GETICON, ICON_SMALL, 0) != 0;
  std::printf("window=%llx class=%ls visible=%d iconic=%d foreground=%d rect=%ld,%ld,%ld,%ld icons=%d,%d\n",
              static_cast<unsigned long long>(reinterpret_cast<UINT_PTR>(window)), className,
              IsWindowVisible(window) ? 1 : 0, IsIconic(window) ? 1 : 0,
              GetForegroundWindow() == window ? 1 : 0, rect.left, rect.top, rect.right - rect.left,
              rect.bottom - rect.top, bigIcon ? 1 : 0, smallIcon ? 1 : 0);
  return 0;
}
