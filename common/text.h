#pragma once
// Conversions between the wide text of Win32 and the UTF-8 text of the page and of HTTP.
#include <string>
#include <string_view>

// Never fails: unpaired surrogates become U+FFFD, an empty or unconvertible input gives "".
std::string wideToUtf8(std::wstring_view wide);
// Never fails: invalid UTF-8 sequences become U+FFFD, an empty or unconvertible input gives L"".
std::wstring utf8ToWide(std::string_view utf8);

// The same conversions done by the system in one piece. The two above copy long ASCII runs
// themselves and hand only the rest to the system, with the same results; these stay as the
// measure of that.
std::string systemWideToUtf8(std::wstring_view wide);
std::wstring systemUtf8ToWide(std::string_view utf8);
