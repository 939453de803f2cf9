#pragma once
// Fixed-width hexadecimal numbers in text: escapes, error codes, file-name suffixes. Written by
// hand because the printf family would bring its whole formatting engine into the program for
// these few digits.
#include <cstdint>
#include <string>

enum class HexCase { Lower, Upper };

// Appends the lowest `digits` hexadecimal digits of value, most significant first, padded
// with zeros.
template <typename Char>
void appendHexDigits(std::basic_string<Char>& text, std::uint64_t value, int digits,
                     HexCase letters = HexCase::Lower) {
  const char* alphabet = letters == HexCase::Upper ? "0123456789ABCDEF" : "0123456789abcdef";
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) {
    text += static_cast<Char>(alphabet[(value >> shift) & 0xF]);
  }
}
