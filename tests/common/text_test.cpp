#include "common/text.h"

#include <gtest/gtest.h>

#include <random>

namespace {

struct ConversionCase {
  const char* name;
  std::wstring wide;
  std::string utf8;
};

void PrintTo(const ConversionCase& c, std::ostream* os) {
  *os << c.name;
}

class WideToUtf8 : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(WideToUtf8, ConvertsAsTheSystemDoes) {
  EXPECT_EQ(wideToUtf8(GetParam().wide), GetParam().utf8);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WideToUtf8,
    ::testing::Values(ConversionCase{"Empty", L"", ""}, ConversionCase{"Ascii", L"E:\\SOUNDS", "E:\\SOUNDS"},
                      ConversionCase{"CyrillicAndEmDash", L"\x0417\x0432\x0443\x043a \x2014",
                                     "\xD0\x97\xD0\xB2\xD1\x83\xD0\xBA \xE2\x80\x94"},
                      ConversionCase{"EmbeddedZeroKept", std::wstring(L"a\0b", 3), std::string("a\0b", 3)},
                      ConversionCase{"SurrogatePair", L"\xD83C\xDFB5", "\xF0\x9F\x8E\xB5"},
                      ConversionCase{"LoneHighSurrogate",
                                     L"a\xD800"
                                     L"b",
                                     "a\xEF\xBF\xBD"
                                     "b"},
                      ConversionCase{"LoneLowSurrogateAtEnd", L"a\xDC00", "a\xEF\xBF\xBD"}),
    [](const auto& info) { return info.param.name; });

struct DecodeCase {
  const char* name;
  std::string utf8;
  std::wstring wide;
};

void PrintTo(const DecodeCase& c, std::ostream* os) {
  *os << c.name;
}

class Utf8ToWide : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(Utf8ToWide, ConvertsAsTheSystemDoes) {
  EXPECT_EQ(utf8ToWide(GetParam().utf8), GetParam().wide);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Utf8ToWide,
    ::testing::Values(DecodeCase{"Empty", "", L""},
                      DecodeCase{"Cyrillic", "\xD0\xA0\xD0\xB0\xD0\xB4\xD0\xB8\xD0\xBE",
                                 L"\x0420\x0430\x0434\x0438\x043e"},
                      DecodeCase{"EmbeddedZeroKept", std::string("x\0y", 3), std::wstring(L"x\0y", 3)},
                      DecodeCase{"FourByteSequence", "\xF0\x9F\x8E\xB5", L"\xD83C\xDFB5"},
                      DecodeCase{"StrayContinuationByte",
                                 "a\x80"
                                 "b",
                                 L"a\xFFFD"
                                 L"b"},
                      DecodeCase{"InvalidLeadByte", "\xFF", L"\xFFFD"}),
    [](const auto& info) { return info.param.name; });

bool isValidUtf8(const std::string& s) {
  for (size_t i = 0; i < s.size();) {
    const auto lead = static_cast<unsigned char>(s[i]);
    size_t extra = 0;
    unsigned codePoint = lead;
    if (lead >= 0xF0 && lead <= 0xF4)
      extra = 3, codePoint = lead & 0x07;
    else if (lead >= 0xE0 && lead <= 0xEF)
      extra = 2, codePoint = lead & 0x0F;
    else if (lead >= 0xC2 && lead <= 0xDF)
      extra = 1, codePoint = lead & 0x1F;
    else if (lead >= 0x80)
      return false;
    if (i + extra >= s.size() && extra != 0) return false;
    for (size_t k = 1; k <= extra; ++k) {
      const auto next = static_cast<unsigned char>(s[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      codePoint = (codePoint << 6) | (next & 0x3F);
    }
    if (codePoint >= 0xD800 && codePoint <= 0xDFFF) return false;
    i += extra + 1;
  }
  return true;
}

// Any valid UTF-16 text survives the round trip; any sequence of code units, however broken,
// still gives valid UTF-8.
TEST(TextConversion, RandomRoundTrip) {
  std::mt19937 random(20261215);
  for (int round = 0; round < 2000; ++round) {
    std::wstring valid;
    std::wstring broken;
    const int length = static_cast<int>(random() % 40);
    for (int i = 0; i < length; ++i) {
      const unsigned kind = random() % 4;
      unsigned cp = kind == 0   ? random() % 0x80
                    : kind == 1 ? 0x80 + random() % 0x780
                    : kind == 2 ? 0x800 + random() % (0xD800 - 0x800)
                                : 0x10000 + random() % 0x100000;
      if (cp >= 0x10000) {
        cp -= 0x10000;
        valid += static_cast<wchar_t>(0xD800 + (cp >> 10));
        valid += static_cast<wchar_t>(0xDC00 + (cp & 0x3FF));
      } else {
        valid += static_cast<wchar_t>(cp);
      }
      broken += static_cast<wchar_t>(random() % 0x10000);
    }
    ASSERT_EQ(utf8ToWide(wideToUtf8(valid)), valid);
    ASSERT_TRUE(isValidUtf8(wideToUtf8(broken)));
  }
}

}  // namespace
