// Roots and folders on another computer never reach it. Runs in a Wine prefix of its own
// (own_prefix_test.sh, fixture unc-share): Wine answers \\lum-host\share from a folder of the
// prefix, so whatever would have reached the host shows there. The prefix's registry gets a
// recorder as the handler of folders.
#include <windows.h>

#include <gtest/gtest.h>

#include "bridge/file_fixture.h"
#include "bridge/shell_actions.h"
#include "bridge/shell_log.h"
#include "bridge/sound_writer.h"

namespace {

using fixture::jsonString;

const std::wstring kShare = L"\\\\lum-host\\share";

// The spellings of the share that the system resolves to it.
const std::wstring kRemoteRoots[] = {
    L"\\\\lum-host\\share", L"//lum-host/share",           L"\\/lum-host\\share\\",
    L"/\\lum-host/share/",  L"\\??\\UNC\\lum-host\\share", L"\\\\?\\UNC\\lum-host\\share",
};

class RemoteRoots : public ::testing::Test {
 protected:
  void SetUp() override {
    // The share answers: a write through it lands in the prefix's folder for it.
    const std::wstring probe = kShare + L"\\probe.txt";
    fixture::writeFile(probe, "probe");
    ASSERT_EQ(fixture::readFile(probe), "probe") << "the prefix has no folder for the share";
    ASSERT_TRUE(DeleteFileW(probe.c_str()));
    ASSERT_TRUE(fixture::listFolder(kShare).empty());
  }
  void TearDown() override {
    for (const auto& name : fixture::listFolder(kShare)) fixture::removeTree(kShare + L"\\" + name);
  }
};

TEST_F(RemoteRoots, WriteSoundRefusesThemAndTouchesNothingThere) {
  for (const auto& root : kRemoteRoots) {
    const std::string result =
        lumWinWriteSound("[" + jsonString(root) + ",\"ru\",\"hello.wav\",\"UklGRg==\"]", "");
    EXPECT_EQ(result, "{\"ok\":false,\"error\":\"Нет доступа для записи в " +
                          fixture::inJson(soundTargetFor(root, L"ru", L"hello.wav").file) + "\"}")
        << wideToUtf8(root);
  }
  EXPECT_EQ(fixture::listFolder(kShare), std::vector<std::wstring>{});
}

TEST_F(RemoteRoots, OpenSoundsFolderShowsNoneOfThem) {
  const std::wstring recorder = shell_log::besideThisProgram(shell_log::kRecorderName);
  const std::wstring command = L"\"" + recorder + L"\" explore \"%1\"";
  ASSERT_EQ(RegSetKeyValueW(HKEY_CLASSES_ROOT, L"Folder\\shell\\explore\\command", nullptr, REG_SZ,
                            command.c_str(), static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t))),
            ERROR_SUCCESS);
  fixture::ScratchFolder scratch{L"lum-remote-roots"};
  const std::wstring log = scratch / L"shell.log";
  SetEnvironmentVariableW(L"LUM_SHELL_LOG", log.c_str());

  ASSERT_TRUE(CreateDirectoryW((kShare + L"\\SOUNDS").c_str(), nullptr));
  // Without the guard, each of these names an existing folder that Explorer would open.
  ASSERT_NE(GetFileAttributesW(L"\\??\\UNC\\lum-host\\share\\SOUNDS"), INVALID_FILE_ATTRIBUTES);
  for (const auto& root : kRemoteRoots) {
    EXPECT_EQ(lumWinOpenSoundsFolder("[" + jsonString(root + L"\\SOUNDS") + "]"), "{\"ok\":true}");
  }
  // A local folder last: its line shows the recorder works; a line for a share would be beside it.
  const std::wstring local = scratch / L"SOUNDS";
  ASSERT_TRUE(CreateDirectoryW(local.c_str(), nullptr));
  EXPECT_EQ(lumWinOpenSoundsFolder("[" + jsonString(local) + "]"), "{\"ok\":true}");
  EXPECT_EQ(shell_log::recordedLines(log), std::vector<std::string>{"run | explore | " + wideToUtf8(local)});
}

}  // namespace
