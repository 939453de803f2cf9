#include "server/served_file.h"

#include "common/file_attributes.h"
#include "common/unique_handle.h"

#include <windows.h>

std::optional<std::string> readServedFile(const std::wstring& path) {
  if (!isExistingFile(path)) return std::nullopt;

  // Read sharing only: a file that another program is writing is not sent half-written.
  const UniqueFileHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return std::nullopt;
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file.get(), &size) || size.QuadPart < 0 ||
      static_cast<std::uint64_t>(size.QuadPart) > kLargestServedFile) {
    return std::nullopt;
  }
  std::string contents(static_cast<std::size_t>(size.QuadPart), '\0');
  if (contents.empty()) return contents;
  DWORD read = 0;
  if (!ReadFile(file.get(), contents.data(), static_cast<DWORD>(contents.size()), &read, nullptr) ||
      read != contents.size()) {
    return std::nullopt;
  }
  return contents;
}
