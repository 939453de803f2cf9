#include "bridge/file_write.h"

#include <windows.h>

#include <atomic>

#include "common/hex_digits.h"
#include "common/unique_handle.h"

std::wstring temporaryPathFor(const std::wstring& path, unsigned long uniqueNumber) {
  std::wstring name = L"~lum";
  appendHexDigits(name, uniqueNumber, 8);
  name += L".tmp";
  const auto separator = path.find_last_of(L"\\/");
  return (separator == std::wstring::npos ? std::wstring() : path.substr(0, separator + 1)) + name;
}

std::wstring systemPathFor(const std::wstring& path) {
  const bool driveAbsolute = path.size() >= 3 && ((path[0] | 0x20) >= L'a' && (path[0] | 0x20) <= L'z') &&
                             path[1] == L':' && (path[2] == L'\\' || path[2] == L'/');
  if (path.size() < MAX_PATH || !driveAbsolute) return path;
  // The \\?\ form takes the path literally: slashes, "." and ".." are resolved first.
  const DWORD size = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (size == 0) return path;
  std::wstring full(size, L'\0');
  const DWORD length = GetFullPathNameW(path.c_str(), size, full.data(), nullptr);
  if (length == 0 || length >= size) return path;
  full.resize(length);
  if (full.size() < 3 || full[1] != L':' || full[2] != L'\\') return path;
  return L"\\\\?\\" + full;
}

std::string zoneIdentifierText(std::string_view pageAddress) {
  std::string text = "[ZoneTransfer]\r\nZoneId=3\r\n";
  bool printable = !pageAddress.empty();
  for (const char c : pageAddress) printable = printable && c > 0x20 && c < 0x7F;
  // Anything else could end the line and add keys of its own.
  if (printable) text += "ReferrerUrl=" + std::string(pageAddress) + "\r\n";
  text += "HostUrl=about:internet\r\n";
  return text;
}

namespace {

// Writes may run on more than one thread at once (a voice pack off the window's thread).
std::atomic<unsigned long> temporaryCounter{0};

unsigned long nextTemporaryNumber() {
  static const unsigned long seed = GetCurrentProcessId() * 2654435761UL ^ GetTickCount();
  return seed + ++temporaryCounter;
}

// CREATE_NEW so that a file of someone else's that happens to bear the name is never touched.
UniqueFileHandle createTemporaryFile(const std::wstring& path, std::wstring& temporaryPath) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    temporaryPath = systemPathFor(temporaryPathFor(path, nextTemporaryNumber()));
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

// FAT cards keep no alternate streams: there a stream name would be refused, or on some systems
// become a file of its own beside the sound.
bool keepsNamedStreams(HANDLE file) {
  DWORD flags = 0;
  return GetVolumeInformationByHandleW(file, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0) &&
         (flags & FILE_NAMED_STREAMS) != 0;
}

}  // namespace

NamedStreams namedStreamsOnVolume(const std::wstring& root) {
  DWORD flags = 0;
  if (!GetVolumeInformationW(root.c_str(), nullptr, 0, nullptr, nullptr, &flags, nullptr, 0))
    return NamedStreams::AskTheFile;
  return (flags & FILE_NAMED_STREAMS) != 0 ? NamedStreams::Kept : NamedStreams::NotKept;
}

void writeZoneIdentifier(const std::wstring& path, std::string_view pageAddress) {
  const UniqueFileHandle stream(CreateFileW((path + L":Zone.Identifier").c_str(), GENERIC_WRITE, 0, nullptr,
                                            CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!stream.valid()) return;
  const std::string text = zoneIdentifierText(pageAddress);
  DWORD written = 0;
  WriteFile(stream.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

WriteOutcome writeTemporaryBeside(const std::wstring& path, std::span<const std::uint8_t> content,
                                  std::string_view pageAddress, NamedStreams streams,
                                  std::wstring& temporaryPath) {
  bool written = false;
  bool marked = false;
  {
    UniqueFileHandle file = createTemporaryFile(path, temporaryPath);
    if (!file.valid()) return WriteOutcome::CannotCreate;
    written = writeAllAndFlush(file.get(), content);
    marked = written && (streams == NamedStreams::AskTheFile ? keepsNamedStreams(file.get())
                                                             : streams == NamedStreams::Kept);
  }  // closed here: a file still open cannot be moved
  if (!written) {
    DeleteFileW(temporaryPath.c_str());
    return WriteOutcome::WriteFailed;
  }
  // The stream moves with the file, so the sound never appears without its mark.
  if (marked) writeZoneIdentifier(temporaryPath, pageAddress);
  return WriteOutcome::Written;
}

std::wstring moveAside(const std::wstring& path) {
  const std::wstring from = systemPathFor(path);
  for (int attempt = 0; attempt < 16; ++attempt) {
    const std::wstring aside = systemPathFor(temporaryPathFor(path, nextTemporaryNumber()));
    // Without MOVEFILE_REPLACE_EXISTING: a file that happens to bear the name is never touched.
    if (MoveFileExW(from.c_str(), aside.c_str(), MOVEFILE_WRITE_THROUGH)) return aside;
    if (GetLastError() != ERROR_ALREADY_EXISTS && GetLastError() != ERROR_FILE_EXISTS) break;
  }
  return {};
}

WriteOutcome writeFileReplacing(const std::wstring& path, std::span<const std::uint8_t> content,
                                std::string_view pageAddress) {
  std::wstring temporaryPath;
  const WriteOutcome outcome =
      writeTemporaryBeside(path, content, pageAddress, NamedStreams::AskTheFile, temporaryPath);
  if (outcome != WriteOutcome::Written) return outcome;
  if (!MoveFileExW(temporaryPath.c_str(), systemPathFor(path).c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    DeleteFileW(temporaryPath.c_str());
    return WriteOutcome::CannotCreate;
  }
  return WriteOutcome::Written;
}
