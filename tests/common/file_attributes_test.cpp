#include "common/file_attributes.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

namespace {

// Real entries in a folder of the test's own under the temporary folder.
TEST(FileAttributes, TellFilesFromFoldersAndMissingPaths) {
  wchar_t temporary[MAX_PATH] = L"";
  ASSERT_GT(GetTempPathW(MAX_PATH, temporary), 0u);
  const std::wstring folder =
      std::wstring(temporary) + L"lum_file_attributes_" + std::to_wstring(GetCurrentProcessId());
  ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
  const std::wstring file = folder + L"\\звук.wav";
  const HANDLE handle =
      CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(handle, INVALID_HANDLE_VALUE);
  CloseHandle(handle);

  struct Case {
    const char* name;
    std::wstring path;
    bool file;
    bool folder;
  };
  const Case cases[] = {
      {"file", file, true, false},
      {"folder", folder, false, true},
      {"folder with a trailing backslash", folder + L"\\", false, true},
      {"missing", folder + L"\\missing.wav", false, false},
      {"below a file", file + L"\\inner", false, false},
      {"empty", L"", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isExistingFile(c.path), c.file) << c.name;
    EXPECT_EQ(isExistingFolder(c.path), c.folder) << c.name;
  }
  DeleteFileW(file.c_str());
  RemoveDirectoryW(folder.c_str());
}

}  // namespace
