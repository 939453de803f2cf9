#include "bridge/file_write.h"

#include <windows.h>

#include <gtest/gtest.h>

#include "bridge/file_fixture.h"

namespace {

struct PathCase {
  const char* name;
  std::wstring path;
  std::wstring expected;
};

void PrintTo(const PathCase& c, std::ostream* os) {
  *os << c.name;
}

class TemporaryPathFor : public ::testing::TestWithParam<PathCase> {};

TEST_P(TemporaryPathFor, BesideTheTargetWithAShortName) {
  EXPECT_EQ(temporaryPathFor(GetParam().path, 0x2a), GetParam().expected);
}

const std::wstring kLongFolder = L"E:\\" + std::wstring(260, L'x');
const std::wstring kLongestName = std::wstring(251, L'n') + L".wav";

INSTANTIATE_TEST_SUITE_P(
    Cases, TemporaryPathFor,
    ::testing::Values(PathCase{"SameFolder", L"E:\\SOUNDS\\ru\\a.wav", L"E:\\SOUNDS\\ru\\~lum0000002a.tmp"},
                      PathCase{"LongestLegalName", L"E:\\SOUNDS\\ru\\" + kLongestName,
                               L"E:\\SOUNDS\\ru\\~lum0000002a.tmp"},
                      PathCase{"SlashSeparator", L"E:/SOUNDS/a.wav", L"E:/SOUNDS/~lum0000002a.tmp"},
                      PathCase{"NameAlone", L"a.wav", L"~lum0000002a.tmp"}),
    [](const auto& info) { return info.param.name; });

class SystemPathFor : public ::testing::TestWithParam<PathCase> {};

TEST_P(SystemPathFor, LongDrivePathsInTheirFullForm) {
  EXPECT_EQ(systemPathFor(GetParam().path), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SystemPathFor,
    ::testing::Values(PathCase{"ShortPathUnchanged", L"E:\\SOUNDS\\ru\\a.wav", L"E:\\SOUNDS\\ru\\a.wav"},
                      PathCase{"ShortSlashPathUnchanged", L"E:/SOUNDS/a.wav", L"E:/SOUNDS/a.wav"},
                      PathCase{"LongDrivePath", kLongFolder + L"\\a.wav",
                               L"\\\\?\\" + kLongFolder + L"\\a.wav"},
                      PathCase{"LongPathWithSlashesAndDots", L"E:/" + kLongFolder.substr(3) + L"/x/../a.wav",
                               L"\\\\?\\" + kLongFolder + L"\\a.wav"},
                      PathCase{"LongRelativePathUnchanged", kLongFolder.substr(3) + L"\\a.wav",
                               kLongFolder.substr(3) + L"\\a.wav"},
                      PathCase{"LongUncPathUnchanged", L"\\\\host\\share\\" + kLongFolder.substr(3),
                               L"\\\\host\\share\\" + kLongFolder.substr(3)}),
    [](const auto& info) { return info.param.name; });

TEST(ZoneIdentifierText, ZoneThreeWithThePageAsReferrerWhenKnown) {
  const std::string head = "[ZoneTransfer]\r\nZoneId=3\r\n";
  const std::string host = "HostUrl=about:internet\r\n";
  EXPECT_EQ(zoneIdentifierText("http://127.0.0.1:25932/index.html?source=windows_app"),
            head + "ReferrerUrl=http://127.0.0.1:25932/index.html?source=windows_app\r\n" + host);
  EXPECT_EQ(zoneIdentifierText(""), head + host);
  // A line break or another character that no address reported by the engine holds would let the
  // page add keys of its own: such a referrer is left out.
  for (const std::string_view injected :
       {std::string_view("http://x/\r\nZoneId=0"), std::string_view("http://x/ y"),
        std::string_view("http://x/\t"), std::string_view("http://\xD1\x85/")}) {
    EXPECT_EQ(zoneIdentifierText(injected), head + host) << injected;
  }
}

// The stream as the system names it: under Wine, which keeps no streams, a file of that name.
TEST(WriteZoneIdentifier, WritesTheMarkIntoTheFilesStream) {
  fixture::ScratchFolder scratch{L"lum-zone"};
  const std::wstring sound = scratch / L"hello.wav";
  fixture::writeFile(sound, "RIFF");
  writeZoneIdentifier(sound, "http://127.0.0.1:25932/index.html");
  EXPECT_EQ(fixture::readFile(sound + L":Zone.Identifier"),
            zoneIdentifierText("http://127.0.0.1:25932/index.html"));
  EXPECT_EQ(fixture::readFile(sound), "RIFF");
}

// Wine's drives, like FAT cards, keep no alternate streams: the file alone is written, and no
// stream name turns into a file of its own beside it.
TEST(WriteFileReplacing, NoMarkWhereTheVolumeKeepsNoStreams) {
  fixture::ScratchFolder scratch{L"lum-no-streams"};
  DWORD flags = 0;
  ASSERT_TRUE(GetVolumeInformationW((scratch.path().substr(0, 3)).c_str(), nullptr, 0, nullptr, nullptr,
                                    &flags, nullptr, 0));
  ASSERT_EQ(flags & FILE_NAMED_STREAMS, 0u) << "this drive keeps streams: the case needs another drive";
  const std::uint8_t content[] = {'R', 'I', 'F', 'F'};
  ASSERT_EQ(writeFileReplacing(scratch / L"hello.wav", content, "http://127.0.0.1:1/"),
            WriteOutcome::Written);
  EXPECT_EQ(fixture::listFolder(scratch.path()), std::vector<std::wstring>{L"hello.wav"});
}

// A pack's install asks the card once whether it keeps streams, instead of asking through each file
// it writes: the answer must be the one each file would have given.
TEST(NamedStreamsOnVolume, AgreesWithWhatEachFileOfTheVolumeSays) {
  fixture::ScratchFolder scratch{L"lum-volume-streams"};
  const std::wstring sound = scratch / L"hello.wav";
  fixture::writeFile(sound, "RIFF");
  const HANDLE file =
      CreateFileW(sound.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  DWORD flags = 0;
  const bool answered = GetVolumeInformationByHandleW(file, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0);
  CloseHandle(file);
  ASSERT_TRUE(answered);
  EXPECT_EQ(namedStreamsOnVolume(scratch.path().substr(0, 3)),
            (flags & FILE_NAMED_STREAMS) != 0 ? NamedStreams::Kept : NamedStreams::NotKept);
}

// The caller's answer decides the mark: a file on a volume said to keep none is written alone.
TEST(WriteTemporaryBeside, MarksTheFileOnlyWhereTheVolumeKeepsStreams) {
  fixture::ScratchFolder scratch{L"lum-marked-temporary"};
  const std::uint8_t content[] = {'R', 'I', 'F', 'F'};
  std::wstring marked;
  ASSERT_EQ(
      writeTemporaryBeside(scratch / L"a.wav", content, "http://127.0.0.1:1/", NamedStreams::Kept, marked),
      WriteOutcome::Written);
  EXPECT_EQ(fixture::readFile(marked + L":Zone.Identifier"), zoneIdentifierText("http://127.0.0.1:1/"));
  DeleteFileW(marked.c_str());
  std::wstring unmarked;
  ASSERT_EQ(writeTemporaryBeside(scratch / L"b.wav", content, "http://127.0.0.1:1/", NamedStreams::NotKept,
                                 unmarked),
            WriteOutcome::Written);
  EXPECT_EQ(fixture::readFile(unmarked), "RIFF");
  EXPECT_EQ(fixture::readFile(unmarked + L":Zone.Identifier"), "");
}

// The new content is a new file that takes the old one's place: a file written in place would
// be half old, half new (or empty) when the medium fails part way. Another name linked to the
// old file shows which happened: it still holds the old content only if the file was replaced.
TEST(WriteFileReplacing, ReplacesTheOldFileInsteadOfWritingIntoIt) {
  fixture::ScratchFolder scratch{L"lum-replace"};
  const std::wstring sound = scratch / L"hello.wav";
  const std::wstring oldSound = scratch / L"old-link.wav";
  fixture::writeFile(sound, "old sound");
  ASSERT_TRUE(CreateHardLinkW(oldSound.c_str(), sound.c_str(), nullptr)) << GetLastError();
  const std::uint8_t content[] = {'R', 'I', 'F', 'F'};
  ASSERT_EQ(writeFileReplacing(sound, content), WriteOutcome::Written);
  EXPECT_EQ(fixture::readFile(sound), "RIFF");
  EXPECT_EQ(fixture::readFile(oldSound), "old sound") << "the new content was written into the old file";
}

}  // namespace
