#pragma once
// The page's side of a call in the benches: bytes as the page sends them, in base64.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

inline std::string base64(const std::vector<std::uint8_t>& bytes) {
  static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    const unsigned v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    out += {alphabet[v >> 18], alphabet[(v >> 12) & 63], alphabet[(v >> 6) & 63], alphabet[v & 63]};
  }
  if (i + 1 == bytes.size()) out += {alphabet[bytes[i] >> 2], alphabet[(bytes[i] & 3) << 4], '=', '='};
  if (i + 2 == bytes.size()) {
    const unsigned v = (bytes[i] << 8) | bytes[i + 1];
    out += {alphabet[v >> 10], alphabet[(v >> 4) & 63], alphabet[(v & 15) << 2], '='};
  }
  return out;
}
