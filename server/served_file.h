#pragma once
// Reading a file that a request asked for.
#include <cstdint>
#include <optional>
#include <string>

// Larger files get 404: a whole file is read into memory and its length goes to Winsock as a
// signed 32-bit count, so 2 GiB and more cannot be served whole and correct.
inline constexpr std::uint64_t kLargestServedFile = 0x7FFFFFFF;

// The whole contents of the plain file at path, or nothing when it is missing, a folder, cannot
// be opened or read in full, or is larger than kLargestServedFile.
std::optional<std::string> readServedFile(const std::wstring& path);
