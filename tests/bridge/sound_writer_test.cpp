/*
 * Follows a sound from the root, folder and file name in a request to the file on disk and the
 * JSON answer. The pure steps are tested first: completing the root, building the target path and
 * wording each outcome. The WriteSound tests then call lumWinWriteSound with a JSON array of root,
 * folder, file and base64 content, and compare the answer, the bytes written and often the
 * folder's listing, where a leftover temporary file would show. A refused root and a file that
 * cannot be replaced give the same "no access" answer, so those tests also check what is left on
 * disk.
 */
#include "bridge/sound_writer.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "bridge/file_fixture.h"

namespace {

using fixture::base64;
using fixture::inJson;
using fixture::jsonString;

// One root as it arrives and the form it must have before SOUNDS is appended to it.
struct RootCase {
  const char* name;
  std::wstring root;
  std::wstring expected;
};

void PrintTo(const RootCase& c, std::ostream* os) {
  *os << c.name;
}

class NormalizeCardRoot : public ::testing::TestWithParam<RootCase> {};

TEST_P(NormalizeCardRoot, GivesTheRootThatPathsAreBuiltOn) {
  EXPECT_EQ(normalizeCardRoot(GetParam().root), GetParam().expected);
}

// A closing separator of either kind is kept as it is, and a root without one gets a backslash.
// The empty root stays empty: a backslash added to it would name the root of the current drive.
INSTANTIATE_TEST_SUITE_P(Cases, NormalizeCardRoot,
                         ::testing::Values(RootCase{"BareLetter", L"E", L"E:\\"},
                                           RootCase{"LetterAndColon", L"E:", L"E:\\"},
                                           RootCase{"ForwardSlashKept", L"E:/", L"E:/"},
                                           RootCase{"BackslashKept", L"E:\\", L"E:\\"},
                                           RootCase{"FolderGetsBackslash", L"D:\\Backup", L"D:\\Backup\\"},
                                           RootCase{"EmptyStaysEmpty", L"", L""}),
                         [](const auto& info) { return info.param.name; });

struct TargetCase {
  const char* name;
  std::wstring root, folder, file;
  // The folder is expected without a closing separator, in the form the answer reports it.
  std::wstring expectedFolder, expectedFile;
};

void PrintTo(const TargetCase& c, std::ostream* os) {
  *os << c.name;
}

class SoundTargetFor : public ::testing::TestWithParam<TargetCase> {};

// Folder and file are each reduced to one path component, so neither can climb out of SOUNDS or
// add a level below it.
TEST_P(SoundTargetFor, StaysInASubFolderOfSounds) {
  const SoundTarget target = soundTargetFor(GetParam().root, GetParam().folder, GetParam().file);
  EXPECT_EQ(target.folder, GetParam().expectedFolder);
  EXPECT_EQ(target.file, GetParam().expectedFile);
}

// Separators and colons inside a name become underscores: ..\..\boot.ini turns into
// .._.._boot.ini, an ordinary name whose dots no longer climb. An empty name or ".." has nothing
// usable left and becomes sound.wav, for a folder as well as for a file. The root is joined as
// given, which is why E:/ keeps its slash before SOUNDS.
INSTANTIATE_TEST_SUITE_P(
    Cases, SoundTargetFor,
    ::testing::Values(
        TargetCase{"CardRoot", L"E:\\", L"ru", L"hello.wav", L"E:\\SOUNDS\\ru", L"E:\\SOUNDS\\ru\\hello.wav"},
        TargetCase{"SlashRootKeptInPaths", L"E:/", L"ru", L"a.wav", L"E:/SOUNDS\\ru",
                   L"E:/SOUNDS\\ru\\a.wav"},
        TargetCase{"EmptyRootIsRelative", L"", L"ru", L"a.wav", L"SOUNDS\\ru", L"SOUNDS\\ru\\a.wav"},
        TargetCase{"EmptyFolderAndFile", L"E:\\", L"", L"", L"E:\\SOUNDS\\sound.wav",
                   L"E:\\SOUNDS\\sound.wav\\sound.wav"},
        TargetCase{"DotFolderTraversal", L"E:\\", L"..", L"..", L"E:\\SOUNDS\\sound.wav",
                   L"E:\\SOUNDS\\sound.wav\\sound.wav"},
        TargetCase{"SlashInFolderIsNotNesting", L"E:\\", L"ru/en", L"a:b.wav", L"E:\\SOUNDS\\ru_en",
                   L"E:\\SOUNDS\\ru_en\\a_b.wav"},
        TargetCase{"BackslashTraversalInFile", L"E:\\", L"ru", L"..\\..\\boot.ini", L"E:\\SOUNDS\\ru",
                   L"E:\\SOUNDS\\ru\\.._.._boot.ini"}),
    [](const auto& info) { return info.param.name; });

TEST(WriteSoundResult, TextsOfEachOutcome) {
  // Filled in directly, not through soundTargetFor: a quote cannot stand in a Windows file name,
  // but here it shows that the answer escapes quotes as well as backslashes.
  const SoundTarget target{L"E:\\SOUNDS\\\x0440\x0443", L"E:\\SOUNDS\\\x0440\x0443\\a\"b.wav"};
  EXPECT_EQ(writeSoundResult(WriteOutcome::Written, target),
            R"({"ok":true,"path":"E:\\SOUNDS\\ру\\a\"b.wav","folder":"E:\\SOUNDS\\ру"})");
  // This outcome names the file; a failed write below gives a fixed text without a path.
  EXPECT_EQ(writeSoundResult(WriteOutcome::CannotCreate, target),
            R"({"ok":false,"error":"Нет доступа для записи в E:\\SOUNDS\\ру\\a\"b.wav"})");
  EXPECT_EQ(writeSoundResult(WriteOutcome::WriteFailed, target),
            R"({"ok":false,"error":"Ошибка записи файла на диск"})");
}

