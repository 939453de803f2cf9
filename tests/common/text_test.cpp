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

namespace {

// The conversions copy long ASCII runs themselves; whatever lies around them, broken text
// included, must come out as the system converts the whole text.
const std::string kLongAscii(100, 'Q');
const std::wstring kLongAsciiWide(100, L'Q');

struct WideSample {
  const char* name;
  std::wstring wide;
};

void PrintTo(const WideSample& c, std::ostream* os) {
  *os << c.name;
}

class WideToUtf8AsTheSystem : public ::testing::TestWithParam<WideSample> {};

TEST_P(WideToUtf8AsTheSystem, Matches) {
  EXPECT_EQ(wideToUtf8(GetParam().wide), systemWideToUtf8(GetParam().wide));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WideToUtf8AsTheSystem,
    ::testing::Values(
        WideSample{"AsciiOnly", kLongAsciiWide}, WideSample{"ShortAscii", L"[\"E:\\\\\",\"ru\"]"},
        WideSample{"LoneHighBetweenLongRuns", kLongAsciiWide + L"\xD800" + kLongAsciiWide},
        WideSample{"LoneLowAtEndAfterLongRun", kLongAsciiWide + L"\xDC00"},
        WideSample{"LoneHighAtStartBeforeLongRun", L"\xDBFF" + kLongAsciiWide},
        WideSample{"PairBetweenLongRuns", kLongAsciiWide + L"\xD83C\xDFB5" + kLongAsciiWide},
        WideSample{"ReversedPair", kLongAsciiWide + L"\xDFB5\xD83C" + kLongAsciiWide},
        WideSample{"CyrillicWordsAndShortRuns", L"\x0437\x0432\x0443\x043a 1.wav \x0437 " + kLongAsciiWide},
        WideSample{"RunsAroundTheThreshold", std::wstring(63, L'a') + L"\x00e9" + std::wstring(64, L'b') +
                                                 L"\x00e9" + std::wstring(65, L'c') + L"\x00e9"},
        WideSample{"EmbeddedZeros",
                   std::wstring(L"\0\x00e9\0", 3) + kLongAsciiWide + std::wstring(1, L'\0')}),
    [](const auto& info) { return info.param.name; });

struct Utf8Sample {
  const char* name;
  std::string utf8;
};

void PrintTo(const Utf8Sample& c, std::ostream* os) {
  *os << c.name;
}

class Utf8ToWideAsTheSystem : public ::testing::TestWithParam<Utf8Sample> {};

TEST_P(Utf8ToWideAsTheSystem, Matches) {
  EXPECT_EQ(utf8ToWide(GetParam().utf8), systemUtf8ToWide(GetParam().utf8));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Utf8ToWideAsTheSystem,
    ::testing::Values(Utf8Sample{"AsciiOnly", kLongAscii},
                      Utf8Sample{"CyrillicThenPayload", "[\"\xD0\xB7\xD0\xB2\"," + kLongAscii},
                      Utf8Sample{"TruncatedThreeByteBeforeLongRun", kLongAscii + "\xE2\x82" + kLongAscii},
                      Utf8Sample{"TruncatedFourByteAtEnd", kLongAscii + "\xF0\x9F\x8E"},
                      Utf8Sample{"StrayContinuationsAtStart", "\x80\xBF" + kLongAscii},
                      Utf8Sample{"Overlong", kLongAscii + "\xC0\x80\xE0\x80\xAF" + kLongAscii},
                      Utf8Sample{"EncodedSurrogate", kLongAscii + "\xED\xA0\x80" + kLongAscii},
                      Utf8Sample{"BeyondUnicode", kLongAscii + "\xF4\x90\x80\x80\xF5\xFF" + kLongAscii},
                      Utf8Sample{"FourByteBetweenLongRuns", kLongAscii + "\xF0\x9F\x8E\xB5" + kLongAscii},
                      Utf8Sample{"RunsAroundTheThreshold", std::string(63, 'a') + "\xC3" +
                                                               std::string(64, 'b') + "\xC3\xA9" +
                                                               std::string(65, 'c') + "\xE2"}),
    [](const auto& info) { return info.param.name; });

// Random texts of long ASCII runs and random units or bytes, broken ones included.
TEST(TextConversion, RandomMixturesMatchTheSystem) {
  std::mt19937 random(20261217);
  for (int round = 0; round < 500; ++round) {
    std::wstring wide;
    std::string utf8;
    const int pieces = static_cast<int>(random() % 8);
    for (int piece = 0; piece < pieces; ++piece) {
      const std::size_t run = random() % 3 == 0 ? 60 + random() % 10 : random() % 130;
      wide.append(run, static_cast<wchar_t>(L'A' + random() % 26));
      utf8.append(run, static_cast<char>('a' + random() % 26));
      for (unsigned k = random() % 4; k > 0; --k) {
        wide += static_cast<wchar_t>(random() % 0x10000);
        utf8 += static_cast<char>(random() % 0x100);
      }
    }
    ASSERT_EQ(wideToUtf8(wide), systemWideToUtf8(wide)) << "round " << round;
    ASSERT_EQ(utf8ToWide(utf8), systemUtf8ToWide(utf8)) << "round " << round;
  }
}

}  // namespace
