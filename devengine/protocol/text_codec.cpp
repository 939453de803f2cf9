/*
 * Text crosses between UTF-16 and UTF-8 here in one loop per direction. Each turn first measures
 * the ASCII run at the index with asciiRun and copies it whole; where that run is empty, one
 * non-ASCII character is decoded and appended in the other encoding. Both loops move the index
 * forward on every turn, so malformed input cannot stall them. No state is kept between calls.
 */
#include "devengine/protocol/text_codec.h"

namespace devengine {

namespace {

// The lead byte carries the length mark and the top bits, each later byte six more bits: U+20AC
// becomes E2 82 AC. A surrogate passed alone takes the three-byte branch, D800 giving ED A0 80,
// which decodeUtf8 turns back into D800.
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

// The ASCII runs go across in one step each: the base64 and JSON that calls carry are made of
// them, megabytes at a time.
std::size_t asciiRun(std::string_view text, std::size_t position) {
  // The unsigned cast matters where char is signed: a byte of 0x80 or above would compare as
  // negative and count as ASCII.
  std::size_t end = position;
  while (end < text.size() && static_cast<unsigned char>(text[end]) < 0x80) ++end;
  return end - position;
}

std::size_t asciiRun(std::wstring_view text, std::size_t position) {
  std::size_t end = position;
  while (end < text.size() && static_cast<unsigned short>(text[end]) < 0x80) ++end;
  return end - position;
}

void appendWidened(std::wstring& out, std::string_view ascii) {
  const std::size_t start = out.size();
  out.resize(start + ascii.size());
  // Taken after the resize, which may move the buffer.
  wchar_t* target = out.data() + start;
  for (std::size_t i = 0; i < ascii.size(); ++i) target[i] = static_cast<wchar_t>(ascii[i]);
}

void appendNarrowed(std::string& out, std::wstring_view ascii) {
  const std::size_t start = out.size();
  out.resize(start + ascii.size());
  char* target = out.data() + start;
  for (std::size_t i = 0; i < ascii.size(); ++i) target[i] = static_cast<char>(ascii[i]);
}

void appendUtf16(std::wstring& out, unsigned codePoint) {
  if (codePoint < 0x10000) {
    out += static_cast<wchar_t>(codePoint);
  } else {
    // U+1F600 leaves 0xF600 here: the upper ten bits, 0x3D, give D83D and the lower ten, 0x200,
    // give DE00.
    codePoint -= 0x10000;
    out += static_cast<wchar_t>(0xD800 + (codePoint >> 10));
    out += static_cast<wchar_t>(0xDC00 + (codePoint & 0x3FF));
  }
}

std::optional<unsigned> decodeUtf8(std::string_view text, std::size_t& position) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  // Reads a byte without a check, so position must be below text.size().
  const unsigned lead = byte(position);
  int length = 0;
  unsigned codePoint = 0;
  if (lead < 0x80) return byte(position++);
  if ((lead & 0xE0) == 0xC0)
    length = 2, codePoint = lead & 0x1F;
  else if ((lead & 0xF0) == 0xE0)
    length = 3, codePoint = lead & 0x0F;
  else if ((lead & 0xF8) == 0xF0)
    length = 4, codePoint = lead & 0x07;
  else
    return std::nullopt;
  // Checked before the loop so that it cannot read past the end; position moves only once the
  // whole sequence has passed.
  if (position + length > text.size()) return std::nullopt;
  for (int i = 1; i < length; ++i) {
    const unsigned next = byte(position + i);
    if ((next & 0xC0) != 0x80) return std::nullopt;
    codePoint = (codePoint << 6) | (next & 0x3F);
  }
  position += length;
  return codePoint;
}

std::string utf16ToUtf8(std::wstring_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t ascii = asciiRun(text, i);
    if (ascii > 0) {
      appendNarrowed(out, text.substr(i, ascii));
      i += ascii;
      continue;
    }
    const unsigned unit = static_cast<unsigned short>(text[i++]);
    // Only a high unit directly followed by a low one is joined; any other surrogate is encoded by
    // itself below.
    if (isHighSurrogate(unit) && i < text.size() && isLowSurrogate(static_cast<unsigned short>(text[i]))) {
      const unsigned low = static_cast<unsigned short>(text[i++]);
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
    const std::size_t ascii = asciiRun(text, i);
    if (ascii > 0) {
      appendWidened(out, text.substr(i, ascii));
      i += ascii;
      continue;
    }
    const std::optional<unsigned> codePoint = decodeUtf8(text, i);
    if (!codePoint) {
      // Only one byte is skipped, so E2 82 41 gives U+FFFD twice, for E2 and for the stray 82, and
      // then the A survives.
      out += L'\xFFFD';
      ++i;
      continue;
    }
    appendUtf16(out, *codePoint);
  }
  return out;
}

}  // namespace devengine
