#include "bridge/shell_actions.h"

#include <windows.h>
// after windows.h
#include <shellapi.h>

#include <vector>

#include "bridge/call_result.h"
#include "bridge/json_text.h"
#include "bridge/local_paths.h"
#include "common/file_attributes.h"
#include "common/text.h"

namespace {

constexpr std::string_view kAddressTooLong = "Слишком длинный адрес ссылки";

bool startsWithIgnoringCase(const std::wstring& text, std::wstring_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    // ASCII only: no locale may fold another letter into one of the scheme's.
    wchar_t c = text[i];
    if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

// Characters that a command line or the shell may split or cut at: the double quote, white space
// (ASCII and Unicode) and control characters (C0, DEL, C1), NUL among them.
bool breaksACommandLine(wchar_t c) {
  if (c == L'"' || c <= 0x20 || (c >= 0x7F && c <= 0xA0)) return true;
  switch (c) {
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
    case 0xFEFF:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

bool isExistingLocalFolder(const std::wstring& path) {
  if (path.empty() || isRemoteStylePath(path)) return false;
  return isExistingFolder(path);
}

void shellOpen(const wchar_t* verb, const std::wstring& target) {
  // The shell reports nothing that the page could act on; its own messages are the system's.
  ShellExecuteW(nullptr, verb, target.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

}  // namespace

std::size_t longestWebAddress() {
  // Wine's ntdll exports its version; Windows' does not.
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  const bool underWine = ntdll && GetProcAddress(ntdll, "wine_get_version");
  return underWine ? kLongestWebAddressUnderWine : kLongestWebAddress;
}

bool isWebAddress(const std::wstring& text, std::size_t longest) {
  if (text.size() > longest) return false;
  if (!startsWithIgnoringCase(text, L"http://") && !startsWithIgnoringCase(text, L"https://")) return false;
  for (const wchar_t c : text) {
    if (breaksACommandLine(c)) return false;
  }
  return true;
}

void openInDefaultBrowser(const std::wstring& address) {
  if (isWebAddress(address, longestWebAddress())) shellOpen(L"open", address);
}

std::string lumWinOpenExternal(const std::string& argumentsJson) {
  const std::vector<std::string> args = parseStringArgs(argumentsJson);
  if (args.empty()) return okResult();
  const std::wstring address = utf8ToWide(args[0]);
  if (address.size() > longestWebAddress() && isWebAddress(address, address.size()))
    return errorResult(kAddressTooLong);
  openInDefaultBrowser(address);
  return okResult();
}

std::string lumWinOpenSoundsFolder(const std::string& argumentsJson) {
  const std::vector<std::string> args = parseStringArgs(argumentsJson);
  if (args.empty()) return okResult();
  const std::wstring folder = utf8ToWide(args[0]);
  if (isExistingLocalFolder(folder)) shellOpen(L"explore", folder);
  return okResult();
}
