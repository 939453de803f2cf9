#pragma once
// Writing a whole file so that a failure never costs the user the file that was there.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

enum class WriteOutcome {
  Written,       // the content is on the medium under the path
  CannotCreate,  // the file could not be created or could not take the place of the old one
  WriteFailed,   // the medium refused the content (full, removed, short write)
};

// What the page is told when the medium refused the content, whichever function wrote it.
inline constexpr std::string_view kWriteFailedMessage = "Ошибка записи файла на диск";

// The temporary file that receives the content before it takes the place of `path`: in the same
// folder, so that the final move stays on one volume, and with a short name of its own, so that
// any name that the file system takes for the final file fits.
std::wstring temporaryPathFor(const std::wstring& path, unsigned long uniqueNumber);

// The form of a path that the file functions take: a drive path of MAX_PATH or more becomes its
// full \\?\ form (which the system does not cut at MAX_PATH); any other path stays as it is.
std::wstring systemPathFor(const std::wstring& path);

// The text of the Zone.Identifier stream that marks a file as come from the internet, as a
// browser marks its downloads: zone 3, the page's address as the referrer when it is known and
// printable ASCII (an address as the engine reports it), and about:internet as the host, since
// the content was made by the page rather than fetched from an address of its own.
std::string zoneIdentifierText(std::string_view pageAddress);

// Writes zoneIdentifierText(pageAddress) into the Zone.Identifier stream of the file at path.
// Best effort: a file that cannot carry the mark is still the user's file.
void writeZoneIdentifier(const std::wstring& path, std::string_view pageAddress);

// Whether a volume keeps alternate data streams, and so the mark of the web: NTFS does; FAT32 and
// exFAT, the file systems of SD cards, do not.
enum class NamedStreams {
  AskTheFile,  // ask the volume through the file being written
  Kept,
  NotKept,
};

// Asks the volume whose root is `root` ("E:\") once, for a caller that writes many files onto
// it: the question costs a round trip to the system's mount manager, which under Wine took longer
// than writing a 64 KB file. AskTheFile when the volume does not answer.
NamedStreams namedStreamsOnVolume(const std::wstring& root);

// Writes the content to a new temporary file beside `path` (a name of its own, never an existing
// file), flushes it to the medium, marks it as writeFileReplacing does (where `streams` says the
// volume keeps the mark) and closes it. On success temporaryPath names it, for the caller to move
// into place; on failure nothing is left behind.
WriteOutcome writeTemporaryBeside(const std::wstring& path, std::span<const std::uint8_t> content,
                                  std::string_view pageAddress, NamedStreams streams,
                                  std::wstring& temporaryPath);

// Moves aside the file at `path` to a new name in its folder, for putting it back later; the
// new name is returned, empty when the file could not be moved (held open, medium gone).
std::wstring moveAside(const std::wstring& path);

// Writes the content to a temporary file beside `path`, flushes it to the medium and only then
// moves it over `path`. On a volume that keeps alternate data streams the file carries the mark
// of the web for pageAddress (empty when unknown). On any failure the temporary file is removed
// and an existing file at `path` stays as it was.
WriteOutcome writeFileReplacing(const std::wstring& path, std::span<const std::uint8_t> content,
                                std::string_view pageAddress = {});