// Writes under a folder root (as a backup copy of a card, D:\Backup) in the prefix's temp folder.
class WriteSound : public ::testing::Test {
 protected:
  // Must stay declared before root, whose initializer uses it: members are initialized in
  // declaration order.
  fixture::ScratchFolder scratch{L"lum-write-sound"};
  // Not created here, so a successful write has to make Backup, SOUNDS and the language folder
  // itself. It has no closing separator, so the root's completion is exercised too.
  std::wstring root = scratch / L"Backup";

  // Sends the request as the JSON array [root, folder, file, base64 content] and returns the raw
  // JSON answer.
  std::string write(const std::wstring& folder, const std::wstring& file, const std::string& content) {
    return lumWinWriteSound("[" + jsonString(root) + "," + jsonString(folder) + "," + jsonString(file) +
                                ",\"" + base64(content) + "\"]",
                            "");
  }
  // The answer expected for a written file. Pass the names as they end up on disk, not as
  // requested: for a:b.wav the file here is a_b.wav.
  std::string success(const std::wstring& folder, const std::wstring& file) {
    return "{\"ok\":true,\"path\":\"" + inJson(folder + L"\\" + file) + "\",\"folder\":\"" + inJson(folder) +
           "\"}";
  }
};

TEST_F(WriteSound, CreatesTheFoldersAndWritesTheFile) {
  // The explicit length keeps the bytes after the embedded zero; 15 covers the literal's 14
  // characters and its closing zero.
  const std::string content("RIFF\0\x01\x02\xff sound", 15);
  EXPECT_EQ(write(L"ru", L"hello.wav", content), success(root + L"\\SOUNDS\\ru", L"hello.wav"));
  EXPECT_EQ(fixture::readFile(root + L"\\SOUNDS\\ru\\hello.wav"), content);
  // Exactly one name: a temporary file left beside the sound would fail this.
  EXPECT_EQ(fixture::listFolder(root + L"\\SOUNDS\\ru"), std::vector<std::wstring>{L"hello.wav"});
}

TEST_F(WriteSound, SameFileTwiceIsReplaced) {
  // The longer content goes first: if the second write did not cut the file, 4995 of these letters
  // would remain after "short".
  ASSERT_EQ(write(L"ru", L"hello.wav", std::string(5000, 'a')),
            success(root + L"\\SOUNDS\\ru", L"hello.wav"));
  EXPECT_EQ(write(L"ru", L"hello.wav", "short"), success(root + L"\\SOUNDS\\ru", L"hello.wav"));
  EXPECT_EQ(fixture::readFile(root + L"\\SOUNDS\\ru\\hello.wav"), "short");
  EXPECT_EQ(fixture::listFolder(root + L"\\SOUNDS\\ru"), std::vector<std::wstring>{L"hello.wav"});
}

