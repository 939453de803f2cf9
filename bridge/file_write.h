#pragma once
// Writing a whole file so that a failure never costs the user the file that was there.
#include <cstdint>
#include <span>
#include <string>

enum class WriteOutcome {
  Written,       // the content is on the medium under the path
  CannotCreate,  // the file could not be created or could not take the place of the old one
  WriteFailed,   // the medium refused the content (full, removed, short write)
};

// What the page is told when the medium refused the content, whichever function wrote it.
inline constexpr char kWriteFailedResult[] = "{\"ok\":false,\"error\":\"Ошибка записи файла на диск\"}";

// The temporary file that receives the content before it takes the place of `path`: in the
// same folder, so that the final move stays on one volume. A drive path that the suffix takes past
// MAX_PATH is given in its \\?\ form.
std::wstring temporaryPathFor(const std::wstring& path, unsigned long uniqueNumber);

// Writes the content to a temporary file beside `path`, flushes it to the medium and only then
// moves it over `path`. On any failure the temporary file is removed and an existing file at
// `path` stays as it was.
WriteOutcome writeFileReplacing(const std::wstring& path, std::span<const std::uint8_t> content);
