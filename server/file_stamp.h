#pragma once
// What tells one version of a file from the next without opening it: its size, its last write
// and its last change (which every write, rename or attribute change moves, and which no common
// tool sets back, unlike the write time that copies and archives keep). Reading it costs no
// handle, so that a remembered answer can be checked on every request.
#include <cstdint>
#include <optional>
#include <string>

struct FileStamp {
  std::uint64_t size = 0;
  std::int64_t lastWrite = 0;  // FILETIME units
  std::int64_t lastChange = 0;
  bool operator==(const FileStamp&) const = default;
};

// The stamp of the plain file at path; nothing when it is missing, a folder, or cannot be read.
std::optional<FileStamp> plainFileStamp(const std::wstring& path);

// Time stamps move in steps (two seconds on FAT drives): a file written within one step of the
// moment its stamp was read may be written again with the very same stamp. Only a stamp older
// than this is taken as telling the file's content; a stamp in the future never is.
inline constexpr std::int64_t kSettledStampAge = 3 * 10'000'000;  // 3 s in FILETIME units
bool stampSettled(const FileStamp& stamp, std::int64_t now);

// The system time in FILETIME units.
std::int64_t fileTimeNow();
