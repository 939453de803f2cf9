#pragma once
// When the window cannot run, the application opens in an installed browser's app mode.
#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// How long the process keeps serving a browser that it handed the local application: 4 hours.
inline constexpr DWORD kBrowserKeepAliveMs = 14'400'000;

// The browsers tried, in order: Edge (x86 and x64 folders), Chrome (x64 and x86 folders) at fixed
// paths on C:, then Yandex Browser under the user's local application-data folder.
std::vector<std::wstring> browserCandidates(std::wstring_view localAppDataFolder);

// "--app="<address>" --window-size=1320,860", the main window's size
std::wstring browserParameters(std::wstring_view address);

// The address the fallback opens: the local application with a server, else cloud mirror 2's entry.
std::wstring fallbackAddress(std::uint16_t serverPort, std::string_view mirror2Origin);

// Starts the first candidate that exists as a file in app mode on the address; with none, hands
// the address to the shell's default handler. Reports nothing.
void launchBrowserApp(const std::wstring& address);

// Opens the application in a browser and, when a local server runs, keeps the process alive
// for the keep-alive time so that the server goes on serving it, or until it is asked to quit;
// meanwhile a new start opens the application in the browser again.
void runBrowserFallback(std::uint16_t serverPort, DWORD keepAliveMs = kBrowserKeepAliveMs);
