#pragma once
// The engine's text between UTF-16, as the page and the host have it, and UTF-8, as the protocol
// carries it. A lone surrogate keeps its code point (three bytes), so that converting back gives
// the same units: the page's text reaches the host unchanged.
#include <string>
#include <string_view>

namespace devengine {

inline bool isHighSurrogate(unsigned unit) {
  return unit >= 0xD800 && unit <= 0xDBFF;
}
inline bool isLowSurrogate(unsigned unit) {
  return unit >= 0xDC00 && unit <= 0xDFFF;
}

std::string utf16ToUtf8(std::wstring_view text);
std::wstring utf8ToUtf16(std::string_view text);

// The code point as one unit, or as a surrogate pair above U+FFFF.
void appendUtf16(std::wstring& out, unsigned codePoint);

}  // namespace devengine
