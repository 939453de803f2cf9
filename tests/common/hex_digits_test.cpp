#include "common/hex_digits.h"

#include <gtest/gtest.h>

namespace {

struct HexCaseRow {
  std::uint64_t value;
  int digits;
  HexCase letters;
  const char* expected;
};

TEST(HexDigits, FixedWidthWithZerosAndTheAskedCase) {
  const HexCaseRow rows[] = {
      {0x0, 4, HexCase::Lower, "0000"},
      {0x1f, 4, HexCase::Lower, "001f"},
      {0x7f, 4, HexCase::Upper, "007F"},
      {0x80004005, 8, HexCase::Upper, "80004005"},
      {0x8007139f, 8, HexCase::Upper, "8007139F"},
      {0xdeadbeef, 8, HexCase::Lower, "deadbeef"},
      {0x2a, 8, HexCase::Lower, "0000002a"},
      {0x123456789, 8, HexCase::Lower, "23456789"},  // only the lowest digits
      {0xffffffffffffffff, 16, HexCase::Lower, "ffffffffffffffff"},
      {0xabc, 0, HexCase::Lower, ""},
  };
  for (const HexCaseRow& row : rows) {
    std::string text = "x";
    appendHexDigits(text, row.value, row.digits, row.letters);
    EXPECT_EQ(text, std::string("x") + row.expected) << row.expected;
  }
}

TEST(HexDigits, WideText) {
  std::wstring text = L"name.";
  appendHexDigits(text, 0xbeef, 8);
  EXPECT_EQ(text, L"name.0000beef");
}

}  // namespace
