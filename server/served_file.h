#pragma once
// A file that a request asked for, opened for sending in pieces.
#include <cstdint>
#include <optional>
#include <string>

#include "common/unique_handle.h"

// Larger files get 404: their length would not fit the 32-bit count that older clients and the
// answer's design expect, and the web application's files are far smaller.
inline constexpr std::uint64_t kLargestServedFile = 0x7FFFFFFF;

// The most of a file that a connection holds at a time: a stalled client costs this much, never
// the whole file.
inline constexpr std::size_t kServedPieceBytes = 64 * 1024;

struct ServedFile {
  UniqueFileHandle file;
  std::uint64_t size = 0;
};

// The plain file at path, open for reading with read sharing, and its size; nothing when it is
// missing, a folder, cannot be opened or its size read, or is larger than kLargestServedFile.
std::optional<ServedFile> openServedFile(const std::wstring& path);

// Reads the next piece of the file into buffer (at most its size) and returns how many bytes it
// holds; 0 at the end of the file or when reading fails.
std::size_t readServedPiece(const ServedFile& file, std::string& buffer);
