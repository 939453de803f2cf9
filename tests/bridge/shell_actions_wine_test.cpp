// What the shell receives from lumWinOpenExternal and lumWinOpenSoundsFolder. Runs in a Wine
// prefix of its own (own_prefix_test.sh): it registers a recorder as the handler of web
// addresses and folders in that prefix's registry.
#include <windows.h>

#include <gtest/gtest.h>

#include "bridge/file_fixture.h"
#include "bridge/shell_actions.h"
#include "bridge/shell_log.h"

namespace {

using fixture::jsonString;

void setCommand(const std::wstring& key, const std::wstring& command) {
  ASSERT_EQ(RegSetKeyValueW(HKEY_CLASSES_ROOT, key.c_str(), nullptr, REG_SZ, command.c_str(),
                            static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t))),
            ERROR_SUCCESS);
}

class ShellActions : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::wstring quoted = L"\"" + recorder + L"\"";
    for (const wchar_t* scheme : {L"http", L"https"}) {
      setCommand(std::wstring(scheme) + L"\\shell\\open\\command", quoted + L" address \"%1\"");
    }
    setCommand(L"Folder\\shell\\explore\\command", quoted + L" explore \"%1\"");
    setCommand(L"Folder\\shell\\open\\command", quoted + L" open-folder \"%1\"");
    SetEnvironmentVariableW(L"LUM_SHELL_LOG", log.c_str());
  }

  std::vector<std::string> recorded() { return shell_log::recordedLines(log); }

  fixture::ScratchFolder scratch{L"lum-shell"};
  std::wstring recorder = shell_log::besideThisProgram(shell_log::kRecorderName);
  std::wstring log = scratch / L"shell.log";
};

TEST_F(ShellActions, OpenExternalHandsOnlyWebAddressesToTheBrowser) {
  const std::string ok = R"({"ok":true})";
  const std::string calls[] = {
      R"(["http://example.invalid/a?b=1&c=%20"])",
      R"(["HTTPS://EXAMPLE.INVALID/Up"])",
      R"(["hTtP://first.invalid/","http://second.invalid/"])",
      "[" + jsonString(recorder) + "]",
      "[" + jsonString(scratch.path()) + "]",
      "[\"file:///" + fixture::inJson(recorder) + "\"]",
      R"(["ftp://example.invalid/"])",
      R"(["mailto:someone@example.invalid"])",
      R"([" http://leading.invalid/"])",
      R"(["http://quote.invalid/\" --flag"])",
      R"(["http://quote-only.invalid/\"--flag"])",
      R"(["http://space.invalid/ --flag"])",
      R"(["http://tab.invalid/\t--flag"])",
      R"(["http://line.invalid/\r\n--flag"])",
      "[]",
  };
  for (const std::string& call : calls) EXPECT_EQ(lumWinOpenExternal(call), ok) << call;
  EXPECT_EQ(recorded(), (std::vector<std::string>{"run | address | HTTPS://EXAMPLE.INVALID/Up",
                                                  "run | address | hTtP://first.invalid/",
                                                  "run | address | http://example.invalid/a?b=1&c=%20"}));
}

// Wine's shell ends the program on an address of 997 characters or more; Windows' URL handling
// takes no more than 2083.
TEST_F(ShellActions, OpenExternalRefusesAddressesLongerThanTheShellTakes) {
  EXPECT_EQ(longestWebAddress(), kLongestWebAddressUnderWine);
  const std::string prefix = "https://example.invalid/";
  const auto address = [&prefix](std::size_t length) {
    return prefix + std::string(length - prefix.size(), 'a');
  };
  const std::string tooLong = R"({"ok":false,"error":"Слишком длинный адрес ссылки"})";
  // Shortest first, and the first one let through ends the test: a limit lifted hands the shell
  // an address of 996 characters, which it still survives, and nothing longer.
  for (const std::size_t length : {std::size_t{996}, std::size_t{997}, std::size_t{1000}, kLongestWebAddress,
                                   kLongestWebAddress + 1, std::size_t{100000}}) {
    ASSERT_EQ(lumWinOpenExternal("[\"" + address(length) + "\"]"), tooLong) << length;
  }
  // The longest one Wine's shell takes does not end the program; the handler gets it whole when its
  // command line leaves room for it (Wine builds that line in a buffer of 1024 characters).
  EXPECT_EQ(lumWinOpenExternal("[\"" + address(995) + "\"]"), R"({"ok":true})");
  EXPECT_EQ(lumWinOpenExternal("[\"" + address(900) + "\"]"), R"({"ok":true})");
  const std::vector<std::string> lines = recorded();
  EXPECT_EQ(lines.size(), 2u);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "run | address | " + address(900)), lines.end());
}

TEST_F(ShellActions, OpenSoundsFolderShowsOnlyExistingLocalFolders) {
  const std::wstring folder = scratch / L"Звуки пульта";
  CreateDirectoryW(folder.c_str(), nullptr);
  fixture::writeFile(scratch / L"hello.wav", "RIFF");
  const std::string ok = R"({"ok":true})";
  const std::string calls[] = {
      "[" + jsonString(folder) + ",\"" + fixture::inJson(scratch.path()) + "\"]",
      "[" + jsonString(scratch / L"missing") + "]",
      "[" + jsonString(scratch / L"hello.wav") + "]",
      "[" + jsonString(recorder) + "]",
      R"(["\\\\127.0.0.1\\c$"])",
      R"(["//127.0.0.1/c$"])",
      R"(["\\\\?\\C:\\windows"])",
      R"(["http://example.invalid/"])",
      "[]",
  };
  for (const std::string& call : calls) EXPECT_EQ(lumWinOpenSoundsFolder(call), ok) << call;
  EXPECT_EQ(recorded(), std::vector<std::string>{"run | explore | " + wideToUtf8(folder)});
}

}  // namespace
