#include "bridge/payload.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

struct DecodeCase {
  const char* name;
  std::string input;
  Bytes expected;
};

void PrintTo(const DecodeCase& c, std::ostream* os) {
  *os << c.name;
}

class Base64Decode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(Base64Decode, GivesTheBytes) {
  EXPECT_EQ(base64Decode(GetParam().input), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Base64Decode,
    ::testing::Values(DecodeCase{"FullGroup", "QUJD", {0x41, 0x42, 0x43}},
                      DecodeCase{"OnePad", "QUI=", {0x41, 0x42}},
                      DecodeCase{"ThreeCharacters", "QUI", {0x41, 0x42}},
                      DecodeCase{"TwoPads", "QQ==", {0x41}}, DecodeCase{"TwoCharacters", "QQ", {0x41}},
                      DecodeCase{"LoneCharacter", "Q", {}},
                      DecodeCase{"SpaceTabAndLineBreaksSkipped", "Q U\tJ\r\nD", {0x41, 0x42, 0x43}},
                      DecodeCase{"PadStopsDecoding", "QQ==QUJD", {0x41}},
                      DecodeCase{"UrlSafeCharactersSkipped", "-_QUJD", {0x41, 0x42, 0x43}},
                      DecodeCase{"HighBytesSkipped", "QU\xC3\xA9JD", {0x41, 0x42, 0x43}},
                      DecodeCase{"Empty", "", {}}, DecodeCase{"NoAlphabetCharacter", " :;,", {}},
                      DecodeCase{"AllSixtyFour",
                                 "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/",
                                 {0x00, 0x10, 0x83, 0x10, 0x51, 0x87, 0x20, 0x92, 0x8B, 0x30, 0xD3, 0x8F,
                                  0x41, 0x14, 0x93, 0x51, 0x55, 0x97, 0x61, 0x96, 0x9B, 0x71, 0xD7, 0x9F,
                                  0x82, 0x18, 0xA3, 0x92, 0x59, 0xA7, 0xA2, 0x9A, 0xAB, 0xB2, 0xDB, 0xAF,
                                  0xC3, 0x1C, 0xB3, 0xD3, 0x5D, 0xB7, 0xE3, 0x9E, 0xBB, 0xF3, 0xDF, 0xBF}}),
    [](const auto& info) { return info.param.name; });

// A data URL prefix is not recognised: its letters and slash decode into leading bytes.
TEST(Base64DecodeQuirks, DataUrlPrefixDecodesIntoLeadingBytes) {
  const Bytes decoded = base64Decode("data:audio/wav;base64,QUJD");
  EXPECT_EQ(decoded, base64Decode("dataaudio/wavbase64QUJD"));
  EXPECT_NE(decoded, (Bytes{0x41, 0x42, 0x43}));
}

TEST(Base64DecodeQuirks, OutputNeverOutgrowsItsReservation) {
  const std::string text(4000, 'A');
  const Bytes decoded = base64Decode(text);
  EXPECT_EQ(decoded.size(), 3000u);
  EXPECT_EQ(decoded.capacity(), 3000u);
}

// The decoder takes whole groups of four at once; character by character, as the decoding is
// defined, it must give the same bytes for any text: groups broken by white space, stray bytes,
// "=" and ragged ends included.
Bytes decodeCharacterByCharacter(const std::string& text) {
  static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  Bytes out;
  std::uint32_t accumulator = 0;
  int bits = -8;
  for (const char c : text) {
    const std::size_t value = alphabet.find(c);
    if (value == std::string::npos || c == '\0') {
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

TEST(Base64DecodeQuirks, GroupsAtOnceMatchCharacterByCharacter) {
  std::mt19937 random(20261217);
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const std::string strays = " \t\r\n-_:\x80\xFF";
  for (int round = 0; round < 2000; ++round) {
    std::string text;
    const int length = static_cast<int>(random() % 40);
    for (int i = 0; i < length; ++i) {
      const unsigned kind = random() % 16;
      if (kind == 0)
        text += strays[random() % strays.size()];
      else if (kind == 1 && random() % 4 == 0)
        text += '=';
      else
        text += alphabet[random() % 64];
    }
    ASSERT_EQ(base64Decode(text), decodeCharacterByCharacter(text)) << text;
  }
}

struct NameCase {
  const char* name;
  std::wstring input;
  std::wstring expected;
};

void PrintTo(const NameCase& c, std::ostream* os) {
  *os << c.name;
}

class SanitizeFileName : public ::testing::TestWithParam<NameCase> {};

TEST_P(SanitizeFileName, GivesOneSafeComponent) {
  EXPECT_EQ(sanitizeFileName(GetParam().input), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SanitizeFileName,
    ::testing::Values(NameCase{"ColonAndSlash", L"a:b/c.wav", L"a_b_c.wav"},
                      NameCase{"BackslashQuestionBar", L"a\\b?c|d", L"a_b_c_d"},
                      NameCase{"AllNineReplaced", L"\"*/:<>?\\|", L"_________"},
                      NameCase{"CyrillicWithSpaceAndDot", L"\x0437\x0432\x0443\x043a 1.wav",
                               L"\x0437\x0432\x0443\x043a 1.wav"},
                      NameCase{"Empty", L"", L"sound.wav"}, NameCase{"TwoQuestionMarks", L"??", L"__"},
                      NameCase{"OneDot", L".", L"sound.wav"}, NameCase{"TwoDots", L"..", L"sound.wav"},
                      NameCase{"OneSpace", L" ", L"sound.wav"},
                      NameCase{"DotsAndSpaces", L". . ", L"sound.wav"},
                      NameCase{"TwoDotsAndSlash", L"../", L".._"},
                      NameCase{"LeadingSpaceKeptTrailingDotAndSpaceDropped", L" a. ", L" a"},
                      NameCase{"TrailingDotDropped", L"hello.wav.", L"hello.wav"},
                      NameCase{"TrailingDotsAndSpacesDropped", L"hello.wav . .", L"hello.wav"},
                      NameCase{"ControlCharactersPass", L"CON\x0001", L"CON\x0001"},
                      NameCase{"DeviceNameCom1", L"COM1.wav", L"_COM1.wav"},
                      NameCase{"DeviceNameConWithSpaceBeforeTheDot", L"con .wav", L"_con .wav"},
                      NameCase{"DeviceNameNulAlone", L"nul", L"_nul"},
                      NameCase{"DeviceNameAuxWithTrailingDot", L"AUX.", L"_AUX"},
                      NameCase{"DeviceNamePrnWithTwoExtensions", L"Prn.tar.gz", L"_Prn.tar.gz"},
                      NameCase{"DeviceNameConin", L"CONIN$", L"_CONIN$"},
                      NameCase{"DeviceNameConoutWithExtension", L"conout$.txt", L"_conout$.txt"},
                      NameCase{"DeviceNameLpt0", L"LPT0.wav", L"_LPT0.wav"},
                      NameCase{"DeviceNameComSuperscriptDigit", L"COM\x00B9.wav", L"_COM\x00B9.wav"},
                      NameCase{"DeviceNameLptSuperscriptThree", L"lpt\x00B3", L"_lpt\x00B3"},
                      NameCase{"NotADeviceCom10", L"COM10.wav", L"COM10.wav"},
                      NameCase{"NotADeviceConsole", L"CONSOLE.wav", L"CONSOLE.wav"},
                      NameCase{"NotADeviceComAlone", L"com.wav", L"com.wav"},
                      NameCase{"NotADeviceLeadingSpace", L" con.wav", L" con.wav"},
                      NameCase{"NotADeviceSuperscriptFour", L"COM\x2074.wav", L"COM\x2074.wav"},
                      NameCase{"SurrogatePairPasses", L"\xD83C\xDFB5.wav", L"\xD83C\xDFB5.wav"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
