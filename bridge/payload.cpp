#include "bridge/payload.h"

#include <array>

#include "common/device_names.h"

namespace {

constexpr std::array<std::int32_t, 256> makeDecodeTable() {
  std::array<std::int32_t, 256> table{};
  for (auto& entry : table) entry = -1;
  constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (int i = 0; i < 64; ++i) table[static_cast<unsigned char>(alphabet[i])] = i;
  return table;
}

constexpr auto decodeTable = makeDecodeTable();

bool isReplaced(wchar_t c) {
  switch (c) {
    case L'"':
    case L'*':
    case L'/':
    case L':':
    case L'<':
    case L'>':
    case L'?':
    case L'\\':
    case L'|':
      return true;
    default:
      return false;
  }
}

}  // namespace

// One pass straight into the buffer that is written. Whole groups of four alphabet characters
// go three bytes at a time; anything else (white space, "=", the ragged end) takes the
// character-by-character way, whose accumulator and counter the fast way leaves as it found them
// whenever the counter stands at -8: the bits still in the accumulator then never reach an
// output byte again.
std::vector<std::uint8_t> base64Decode(std::string_view text) {
  std::vector<std::uint8_t> out((3 * text.size()) / 4);
  std::uint8_t* write = out.data();
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  const size_t size = text.size();
  std::uint32_t accumulator = 0;
  int bits = -8;
  size_t i = 0;
  while (i < size) {
    if (bits == -8) {
      while (i + 4 <= size) {
        const std::int32_t a = decodeTable[in[i]], b = decodeTable[in[i + 1]], c = decodeTable[in[i + 2]],
                           d = decodeTable[in[i + 3]];
        if ((a | b | c | d) < 0) break;
        const auto group = static_cast<std::uint32_t>((a << 18) | (b << 12) | (c << 6) | d);
        write[0] = static_cast<std::uint8_t>(group >> 16);
        write[1] = static_cast<std::uint8_t>(group >> 8);
        write[2] = static_cast<std::uint8_t>(group);
        write += 3;
        i += 4;
      }
      if (i == size) break;
    }
    const unsigned char c = in[i++];
    const std::int32_t value = decodeTable[c];
    if (value < 0) {
      if (c == '=') break;
      continue;
    }
    accumulator = (accumulator << 6) + static_cast<std::uint32_t>(value);
    bits += 6;
    if (bits >= 0) {
      *write++ = static_cast<std::uint8_t>((accumulator >> bits) & 0xFF);
      bits -= 8;
    }
  }
  out.resize(static_cast<size_t>(write - out.data()));
  return out;
}

std::wstring sanitizeFileName(std::wstring_view name) {
  const std::wstring defaultName = L"sound.wav";
  if (name.empty()) return defaultName;
  std::wstring result(name);
  for (auto& c : result) {
    if (isReplaced(c)) c = L'_';
  }
  // Windows drops trailing dots and spaces when it creates the file: the name reported back
  // must be the name written.
  result.erase(result.find_last_not_of(L". ") + 1);
  if (result.empty()) return defaultName;
  if (namesDevice(result)) result.insert(result.begin(), L'_');
  return result;
}
