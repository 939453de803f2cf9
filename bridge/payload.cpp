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

std::vector<std::uint8_t> base64Decode(std::string_view text) {
  std::vector<std::uint8_t> out;
  if (const size_t capacity = (3 * text.size()) / 4; capacity != 0) out.reserve(capacity);
  std::uint32_t accumulator = 0;
  int bits = -8;
  for (const char c : text) {
    const std::int32_t value = decodeTable[static_cast<unsigned char>(c)];
    if (value < 0) {
      if (c == '=') break;
      continue;
    }
    accumulator = (accumulator << 6) + static_cast<std::uint32_t>(value);
    bits += 6;
    if (bits >= 0) {
      out.push_back(static_cast<std::uint8_t>((accumulator >> bits) & 0xFF));
      bits -= 8;
    }
  }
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
