#include "server/served_file.h"

#include <windows.h>

std::optional<ServedFile> openServedFile(const std::wstring& path) {
  // Without backup semantics a folder cannot be opened, so one call both finds and opens a plain
  // file (every system call costs under Wine). Read sharing only: a file that another program is writing is
  // not sent half-written.
  ServedFile served{UniqueFileHandle(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                                 OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr)),
                    0};
  if (!served.file.valid()) return std::nullopt;
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(served.file.get(), &size) || size.QuadPart < 0 ||
      static_cast<std::uint64_t>(size.QuadPart) > kLargestServedFile) {
    return std::nullopt;
  }
  served.size = static_cast<std::uint64_t>(size.QuadPart);
  return served;
}

std::size_t readServedPiece(const ServedFile& file, std::string& buffer) {
  DWORD read = 0;
  if (buffer.empty() ||
      !ReadFile(file.file.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &read, nullptr))
    return 0;
  return read;
}
