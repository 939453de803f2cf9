#include "common/device_names.h"

namespace {

wchar_t asciiUpper(wchar_t c) {
  return c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - L'a' + L'A') : c;
}

// ASCII only: no locale may fold another letter into one of a device name's.
bool equalsIgnoringAsciiCase(std::wstring_view a, std::wstring_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (asciiUpper(a[i]) != asciiUpper(b[i])) return false;
  }
  return true;
}

// Windows also takes the superscript digits one to three as port numbers.
bool isDeviceDigit(wchar_t c) {
  return (c >= L'0' && c <= L'9') || c == 0x00B9 || c == 0x00B2 || c == 0x00B3;
}

}  // namespace

bool namesDevice(std::wstring_view name) {
  std::wstring_view stem = name.substr(0, name.find(L'.'));
  while (!stem.empty() && stem.back() == L' ') stem.remove_suffix(1);
  for (const std::wstring_view device : {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"}) {
    if (equalsIgnoringAsciiCase(stem, device)) return true;
  }
  return stem.size() == 4 &&
         (equalsIgnoringAsciiCase(stem.substr(0, 3), L"COM") ||
          equalsIgnoringAsciiCase(stem.substr(0, 3), L"LPT")) &&
         isDeviceDigit(stem[3]);
}
