#include "bridge/file_write.h"

#include <windows.h>

#include <cwchar>

#include "common/unique_handle.h"

std::wstring temporaryPathFor(const std::wstring& path, unsigned long uniqueNumber) {
  wchar_t suffix[16];
  std::swprintf(suffix, 16, L".%08lx.tmp", uniqueNumber);
  std::wstring temporary = path + suffix;
  // The suffix must not push a path that the system takes into the range it refuses: a drive
  // path written with backslashes may go past MAX_PATH in its \\?\ form.
  const bool drivePath = path.size() >= 3 && ((path[0] | 0x20) >= L'a' && (path[0] | 0x20) <= L'z') &&
                         path[1] == L':' && path[2] == L'\\';
  if (temporary.size() >= MAX_PATH && drivePath && temporary.find(L'/') == std::wstring::npos) {
    temporary.insert(0, L"\\\\?\\");
  }
  return temporary;
}

namespace {

// CREATE_NEW so that a file of someone else's that happens to bear the name is never touched.
UniqueFileHandle createTemporaryFile(const std::wstring& path, std::wstring& temporaryPath) {
  static unsigned long counter = 0;
  const unsigned long seed = GetCurrentProcessId() * 2654435761UL ^ GetTickCount();
  for (int attempt = 0; attempt < 16; ++attempt) {
    temporaryPath = temporaryPathFor(path, seed + ++counter);
    UniqueFileHandle file(CreateFileW(temporaryPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.valid() || GetLastError() != ERROR_FILE_EXISTS) return file;
  }
  return UniqueFileHandle();
}

// One WriteFile call for the whole content: a short count is a failure, never a reason to go on.
bool writeAllAndFlush(HANDLE file, std::span<const std::uint8_t> content) {
  if (content.size() > MAXDWORD) return false;
  DWORD written = 0;
  const DWORD size = static_cast<DWORD>(content.size());
  if (size > 0 && (!WriteFile(file, content.data(), size, &written, nullptr) || written != size))
    return false;
  // Users pull the card out as soon as the page says the sound is written.
  return FlushFileBuffers(file) != FALSE;
}

}  // namespace

WriteOutcome writeFileReplacing(const std::wstring& path, std::span<const std::uint8_t> content) {
  std::wstring temporaryPath;
  bool written = false;
  {
    UniqueFileHandle file = createTemporaryFile(path, temporaryPath);
    if (!file.valid()) return WriteOutcome::CannotCreate;
    written = writeAllAndFlush(file.get(), content);
  }  // closed here: a file still open cannot be moved
  if (!written) {
    DeleteFileW(temporaryPath.c_str());
    return WriteOutcome::WriteFailed;
  }
  if (!MoveFileExW(temporaryPath.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    DeleteFileW(temporaryPath.c_str());
    return WriteOutcome::CannotCreate;
  }
  return WriteOutcome::Written;
}
