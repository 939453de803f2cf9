// Wine's floor for the start bench: a plain Windows program that does what any host of a browser
// engine must do first (a COM apartment for its window's thread) and then starts Chromium itself
// on the page, with no engine between them. Started the way the program is, its time to the
// page's first script is what Wine's process start, its desktop and Chromium take.
// Usage (under Wine): start_floor.exe CHROMIUM_LINUX_PATH ARGUMENT...
#include <objbase.h>
#include <shellapi.h>
#include <windows.h>

#include <string>

namespace {

// The bench's arguments hold no quotes: one in quotes when it has a space.
std::wstring quoted(const std::wstring& argument) {
  return argument.find_first_of(L" \t") == std::wstring::npos ? argument : L"\"" + argument + L"\"";
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  int count = 0;
  LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!arguments || count < 2) return 2;
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  // Wine starts a Linux program from its path on the drive that maps the Linux root.
  std::wstring browser = L"Z:" + std::wstring(arguments[1]);
  for (wchar_t& c : browser)
    if (c == L'/') c = L'\\';
  std::wstring commandLine = quoted(browser);
  for (int i = 2; i < count; ++i) commandLine += L" " + quoted(arguments[i]);
  LocalFree(arguments);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(browser.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &process))
    return 1;
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  // Stays until the bench ends it, as a host would.
  Sleep(INFINITE);
  return 0;
}
