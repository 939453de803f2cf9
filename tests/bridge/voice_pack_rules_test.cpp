// The voice pack's pure parts: reading archives from outside, where a file may go on the card,
// which sounds the radio plays, and the backup's name.
#include <gtest/gtest.h>

#include "bridge/pack_fixture.h"
#include "bridge/voice_pack.h"
#include "bridge/voice_pack_rules.h"
#include "bridge/zip_archive.h"

namespace {

using fixture::Bytes;
using fixture::makeWav;
using fixture::makeZip;

// At most 100 entries, 1 MiB for one unpacked entry and 4 MiB for their sum. The cases about sizes
// are built around these numbers.
constexpr ZipLimits kRoomy{100, 1 << 20, 4 << 20};

// Reads a little-endian number, the byte order of ZIP and WAV fields. The last byte is widened to
// unsigned first, because a byte of 0x80 or more shifted by 24 as an int would reach the sign bit.
// The caller must make sure that four bytes exist at the offset.
std::uint32_t u32At(const Bytes& b, std::size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

// Overwrites a little-endian field in place. The size stays the same, so the other offsets of the
// archive remain valid.
void set16(Bytes& b, std::size_t at, std::uint16_t v) {
  b[at] = v & 0xFF;
  b[at + 1] = v >> 8;
}

void set32(Bytes& b, std::size_t at, std::uint32_t v) {
  set16(b, at, v & 0xFFFF);
  set16(b, at + 2, v >> 16);
}

// An end record without a comment is 22 bytes long, so this holds only until a comment is appended
// to the archive.
std::size_t endRecord(const Bytes& zip) {
  return zip.size() - 22;
}

// Starts at the directory offset stored at byte 16 of the end record and steps over the records
// before the wanted one. A record is 46 bytes plus its name, whose length is at byte 28: the 19
// characters of SOUNDS/ru/hello.wav make 65. Extra fields and comments are not counted, so it
// suits archives whose records have none.
std::size_t centralRecord(const Bytes& zip, int index) {
  std::size_t at = u32At(zip, endRecord(zip) + 16);
  for (int i = 0; i < index; ++i) at += 46 + (zip[at + 28] | zip[at + 29] << 8);
  return at;
}

const Bytes kHello = makeWav(100, 1);
// Zeros deflate to a tiny stream, which makes this a large entry in a small archive while staying
// below the entry limit of kRoomy.
const Bytes kSilence(200000, 0);

// The valid archive that most tests start from: a stored entry first, then a deflated one. Edits
// at fixed offsets rely on this order, on the first local header being at byte 0 and on its name
// of 19 characters.
Bytes twoEntries() {
  return makeZip({{"SOUNDS/ru/hello.wav", kHello}, {"SOUNDS/ru/SYSTEM/0001.wav", makeWav(50, 2), true}});
}

TEST(ZipArchive, ReadsStoredAndDeflatedEntries) {
  const Bytes zip = twoEntries();
  const ZipDirectory directory = readZipDirectory(zip, kRoomy);
  ASSERT_EQ(directory.problem, ZipProblem::None);
  ASSERT_EQ(directory.entries.size(), 2u);
  EXPECT_EQ(directory.entries[1].name, "SOUNDS/ru/SYSTEM/0001.wav");
  // Starts as an error on purpose: a successful read has to set it to None.
  ZipProblem problem = ZipProblem::CorruptData;
  EXPECT_EQ(fixture::readEntry(zip, directory.entries[0], problem), kHello);
  EXPECT_EQ(problem, ZipProblem::None);
  EXPECT_EQ(fixture::readEntry(zip, directory.entries[1], problem), makeWav(50, 2));
  EXPECT_EQ(problem, ZipProblem::None);
}

TEST(ZipArchive, StoredEntryIsSeenInPlaceAndDeflatedOneOwned) {
  const Bytes zip = twoEntries();
  const ZipDirectory directory = readZipDirectory(zip, kRoomy);
  ASSERT_EQ(directory.problem, ZipProblem::None);
  ZipProblem problem = ZipProblem::None;
  const ZipContent stored = readZipEntry(zip, directory.entries[0], problem);
  // The same address proves that a stored entry is not copied. Its bytes are a view into the
  // archive, which therefore must outlive the content.
  EXPECT_EQ(stored.bytes().data(), zip.data() + directory.entries[0].dataOffset);
  EXPECT_EQ(stored.ownedBytes(), 0u);
  const ZipContent deflated = readZipEntry(zip, directory.entries[1], problem);
  // Inflated data needs memory of its own, and the count is the unpacked size, not the compressed
  // one.
  EXPECT_EQ(deflated.ownedBytes(), makeWav(50, 2).size());
}

// The builder hands out the archive in pieces. They must be joined in the order they were made,
// with the piece from finish last, because the directory refers to the entries by their offsets.
TEST(ZipArchive, ReadsWhatItsBuilderWrites) {
  ZipBuilder builder;
  Bytes zip = builder.addStored("SOUNDS/ru/звук.wav", kHello);
  const Bytes second = builder.addStored("SOUNDS/ru/b.wav", {});
  zip.insert(zip.end(), second.begin(), second.end());
  const Bytes end = builder.finish();
  zip.insert(zip.end(), end.begin(), end.end());
  const ZipDirectory directory = readZipDirectory(zip, kRoomy);
  ASSERT_EQ(directory.problem, ZipProblem::None);
  ASSERT_EQ(directory.entries.size(), 2u);
  EXPECT_EQ(directory.entries[0].name, "SOUNDS/ru/звук.wav");
  ZipProblem problem = ZipProblem::None;
  EXPECT_EQ(fixture::readEntry(zip, directory.entries[0], problem), kHello);
  // An empty result is also what a failed read gives; only the problem, checked next, tells this
  // empty entry from a failure.
  EXPECT_TRUE(fixture::readEntry(zip, directory.entries[1], problem).empty());
  EXPECT_EQ(problem, ZipProblem::None);
}

TEST(ZipArchive, DataDescriptorAndCommentAreRead) {
  Bytes zip = twoEntries();
  set16(zip, 6, 0x0808);  // the local header's flags: sizes in a descriptor after the data
  // The directory's copy of the flags is at byte 8 of its record and is set to match. Besides the
  // descriptor bit 0x0008, the value keeps 0x0800, which marks names as UTF-8.
  set16(zip, centralRecord(zip, 0) + 8, 0x0808);
  // A comment that itself holds an end record's signature.
  set16(zip, endRecord(zip) + 20, 26);
  // The first 22 bytes look like a complete end record with a comment length of 0, and four more
  // bytes follow. A search from the end meets this one first and has to pass over it, because its
  // comment does not reach the end of the file.
  const Bytes comment = {'P', 'K', 5, 6, 0, 0, 0, 0, 0, 0,   0,   0,   0,
                         0,   0,   0, 0, 0, 0, 0, 0, 0, 'x', 'y', 'z', '!'};
  zip.insert(zip.end(), comment.begin(), comment.end());
  const ZipDirectory directory = readZipDirectory(zip, kRoomy);
  ASSERT_EQ(directory.problem, ZipProblem::None);
  EXPECT_EQ(directory.entries.size(), 2u);
}

struct MalformedCase {
  const char* name;
  // A plain function pointer, so the lambdas in the table cannot capture anything. It may edit the
  // valid archive or replace it altogether.
  void (*spoil)(Bytes& zip);
  ZipProblem expected;
};

void PrintTo(const MalformedCase& c, std::ostream* os) {
  *os << c.name;
}

class MalformedArchive : public ::testing::TestWithParam<MalformedCase> {};

// The archive is valid before the case spoils it, so the problem reported comes from that change.
// A refused archive must give no entries, not even those read before the fault was found.
TEST_P(MalformedArchive, IsRefusedWithItsProblem) {
  Bytes zip = twoEntries();
  GetParam().spoil(zip);
  const ZipDirectory directory = readZipDirectory(zip, kRoomy);
  EXPECT_EQ(directory.problem, GetParam().expected);
  EXPECT_TRUE(directory.entries.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MalformedArchive,
    ::testing::Values(
        MalformedCase{"NotAZip",
                      [](Bytes& zip) {
                        zip = {'h', 'e', 'l', 'l', 'o'};
                      },
                      ZipProblem::NotAZip},
        MalformedCase{"EndRecordCutOff", [](Bytes& zip) { zip.resize(zip.size() - 3); }, ZipProblem::NotAZip},
        MalformedCase{"TruncatedCentralDirectory",
                      [](Bytes& zip) {
                        // The end record holds the entry count twice, for this disk and in total.
                        // Both are changed, so that the missing third record is the fault found
                        // and not a disagreement between the counts.
                        set16(zip, endRecord(zip) + 8, 3);
                        set16(zip, endRecord(zip) + 10, 3);
                      },
                      ZipProblem::TruncatedCentralDirectory},
        MalformedCase{
            "CentralDirectoryPastItsEnd",
            [](Bytes& zip) { set32(zip, endRecord(zip) + 12, u32At(zip, endRecord(zip) + 12) + 1); },
            ZipProblem::TruncatedCentralDirectory},
        MalformedCase{"CentralDirectoryWithBytesLeftOver",
                      [](Bytes& zip) {
                        // The directory's size still covers two records, so one whole record
                        // remains after the single entry announced.
                        set16(zip, endRecord(zip) + 8, 1);
                        set16(zip, endRecord(zip) + 10, 1);
                      },
                      ZipProblem::TruncatedCentralDirectory},
        MalformedCase{"NameLengthPastTheDirectory",
                      [](Bytes& zip) { set16(zip, centralRecord(zip, 1) + 28, 999); },
                      ZipProblem::TruncatedCentralDirectory},
        MalformedCase{"SpannedArchive", [](Bytes& zip) { set16(zip, endRecord(zip) + 4, 1); },
                      ZipProblem::SpannedArchive},
        MalformedCase{"Zip64Sizes", [](Bytes& zip) { set32(zip, centralRecord(zip, 0) + 24, 0xFFFFFFFF); },
                      ZipProblem::Zip64},
        MalformedCase{"EncryptedEntry", [](Bytes& zip) { set16(zip, centralRecord(zip, 1) + 8, 0x0801); },
                      ZipProblem::EncryptedEntry},
        MalformedCase{"UnsupportedMethodBzip2",
                      [](Bytes& zip) { set16(zip, centralRecord(zip, 1) + 10, 12); },
                      ZipProblem::UnsupportedMethod},
        MalformedCase{"StoredSizesDiffer",
                      [](Bytes& zip) {
                        // A stored entry is not compressed, so its two sizes must be equal; here
                        // the compressed one is a byte short.
                        set32(zip, centralRecord(zip, 0) + 20, u32At(zip, centralRecord(zip, 0) + 20) - 1);
                      },
                      ZipProblem::StoredSizeMismatch},
        MalformedCase{"LocalNameDiffersFromCentralName", [](Bytes& zip) { zip[30] = 's'; },
                      ZipProblem::BadLocalHeader},
        MalformedCase{"LocalHeaderPastTheDirectory",
                      [](Bytes& zip) {
                        // Byte 42 of a directory record is the offset of the local header; the
                        // archive's size as the offset points just past its last byte.
                        set32(zip, centralRecord(zip, 1) + 42, static_cast<std::uint32_t>(zip.size()));
                      },
                      ZipProblem::BadLocalHeader},
        MalformedCase{"DataRunningIntoTheDirectory",
                      [](Bytes& zip) {
                        // The second entry is the last one before the directory, so 40 extra bytes
                        // run into it. It is deflated, so its sizes may differ and the check for
                        // stored entries does not answer first.
                        const std::size_t second = centralRecord(zip, 1);
                        set32(zip, second + 20, u32At(zip, second + 20) + 40);
                      },
                      ZipProblem::BadLocalHeader},
        MalformedCase{"OverlappingEntries",
                      [](Bytes& zip) {
                        // Two entries of one name read the same bytes: Fifield's non-recursive
                        // bomb makes many entries share one large stream this way.
                        zip = makeZip({{"SOUNDS/ru/a.wav", kHello}, {"SOUNDS/ru/a.wav", kHello}});
                        // Both records now point to the first local header. Its name fits both, so
                        // the name check passes and the overlap has to be noticed by itself.
                        set32(zip, centralRecord(zip, 1) + 42, 0);
                      },
                      ZipProblem::OverlappingEntries},
        MalformedCase{"ZipBombDeclaredTooLarge",
                      [](Bytes& zip) {
                        // 2 MiB of zeros against a limit of 1 MiB: the declared size is enough to
                        // refuse the archive, without inflating it.
                        zip = makeZip({{"SOUNDS/ru/a.wav", Bytes(2 << 20, 0), true}});
                      },
                      ZipProblem::EntryTooLarge},
        MalformedCase{"ZipBombTotalTooLarge",
                      [](Bytes& zip) {
                        std::vector<fixture::PackFile> files;
                        // Five files, a to e, of exactly 1 MiB each: none is over the entry limit,
                        // but together they make 5 MiB against the 4 MiB allowed.
                        for (char c = 'a'; c < 'f'; ++c)
                          files.push_back({std::string("SOUNDS/ru/") + c + ".wav", Bytes(1 << 20, 0), true});
                        zip = makeZip(files);
                      },
                      ZipProblem::TotalTooLarge},
        MalformedCase{"NameNotUtf8",
                      [](Bytes& zip) {
                        // The byte 0xFF cannot occur in UTF-8; the dot after it ends the hex
                        // escape.
                        zip = makeZip({{"SOUNDS/ru/\xFF.wav", kHello}});
                      },
                      ZipProblem::NameNotUtf8},
        MalformedCase{"DirectoryWithData",
                      [](Bytes& zip) {
                        // A name that ends in a slash denotes a directory, which must not carry
                        // data.
                        zip = makeZip({{"SOUNDS/ru/", kHello}});
                      },
                      ZipProblem::DirectoryWithData}),
    [](const auto& info) { return info.param.name; });

TEST(MalformedArchive, TooManyEntries) {
  EXPECT_EQ(readZipDirectory(twoEntries(), {1, 1 << 20, 1 << 20}).problem, ZipProblem::TooManyEntries);
}

TEST(MalformedArchive, ZipBombThatInflatesBeyondItsDeclaredSize) {
  Bytes zip = makeZip({{"SOUNDS/ru/a.wav", kSilence, true}});
  // The header says 1000 bytes; the stream gives 200000: inflating stops at the declared size.
  set32(zip, 22, 1000);
  // Byte 24 of the directory record is the unpacked size. Local header and directory get the same
  // value, so nothing contradicts itself until the data is read.
  set32(zip, centralRecord(zip, 0) + 24, 1000);
  const ZipDirectory directory = readZipDirectory(zip, kRoomy);
  // Reading the directory does not inflate anything, so the lie in the sizes cannot show yet.
  ASSERT_EQ(directory.problem, ZipProblem::None);
  ZipProblem problem = ZipProblem::None;
  // The part inflated before the stop is not handed out.
  EXPECT_TRUE(fixture::readEntry(zip, directory.entries[0], problem).empty());
  EXPECT_EQ(problem, ZipProblem::CorruptData);
}

TEST(MalformedArchive, DamagedDataFailsItsCrc) {
  Bytes zip = twoEntries();
  // 30 bytes of local header, 19 of name and 50 into the data, past the 44 bytes of the WAV
  // header. One flipped bit leaves the sizes as they were, so the checksum is what has to notice
  // it.
  zip[30 + 19 + 50] ^= 0x01;  // a sample of the first, stored entry
  const ZipDirectory directory = readZipDirectory(zip, kRoomy);
  ASSERT_EQ(directory.problem, ZipProblem::None);
  ZipProblem problem = ZipProblem::None;
  EXPECT_TRUE(fixture::readEntry(zip, directory.entries[0], problem).empty());
  EXPECT_EQ(problem, ZipProblem::CrcMismatch);
}

TEST(MalformedArchive, CutDeflateStreamIsCorrupt) {
  Bytes zip = makeZip({{"SOUNDS/ru/a.wav", kSilence, true}});
  const ZipDirectory directory = readZipDirectory(zip, kRoomy);
  ASSERT_EQ(directory.problem, ZipProblem::None);
  // The copy is changed after the directory was read, so the shortened stream reaches the
  // inflating step without the directory's checks answering first.
  ZipEntry cut = directory.entries[0];
  cut.compressedSize /= 2;
  ZipProblem problem = ZipProblem::None;
  EXPECT_TRUE(fixture::readEntry(zip, cut, problem).empty());
  // The stream ends before the 200000 bytes are complete, which counts as damage and not as a
  // shorter file.
  EXPECT_EQ(problem, ZipProblem::CorruptData);
}

struct PlaceCase {
  const char* name;
  std::string entry;
  PlaceProblem expected;
  std::wstring relative;  // when accepted
};

void PrintTo(const PlaceCase& c, std::ostream* os) {
  *os << c.name;
}

class EntryPlace : public ::testing::TestWithParam<PlaceCase> {};

// The place is looked at only for accepted entries, since a refused one promises nothing about its
// content.
TEST_P(EntryPlace, IsJudged) {
  PackPlace place;
  EXPECT_EQ(packPlaceFor(GetParam().entry, place), GetParam().expected);
  if (GetParam().expected == PlaceProblem::None) {
    EXPECT_EQ(cardRelativePath(place), GetParam().relative);
  }
}

// A sound goes into a folder of SOUNDS or one level deeper. SOUNDS matches in any case and is
// written in capitals, while the other names keep theirs. Bad names are refused here, not repaired
// as in soundTargetFor: a colon gives ForbiddenCharacter instead of an underscore. NameTooLong has
// 252 + 4 = 256 characters, one more than a name may have. C:/SOUNDS/ru/x.wav is reported for its
// colon, not for its wrong first folder.
INSTANTIATE_TEST_SUITE_P(
    Cases, EntryPlace,
    ::testing::Values(
        PlaceCase{"LanguageSound", "SOUNDS/ru/hello.wav", PlaceProblem::None, L"SOUNDS\\ru\\hello.wav"},
        PlaceCase{"SystemVoice", "SOUNDS/ru/SYSTEM/0001.wav", PlaceProblem::None,
                  L"SOUNDS\\ru\\SYSTEM\\0001.wav"},
        PlaceCase{"ModelFolder", "SOUNDS/en/My_Plane/gear.WAV", PlaceProblem::None,
                  L"SOUNDS\\en\\My_Plane\\gear.WAV"},
        PlaceCase{"SoundsInAnyCase", "sounds/ru/звук.wav", PlaceProblem::None, L"SOUNDS\\ru\\звук.wav"},
        PlaceCase{"TraversalEntry", "SOUNDS/../../evil.wav", PlaceProblem::Traversal, L""},
        PlaceCase{"TraversalInModelFolder", "SOUNDS/ru/../x.wav", PlaceProblem::Traversal, L""},
        PlaceCase{"DotComponent", "SOUNDS/./ru/x.wav", PlaceProblem::Traversal, L""},
        PlaceCase{"AbsoluteEntry", "/SOUNDS/ru/x.wav", PlaceProblem::Traversal, L""},
        PlaceCase{"DriveLetterEntry", "C:/SOUNDS/ru/x.wav", PlaceProblem::ForbiddenCharacter, L""},
        PlaceCase{"BackslashInsideName", "SOUNDS/ru\\..\\..\\x.wav", PlaceProblem::ForbiddenCharacter, L""},
        PlaceCase{"AlternateDataStream", "SOUNDS/ru/a.wav:Zone.Identifier", PlaceProblem::ForbiddenCharacter,
                  L""},
        PlaceCase{"ControlCharacter", "SOUNDS/ru/a\x01.wav", PlaceProblem::ForbiddenCharacter, L""},
        PlaceCase{"DeviceNameEntry", "SOUNDS/ru/CON.wav", PlaceProblem::DeviceName, L""},
        PlaceCase{"DeviceNameFolder", "SOUNDS/com1/a.wav", PlaceProblem::DeviceName, L""},
        PlaceCase{"TrailingDot", "SOUNDS/ru./a.wav", PlaceProblem::TrailingDotOrSpace, L""},
        PlaceCase{"TrailingSpace", "SOUNDS/ru/a.wav ", PlaceProblem::TrailingDotOrSpace, L""},
        PlaceCase{"NameTooLong", "SOUNDS/ru/" + std::string(252, 'a') + ".wav", PlaceProblem::NameTooLong,
                  L""},
        PlaceCase{"EmptyComponent", "SOUNDS//a.wav", PlaceProblem::WrongPlace, L""},
        PlaceCase{"OutsideSounds", "MODELS/model1.yml", PlaceProblem::WrongPlace, L""},
        PlaceCase{"DirectlyInSounds", "SOUNDS/a.wav", PlaceProblem::WrongPlace, L""},
        PlaceCase{"TooDeep", "SOUNDS/ru/SYSTEM/x/a.wav", PlaceProblem::WrongPlace, L""},
        PlaceCase{"NotWav", "SOUNDS/ru/readme.txt", PlaceProblem::NotWav, L""}),
    [](const auto& info) { return info.param.name; });

TEST(EntryPlace, WholePathMustFitTheCard) {
  // The root's three characters count: 3 + 256 = 259 fits, and 260 does not, as MAX_PATH includes
  // the closing zero.
  EXPECT_TRUE(fitsOnCard(L"E:\\", std::wstring(256, L'a')));
  EXPECT_FALSE(fitsOnCard(L"E:\\", std::wstring(257, L'a')));
}

struct WavCase {
  const char* name;
  Bytes wav;
  WavProblem expected;
};

void PrintTo(const WavCase& c, std::ostream* os) {
  *os << c.name;
}

class RadioWav : public ::testing::TestWithParam<WavCase> {};

// The check gets the whole file as bytes, so a header can be compared with the size the file
// really has.
TEST_P(RadioWav, IsJudged) {
  EXPECT_EQ(checkRadioWav(GetParam().wav), GetParam().expected);
}

// Takes the file by value and returns the changed copy, so it can be used inside the table. The
// field at the offset is overwritten with 32 bits.
Bytes spoiled(Bytes wav, std::size_t at, std::uint32_t value) {
  set32(wav, at, value);
  return wav;
}

// Leaves the RIFF size as it was; the caller has to set it to 28, which is 36 - 8, to make the
// missing data chunk the only fault.
Bytes headerOnly(Bytes wav) {
  wav.resize(36);  // RIFF, WAVE and the fmt chunk
  return wav;
}

// Puts a foreign chunk between the 12-byte RIFF header and the fmt chunk, so the format is no
// longer at its usual offset and has to be found by walking the chunks.
Bytes withChunkBeforeFormat(const Bytes& wav) {
  Bytes out(wav.begin(), wav.begin() + 12);
  // The size field says 3, but chunks start at even offsets: the reader must step over 8 + 3 + 1 =
  // 12 bytes.
  const Bytes list = {'L', 'I', 'S', 'T', 3, 0, 0, 0, 'a', 'b', 'c', 0};  // odd size, padded
  out.insert(out.end(), list.begin(), list.end());
  out.insert(out.end(), wav.begin() + 12, wav.end());
  // The RIFF size counts what follows its own field, hence the file's size less 8.
  set32(out, 4, static_cast<std::uint32_t>(out.size() - 8));
  return out;
}

// The braces after makeWav give format tag, channels, rate and bits; tag 1 is PCM and 3 is float.
// The offsets given to spoiled are header fields: 4 the RIFF size, 16 the fmt chunk's size, 28 the
// byte rate, 40 the data size. Ten samples are 20 bytes, so 1000 runs past the end and 19 cuts a
// sample in half. A mono 16-bit file at 32000 needs a byte rate of 64000, not 1234. A file without
// samples is accepted.
INSTANTIATE_TEST_SUITE_P(
    Cases, RadioWav,
    ::testing::Values(
        WavCase{"Rate32k", makeWav(10), WavProblem::None},
        WavCase{"Rate16k", makeWav(10, 1, {1, 1, 16000, 16}), WavProblem::None},
        WavCase{"Rate8k", makeWav(10, 1, {1, 1, 8000, 16}), WavProblem::None},
        WavCase{"NoSamples", makeWav(0), WavProblem::None},
        WavCase{"ListChunkBeforeFormat", withChunkBeforeFormat(makeWav(10)), WavProblem::None},
        WavCase{"Rate44k", makeWav(10, 1, {1, 1, 44100, 16}), WavProblem::UnsupportedRate},
        WavCase{"Stereo", makeWav(10, 1, {1, 2, 32000, 16}), WavProblem::NotMono},
        WavCase{"EightBit", makeWav(10, 1, {1, 1, 32000, 8}), WavProblem::Not16Bit},
        WavCase{"FloatSamples", makeWav(10, 1, {3, 1, 32000, 16}), WavProblem::NotPcm},
        WavCase{"NotRiff", Bytes{'O', 'g', 'g', 'S', 0, 0, 0, 0, 0, 0, 0, 0}, WavProblem::NotWav},
        WavCase{"TooShort", Bytes{'R', 'I', 'F', 'F'}, WavProblem::NotWav},
        WavCase{"RiffSizeLargerThanFile", spoiled(makeWav(10), 4, 1000), WavProblem::BrokenHeader},
        WavCase{"DataChunkPastTheEnd", spoiled(makeWav(10), 40, 1000), WavProblem::BrokenHeader},
        WavCase{"HalfASample", spoiled(makeWav(10), 40, 19), WavProblem::BrokenHeader},
        WavCase{"ByteRateWrong", spoiled(makeWav(10), 28, 1234), WavProblem::BrokenHeader},
        WavCase{"FormatChunkTooShort", spoiled(makeWav(10), 16, 8), WavProblem::BrokenHeader},
        WavCase{"NoDataChunk", spoiled(headerOnly(makeWav(0)), 4, 28), WavProblem::BrokenHeader}),
    [](const auto& info) { return info.param.name; });

TEST(VoiceBackupName, CarriesTheLabelAndTheDate) {
  // Year, month, day, hour, minute and second; the one-digit values show the padding to two
  // digits.
  const BackupTime time{2026, 12, 7, 9, 5, 3};
  EXPECT_EQ(voiceBackupName(L"RADIO1", time), L"RADIO1 2026-12-07 09-05-03.zip");
  // The number goes before the extension, which gives a second backup in the same second a name of
  // its own.
  EXPECT_EQ(voiceBackupName(L"RADIO1", time, 2), L"RADIO1 2026-12-07 09-05-03 (2).zip");
  // A card without a label gets a fixed word, so the name does not begin with a space.
  EXPECT_EQ(voiceBackupName(L"", time), L"Карта 2026-12-07 09-05-03.zip");
  EXPECT_EQ(voiceBackupName(L"Пульт \"TX16S\"", time), L"Пульт _TX16S_ 2026-12-07 09-05-03.zip");
  EXPECT_EQ(voiceBackupName(L"a/b:c", time), L"a_b_c 2026-12-07 09-05-03.zip");
  // The underscore is needed because Windows takes CON for a device; the date after it does not
  // exempt the label from the rule.
  EXPECT_EQ(voiceBackupName(L"CON", time), L"_CON 2026-12-07 09-05-03.zip");
}

TEST(VoiceBackupName, FolderIsBesideTheSaveDialogsFolder) {
  EXPECT_EQ(voiceBackupFolder(L"C:\\Users\\u\\Documents"),
            L"C:\\Users\\u\\Documents\\Lumirek\\Прежние голоса");
  // Without a documents folder the result stays empty, since appending the subfolders would give a
  // path relative to the current folder.
  EXPECT_EQ(voiceBackupFolder(L""), L"");
}

TEST(VoicePackArguments, FewerThanTwoAreRefused) {
  // One argument, the root, is below the minimum of two, and the refusal has the same text as in
  // lumWinWriteSound.
  EXPECT_EQ(lumWinWriteVoicePack(R"(["E:\\"])", {}), R"({"ok":false,"error":"Недостаточно аргументов"})");
}

}  // namespace