TEST_F(WriteSound, UnsafeNamesStayOneComponentInsideSounds) {
  EXPECT_EQ(write(L"ru/en", L"a:b.wav", "x"), success(root + L"\\SOUNDS\\ru_en", L"a_b.wav"));
  EXPECT_EQ(write(L"..", L"..", "y"), success(root + L"\\SOUNDS\\sound.wav", L"sound.wav"));
  const std::wstring cyrillic = L"\x0437\x0432\x0443\x043a 1.wav";
  EXPECT_EQ(write(L"\x0440\x0443", cyrillic, "z"), success(root + L"\\SOUNDS\\\x0440\x0443", cyrillic));
  EXPECT_EQ(fixture::readFile(root + L"\\SOUNDS\\ru_en\\a_b.wav"), "x");
  EXPECT_EQ(fixture::readFile(root + L"\\SOUNDS\\sound.wav\\sound.wav"), "y");
  EXPECT_EQ(fixture::readFile(root + L"\\SOUNDS\\\x0440\x0443\\" + cyrillic), "z");
  // ru/en must become the single folder ru_en; a folder ru would mean that the slash had been
  // taken as nesting.
  EXPECT_FALSE(fixture::exists(root + L"\\SOUNDS\\ru"));
}

// The reported path is the file on the medium: Windows would drop the trailing dot, and a device
// name would open the device instead of a file.
TEST_F(WriteSound, ReportedPathIsTheFileWritten) {
  EXPECT_EQ(write(L"ru", L"hello.wav.", "a"), success(root + L"\\SOUNDS\\ru", L"hello.wav"));
  EXPECT_EQ(write(L"ru", L"COM1.wav", "b"), success(root + L"\\SOUNDS\\ru", L"_COM1.wav"));
  // The trailing space of "con " is dropped and the device name left gets an underscore. In "nul
  // .wav" the space before the dot does not hide the device name, and it stays in the result.
  EXPECT_EQ(write(L"con ", L"nul .wav", "c"), success(root + L"\\SOUNDS\\_con", L"_nul .wav"));
  EXPECT_EQ(fixture::readFile(root + L"\\SOUNDS\\ru\\hello.wav"), "a");
  EXPECT_EQ(fixture::readFile(root + L"\\SOUNDS\\ru\\_COM1.wav"), "b");
  EXPECT_EQ(fixture::readFile(root + L"\\SOUNDS\\_con\\_nul .wav"), "c");
  auto names = fixture::listFolder(root + L"\\SOUNDS\\ru");
  // The order of a folder listing depends on the file system. In code order the underscore comes
  // before the small h, hence the expected sequence.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::wstring>{L"_COM1.wav", L"hello.wav"}));
}

// 255 characters is the longest name the file system takes; the whole path is then past MAX_PATH.
TEST_F(WriteSound, NamesUpToTheLongestLegalOneAreWritten) {
  for (const std::size_t length : {243u, 250u, 255u}) {
    // The four characters of .wav count towards the length: 255 is 251 letters and the extension.
    const std::wstring name = std::wstring(length - 4, L'n') + L".wav";
    EXPECT_EQ(write(L"ru", name, "long"), success(root + L"\\SOUNDS\\ru", name)) << length;
    EXPECT_EQ(fixture::readFile(L"\\\\?\\" + root + L"\\SOUNDS\\ru\\" + name), "long") << length;
  }
  EXPECT_EQ(fixture::listFolder(root + L"\\SOUNDS\\ru").size(), 3u);
  // The scratch folder's removal stops at MAX_PATH.
  for (const auto& name : fixture::listFolder(root + L"\\SOUNDS\\ru")) {
    DeleteFileW((L"\\\\?\\" + root + L"\\SOUNDS\\ru\\" + name).c_str());
  }
}

