#pragma once
// Conversions between the wide text of Win32 and the UTF-8 text of the page and of HTTP.
#include <string>
#include <string_view>

// Never fails: unpaired surrogates become U+FFFD, an empty or unconvertible input gives "".
std::string wideToUtf8(std::wstring_view wide);
// Never fails: invalid UTF-8 sequences become U+FFFD, an empty or unconvertible input gives L"".
std::wstring utf8ToWide(std::string_view utf8);
