// The server address kept for the next start, in real files under Wine.
#include "app/remembered_server.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>
#include <string>
#include <utility>

namespace {

TEST(RememberedServerAddress, TrimsAndRefusesWhatIsNoAddress) {
  struct Case {
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {"  https://srv.example///  ", "https://srv.example"},
      {"https://srv.example/?lang=ru", "https://srv.example/?lang=ru"},
      {"\thttp://10.0.0.5:8000\r\n", "http://10.0.0.5:8000"},
      {"https://сервер.example", "https://сервер.example"},
      {"   ", ""},
      {"///", ""},
      {"https://a.example\nhttps://b.example", ""},
      {std::string("https://a.example\0x", 19), ""},
      {"https://a.example/" + std::string(3000, 'a'), ""},
  };
  for (const Case& c : cases) EXPECT_EQ(rememberedServerAddress(c.text), c.expected) << c.text;
}

class ProfileFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t temp[MAX_PATH] = L"";
    GetTempPathW(MAX_PATH, temp);
    folder_ = std::wstring(temp) + L"lum_profile_" + std::to_wstring(GetCurrentProcessId());
    clear();
  }
  void TearDown() override { clear(); }
  void clear() {
    DeleteFileW(file().c_str());
    DeleteFileW((file() + L".new").c_str());
    RemoveDirectoryW(folder_.c_str());
  }
  std::wstring file() const { return folder_ + L"\\" + std::wstring(kRememberedServerFileName); }
  void writeFile(const std::string& bytes) {
    CreateDirectoryW(folder_.c_str(), nullptr);
    std::ofstream(file().c_str(), std::ios::binary) << bytes;
  }

  std::wstring folder_;
};

TEST_F(ProfileFolder, KeptAcrossReadsInAFolderMadeWhenMissing) {
  EXPECT_EQ(readRememberedServer(folder_), "");
  ASSERT_TRUE(rememberServer(folder_, " https://srv.example:8443/ "));
  EXPECT_EQ(readRememberedServer(folder_), "https://srv.example:8443");
  ASSERT_TRUE(rememberServer(folder_, "http://10.0.0.5"));
  EXPECT_EQ(readRememberedServer(folder_), "http://10.0.0.5");
  EXPECT_EQ(GetFileAttributesW((file() + L".new").c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(ProfileFolder, NothingUsableIsNeverWrittenAndTheOldAddressStays) {
  ASSERT_TRUE(rememberServer(folder_, "https://srv.example"));
  EXPECT_FALSE(rememberServer(folder_, "   "));
  EXPECT_FALSE(rememberServer(folder_, "https://a.example\r\nhttps://b.example"));
  EXPECT_FALSE(rememberServer(L"", "https://srv.example"));
  EXPECT_EQ(readRememberedServer(folder_), "https://srv.example");
  EXPECT_EQ(readRememberedServer(L""), "");
}

TEST_F(ProfileFolder, AFileThisProgramDidNotWriteGivesNothing) {
  writeFile("https://a.example\r\nsecond line\r\n");
  EXPECT_EQ(readRememberedServer(folder_), "");
  writeFile("https://a.example/" + std::string(5000, 'x'));
  EXPECT_EQ(readRememberedServer(folder_), "");
  writeFile("https://a.example/\r\n");
  EXPECT_EQ(readRememberedServer(folder_), "https://a.example");
}

// Earlier versions kept the whole address typed; the server is trusted by its origin alone.
TEST_F(ProfileFolder, AnAddressKeptBeforeIsReadAsItsOrigin) {
  const std::pair<std::string, std::string> cases[] = {
      {"HTTPS://Srv.example:8443/app/?lang=ru\r\n", "https://srv.example:8443"},
      {"http://10.0.0.5:80/\r\n", "http://10.0.0.5"},
      {"srv.example\r\n", ""},
      {"ftp://srv.example\r\n", ""},
      {"http://127.1:8080\r\n", ""},
  };
  for (const auto& [kept, read] : cases) {
    writeFile(kept);
    EXPECT_EQ(readRememberedServer(folder_), read) << kept;
  }
}

}  // namespace