// A share's host would get the user's credentials before any file is written.
TEST_F(WriteSound, RootOnAnotherComputerIsRefusedAsNoAccess) {
  // The same kind of root in its spellings: backslashes, slashes, a mix of both, the object
  // manager's form and the \\?\UNC form.
  for (const std::wstring remote : {L"\\\\lum-host\\share", L"//lum-host/share", L"\\/lum-host/share\\",
                                    L"\\??\\UNC\\lum-host\\share", L"\\\\?\\UNC\\lum-host\\share"}) {
    // QUJD is base64 for ABC, a valid payload, so the refusal can come only from the root.
    const std::string result = lumWinWriteSound("[" + jsonString(remote) + ",\"ru\",\"a.wav\",\"QUJD\"]", "");
    // The expected path is built from the root as sent, so the answer and soundTargetFor must
    // agree on how a root without a closing separator is joined.
    EXPECT_EQ(result, "{\"ok\":false,\"error\":\"Нет доступа для записи в " +
                          inJson(soundTargetFor(remote, L"ru", L"a.wav").file) + "\"}");
  }
}

TEST(IsAbsoluteCardRoot, OnlyADriveLetterWithColonAndSeparator) {
  const struct {
    std::wstring root;
    bool absolute;
  } rows[] = {
      {L"E:\\", true}, {L"e:/", true},         {L"D:\\Backup\\", true}, {L"", false},
      {L"\\", false},  {L"\\SOUNDS\\", false}, {L"/", false},           {L"E:folder\\", false},
      {L"E:", false},  {L"Backup\\", false},   {L"1:\\", false},        {L"\x0416:\\", false},
  };
  for (const auto& row : rows) EXPECT_EQ(isAbsoluteCardRoot(row.root), row.absolute) << wideToUtf8(row.root);
  // What the page sends, once normalized: a bare letter and a letter with colon name a drive's root.
  EXPECT_TRUE(isAbsoluteCardRoot(normalizeCardRoot(L"E")));
  EXPECT_TRUE(isAbsoluteCardRoot(normalizeCardRoot(L"E:")));
  EXPECT_FALSE(isAbsoluteCardRoot(normalizeCardRoot(L"E:folder")));
}

// A relative root would put the file wherever the process's current folder (or a drive's) is.
TEST_F(WriteSound, RelativeRootsAreRefusedAsNoAccessAndNothingIsWritten) {
  // The writer would normally create this folder; here it must exist beforehand to become the
  // current folder.
  ASSERT_TRUE(CreateDirectoryW(root.c_str(), nullptr));
  wchar_t previous[MAX_PATH] = {};
  ASSERT_GT(GetCurrentDirectoryW(MAX_PATH, previous), 0u);
  // With root as the current folder, a file written through an empty root, Backup or a
  // drive-relative root would land inside root, where the listing below finds it.
  ASSERT_TRUE(SetCurrentDirectoryW(root.c_str()));
  // The drive letter and colon. Followed directly by a name, they make a path relative to that
  // drive's current folder.
  const std::wstring drive = root.substr(0, 2);
  // The machine may have a SOUNDS folder at the drive's root already, so the state before and
  // after is compared rather than absence required.
  const bool driveRootHadSounds = fixture::exists(drive + L"\\SOUNDS");
  for (const std::wstring& relative :
       {std::wstring(), std::wstring(L"\\"), std::wstring(L"/"), std::wstring(L"\\lum-relative"),
        drive + L"lum-relative", std::wstring(L"Backup")}) {
    EXPECT_EQ(lumWinWriteSound("[" + jsonString(relative) + ",\"ru\",\"a.wav\",\"QUJD\"]", ""),
              "{\"ok\":false,\"error\":\"Нет доступа для записи в " +
                  inJson(soundTargetFor(relative, L"ru", L"a.wav").file) + "\"}")
        << wideToUtf8(relative);
  }
  // The loop uses EXPECT, so a failed case still reaches this line. The current folder has to be
  // restored because Windows does not remove a folder that a process is in.
  SetCurrentDirectoryW(previous);
  EXPECT_TRUE(fixture::listFolder(root).empty());
  EXPECT_EQ(fixture::exists(drive + L"\\SOUNDS"), driveRootHadSounds);
  // Catches the root \lum-relative, which would resolve to the top of the drive, outside the
  // scratch folder.
  EXPECT_FALSE(fixture::exists(drive + L"\\lum-relative"));
}

