/*
 * Text is converted between UTF-16 and UTF-8 one character at a time, with the decoding of a UTF-8
 * sequence done inside utf8ToUtf16 itself. Each direction works out a code point and passes it to
 * the append helper of the other encoding. No state outlives a call.
 */
#include "devengine/text_codec.h"

namespace devengine {

namespace {

// The ranges decide the length: U+1F600 takes four bytes, F0 9F 98 80. Surrogate values are not
// turned away, so a lone one is written as three bytes.
void appendUtf8(std::string& out, unsigned codePoint) {
  if (codePoint < 0x80) {
    out += static_cast<char>(codePoint);
  } else if (codePoint < 0x800) {
    out += static_cast<char>(0xC0 | (codePoint >> 6));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  } else if (codePoint < 0x10000) {
    out += static_cast<char>(0xE0 | (codePoint >> 12));
    out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (codePoint >> 18));
    out += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  }
}

}  // namespace

void appendUtf16(std::wstring& out, unsigned codePoint) {
  if (codePoint < 0x10000) {
    out += static_cast<wchar_t>(codePoint);
  } else {
    codePoint -= 0x10000;
    out += static_cast<wchar_t>(0xD800 + (codePoint >> 10));
    out += static_cast<wchar_t>(0xDC00 + (codePoint & 0x3FF));
  }
}

std::string utf16ToUtf8(std::wstring_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned unit = static_cast<unsigned short>(text[i]);
    if (isHighSurrogate(unit) && i + 1 < text.size() &&
        isLowSurrogate(static_cast<unsigned short>(text[i + 1]))) {
      // Takes the low unit too, and the loop's own step then moves past the pair: D83D DE00 gives
      // 0x10000 + 0xF400 + 0x200 = 0x1F600.
      const unsigned low = static_cast<unsigned short>(text[++i]);
      appendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
    } else {
      appendUtf8(out, unit);
    }
  }
  return out;
}

std::wstring utf8ToUtf16(std::string_view text) {
  std::wstring out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const unsigned lead = static_cast<unsigned char>(text[i]);
    int length = lead < 0x80             ? 1
                 : (lead & 0xE0) == 0xC0 ? 2
                 : (lead & 0xF0) == 0xE0 ? 3
                 : (lead & 0xF8) == 0xF0 ? 4
                                         : 0;
    // Stops a stray continuation byte, and a sequence cut off at the end, before the loop below
    // could read past the text.
    if (length == 0 || i + length > text.size()) {
      out += L'\xFFFD';
      ++i;
      continue;
    }
    // The mask strips the length mark from the lead byte: 0x1F for two bytes, 0x0F for three, 0x07
    // for four.
    unsigned codePoint = length == 1 ? lead : lead & (0xFF >> (length + 1));
    bool valid = true;
    for (int k = 1; k < length; ++k) {
      const unsigned next = static_cast<unsigned char>(text[i + k]);
      // The loop runs on after a bad byte, which is harmless: the bounds are already checked and
      // codePoint is then dropped.
      if ((next & 0xC0) != 0x80) valid = false;
      codePoint = (codePoint << 6) | (next & 0x3F);
    }
    if (!valid) {
      out += L'\xFFFD';
      // One byte only, so that valid text right after a broken lead byte is still read.
      ++i;
      continue;
    }
    appendUtf16(out, codePoint);
    i += length;
  }
  return out;
}

}  // namespace devengine
