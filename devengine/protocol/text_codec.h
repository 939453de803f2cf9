#pragma once
// The engine's text between UTF-16, as the page and the host have it, and UTF-8, as the protocol
// carries it. A lone surrogate keeps its code point (three bytes), so that converting back gives
// the same units: the page's text reaches the host unchanged.
#include <cstddef>
#include <optional>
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
// A sequence that is not UTF-8 gives U+FFFD for its first byte, and reading goes on after it.
std::wstring utf8ToUtf16(std::string_view text);

// The code point of the UTF-8 sequence at position (three-byte surrogates included), with position
// moved past it; nothing, with position left as it was, for a sequence that is not UTF-8 or is cut
// off at the end.
std::optional<unsigned> decodeUtf8(std::string_view text, std::size_t& position);
// The code point as one unit, or as a surrogate pair above U+FFFF.
void appendUtf16(std::wstring& out, unsigned codePoint);

// How many ASCII characters (below 0x80) start at position.
std::size_t asciiRun(std::string_view text, std::size_t position);
std::size_t asciiRun(std::wstring_view text, std::size_t position);
// ASCII text appended unit for unit, in one step.
void appendWidened(std::wstring& out, std::string_view ascii);
void appendNarrowed(std::string& out, std::wstring_view ascii);

}  // namespace devengine