TEST_F(WriteSound, EmptyPayloadWritesAnEmptyFile) {
  EXPECT_EQ(write(L"ru", L"empty.wav", ""), success(root + L"\\SOUNDS\\ru", L"empty.wav"));
  // Checked apart from the content, since an empty result alone does not prove that a file was
  // made.
  EXPECT_TRUE(fixture::exists(root + L"\\SOUNDS\\ru\\empty.wav"));
  EXPECT_EQ(fixture::readFile(root + L"\\SOUNDS\\ru\\empty.wav"), "");
}

TEST_F(WriteSound, FewerThanFourArgumentsTouchNothing) {
  const std::string tooFew = R"({"ok":false,"error":"Недостаточно аргументов"})";
  EXPECT_EQ(lumWinWriteSound("[" + jsonString(root) + ",\"ru\",\"a.wav\"]", ""), tooFew);
  // An empty request counts as one without arguments and gets the same answer.
  EXPECT_EQ(lumWinWriteSound("", ""), tooFew);
  // The refusal comes before the first folder is created.
  EXPECT_FALSE(fixture::exists(root));
  // Raw elements count like strings; a fifth argument is ignored.
  EXPECT_EQ(lumWinWriteSound("[" + jsonString(root) + ",5,null,\"QUJD\",\"extra\"]", ""),
            success(root + L"\\SOUNDS\\5", L"null"));
  // The number 5 and null were taken as their text, and a file name without an extension is
  // written as it is.
  EXPECT_EQ(fixture::readFile(root + L"\\SOUNDS\\5\\null"), "ABC");
}

TEST_F(WriteSound, TargetThatCannotBeReplacedKeepsTheOldFile) {
  // A folder in the place of the file: nothing can be moved over it.
  CreateDirectoryW(root.c_str(), nullptr);
  // CreateDirectoryW makes only the last component of a path, so the levels are created one by
  // one.
  CreateDirectoryW((root + L"\\SOUNDS").c_str(), nullptr);
  CreateDirectoryW((root + L"\\SOUNDS\\ru").c_str(), nullptr);
  CreateDirectoryW((root + L"\\SOUNDS\\ru\\busy.wav").c_str(), nullptr);
  EXPECT_EQ(write(L"ru", L"busy.wav", "new"), "{\"ok\":false,\"error\":\"Нет доступа для записи в " +
                                                  inJson(root + L"\\SOUNDS\\ru\\busy.wav") + "\"}");
  EXPECT_TRUE(isExistingFolder(root + L"\\SOUNDS\\ru\\busy.wav"));
  // Only the blocking folder is listed, so the failed attempt has left no temporary file behind.
  EXPECT_EQ(fixture::listFolder(root + L"\\SOUNDS\\ru"), std::vector<std::wstring>{L"busy.wav"});
}

TEST_F(WriteSound, FileHeldOpenByAnotherProgramStaysIntact) {
  ASSERT_EQ(write(L"ru", L"held.wav", "old"), success(root + L"\\SOUNDS\\ru", L"held.wav"));
  const std::wstring held = root + L"\\SOUNDS\\ru\\held.wav";
  // Sharing is limited to reading: while this handle is open, others can neither write to the file
  // nor delete or rename it.
  HANDLE other = CreateFileW(held.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(other, INVALID_HANDLE_VALUE);
  EXPECT_EQ(write(L"ru", L"held.wav", "new"),
            "{\"ok\":false,\"error\":\"Нет доступа для записи в " + inJson(held) + "\"}");
  // Closed before the checks, so that the handle does not keep the scratch folder from being
  // removed.
  CloseHandle(other);
  // The refused write must leave the old content whole, not cut or partly overwritten.
  EXPECT_EQ(fixture::readFile(held), "old");
  EXPECT_EQ(fixture::listFolder(root + L"\\SOUNDS\\ru"), std::vector<std::wstring>{L"held.wav"});
}

}  // namespace
