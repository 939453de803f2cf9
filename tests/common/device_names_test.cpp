#include "common/device_names.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>

namespace {

// The one test of device names that both the server's targets and the bridge's file names use.
TEST(DeviceNames, WindowsLooksAtTheStemBeforeTheFirstDotInAnyCase) {
  const struct {
    std::wstring name;
    bool device;
  } rows[] = {
      {L"CON", true},        {L"con.txt", true},   {L"Prn.tar.gz", true},  {L"aux .js", true},
      {L"NUL ", true},       {L"nul.", true},      {L"CONIN$", true},      {L"conout$.log", true},
      {L"COM0", true},       {L"lpt9.png", true},  {L"COM\x00B9", true},   {L"lpt\x00B2.wav", true},
      {L"LPT\x00B3", true},  {L"", false},         {L"console.js", false}, {L"a.con", false},
      {L" con", false},      {L"COM10", false},    {L"lpt", false},        {L"conin.txt", false},
      {L"COM\x2074", false}, {L"\x0421ON", false},  // a Cyrillic letter that looks like C
  };
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    EXPECT_EQ(namesDevice(rows[i].name), rows[i].device) << "row " << i;
  }
}

}  // namespace
