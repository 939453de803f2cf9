#pragma once
// Reading a ZIP archive that came from outside, and writing a simple one. Reading trusts no
// length or offset in the archive: every one is checked against the bytes that are there.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

// What may be in an archive before it is refused. Outside input decides the work that reading
// does, so the work is bounded here; the caller picks the bounds that suit its content.
struct ZipLimits {
  std::size_t maxEntries = 0;
  std::uint64_t maxEntrySize = 0;  // uncompressed, per entry
  std::uint64_t maxTotalSize = 0;  // uncompressed, all entries together
};

struct ZipEntry {
  std::string name;  // as stored, '/' between components; UTF-8 (see readZipDirectory)
  bool isDirectory = false;
  std::uint16_t method = 0;  // 0 stored, 8 deflated
  std::uint32_t crc = 0;
  std::uint64_t compressedSize = 0;
  std::uint64_t size = 0;        // uncompressed
  std::uint64_t dataOffset = 0;  // of the compressed bytes in the archive
};

enum class ZipProblem {
  None,
  NotAZip,                    // no end of central directory record
  SpannedArchive,             // more than one disk
  Zip64,                      // sizes or counts that need ZIP64 (far beyond the limits)
  TruncatedCentralDirectory,  // the directory does not fit where the end record says it is
  TooManyEntries,
  BadLocalHeader,      // a local header missing, cut off, or naming another file
  OverlappingEntries,  // two entries share bytes: a way to make a small archive huge
  // Problems of one entry (ZipDirectory::entry names it):
  EncryptedEntry,
  UnsupportedMethod,
  StoredSizeMismatch,  // a stored entry whose two sizes differ
  EntryTooLarge,
  TotalTooLarge,
  NameNotUtf8,
  DirectoryWithData,
  CorruptData,  // inflating failed or gave another size than declared
  CrcMismatch,
};

struct ZipDirectory {
  ZipProblem problem = ZipProblem::None;
  std::string entry;              // the entry at fault, when one is
  std::vector<ZipEntry> entries;  // in the order of the central directory; empty on a problem
};

// Reads and checks the central directory and every local header. Names are taken as UTF-8
// whether or not the archive flags them so (old tools flag nothing but write UTF-8 all the
// same); a name that is not valid UTF-8 is refused rather than guessed at. Entries with a data
// descriptor are read by the sizes of the central directory, which always holds them.
ZipDirectory readZipDirectory(std::span<const std::uint8_t> archive, const ZipLimits& limits);

// An entry's content once checked. A stored entry's content is the archive's own bytes, seen in
// place (no copy: the archive must outlive it); a deflated entry's is inflated into memory that it
// owns.
class ZipContent {
 public:
  ZipContent() = default;
  static ZipContent inPlace(std::span<const std::uint8_t> bytes);
  static ZipContent inflated(std::vector<std::uint8_t> bytes);

  std::span<const std::uint8_t> bytes() const {
    return owned_ ? std::span<const std::uint8_t>(inflated_) : view_;
  }
  bool empty() const { return bytes().empty(); }
  // The memory that it holds of its own: none for a stored entry.
  std::size_t ownedBytes() const { return inflated_.size(); }

 private:
  std::span<const std::uint8_t> view_;
  std::vector<std::uint8_t> inflated_;
  bool owned_ = false;
};

// The entry's content, inflated with zlib when deflated, and checked against its size and CRC-32.
// On a problem the content is empty and problem says what was wrong (CorruptData or CrcMismatch).
ZipContent readZipEntry(std::span<const std::uint8_t> archive, const ZipEntry& entry, ZipProblem& problem);

// Builds an archive as the reader above reads it, one stored entry per call (sounds barely
// compress, and storing keeps the write fast): UTF-8 flagged names and CRC-32s. Entries must
// stay below 4 GiB, and the whole archive too.
class ZipBuilder {
 public:
  // The bytes of the local header and content of one entry, to be written after everything
  // returned before.
  std::vector<std::uint8_t> addStored(const std::string& name, std::span<const std::uint8_t> content);
  // The central directory and its end record, to be written last.
  std::vector<std::uint8_t> finish() const;

 private:
  std::vector<std::uint8_t> central_;
  std::uint64_t written_ = 0;
  std::size_t count_ = 0;
};
