/*
 * Reads and checks a ZIP archive held in memory, unpacks its entries one at a time, and builds new
 * archives without compression. readZipDirectory finds the end record, walks the central directory
 * and checks each record against its local header; the entries it returns carry the data offset
 * that readZipEntry reads from. In ZipBuilder, addStored returns the bytes of one file while
 * central_ collects its directory record, and finish returns the directory and end record. These
 * pieces must be stored in the order of the calls, since written_ counts them to give the offsets.
 */
#include "bridge/zip_archive.h"

#include <zlib.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <utility>

namespace {

constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kCentralSignature = 0x02014b50;
constexpr std::uint32_t kLocalSignature = 0x04034b50;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr std::size_t kEndSize = 22;
constexpr std::size_t kCentralSize = 46;
constexpr std::size_t kLocalSize = 30;
constexpr std::size_t kZip64LocatorSize = 20;
constexpr std::uint16_t kFlagEncrypted = 0x0001;
constexpr std::uint16_t kFlagStrongEncryption = 0x0040;
constexpr std::uint16_t kFlagUtf8 = 0x0800;

// Reads little-endian numbers at offsets the caller has checked against the archive's size.
class Bytes {
 public:
  explicit Bytes(std::span<const std::uint8_t> data) : data_(data) {}
  std::uint64_t size() const { return data_.size(); }
  // Written as a subtraction so that a large offset and length cannot wrap in a sum and seem to
  // fit.
  bool fits(std::uint64_t offset, std::uint64_t length) const {
    return offset <= data_.size() && length <= data_.size() - offset;
  }
  std::uint16_t u16(std::uint64_t at) const {
    return static_cast<std::uint16_t>(data_[at] | data_[at + 1] << 8);
  }
  std::uint32_t u32(std::uint64_t at) const {
    return static_cast<std::uint32_t>(u16(at)) | static_cast<std::uint32_t>(u16(at + 2)) << 16;
  }
  std::string text(std::uint64_t at, std::size_t length) const {
    return std::string(reinterpret_cast<const char*>(data_.data() + at), length);
  }

 private:
  std::span<const std::uint8_t> data_;
};

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF, no NUL.
bool isValidUtf8(const std::string& text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<std::uint8_t>(text[i]);
    if (c == 0) return false;
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t length = 0;
    std::uint32_t value = 0;
    // C0 and C1 are left out because they could only start overlong forms, so a two-byte value
    // needs no range test below. C3 A9 gives 3, then 3 * 64 + 41 = 233, U+00E9.
    if (c >= 0xC2 && c <= 0xDF) {
      length = 2;
      value = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      length = 3;
      value = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      length = 4;
      value = c & 0x07;
    } else {
      return false;
    }
    if (text.size() - i < length) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<std::uint8_t>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      value = value << 6 | (next & 0x3F);
    }
    if ((length == 3 && (value < 0x800 || (value >= 0xD800 && value <= 0xDFFF))) ||
        (length == 4 && (value < 0x10000 || value > 0x10FFFF)))
      return false;
    i += length;
  }
  return true;
}

// The last end record whose comment reaches exactly to the archive's end: a comment may itself
// hold the signature, but then its length does not fit.
std::optional<std::uint64_t> findEndRecord(const Bytes& bytes) {
  if (bytes.size() < kEndSize) return std::nullopt;
  // The comment's length is a 16-bit field, so the record starts within the last 22 + 65535 =
  // 65557 bytes and the search need go no further back.
  const std::uint64_t lowest = bytes.size() > kEndSize + 0xFFFF ? bytes.size() - kEndSize - 0xFFFF : 0;
  for (std::uint64_t at = bytes.size() - kEndSize;; --at) {
    if (bytes.u32(at) == kEndSignature && at + kEndSize + bytes.u16(at + 20) == bytes.size()) return at;
    // Leaving here keeps at, which is unsigned, from wrapping past zero.
    if (at == lowest) break;
  }
  return std::nullopt;
}

ZipDirectory refused(ZipProblem problem, std::string entry = {}) {
  ZipDirectory directory;
  directory.problem = problem;
  directory.entry = std::move(entry);
  return directory;
}

struct Span {
  std::uint64_t begin, end;
};

}  // namespace

ZipDirectory readZipDirectory(std::span<const std::uint8_t> archive, const ZipLimits& limits) {
  const Bytes bytes(archive);
  const std::optional<std::uint64_t> end = findEndRecord(bytes);
  if (!end) return refused(ZipProblem::NotAZip);
  const std::uint16_t disk = bytes.u16(*end + 4);
  const std::uint16_t directoryDisk = bytes.u16(*end + 6);
  const std::uint16_t countOnDisk = bytes.u16(*end + 8);
  const std::uint16_t count = bytes.u16(*end + 10);
  const std::uint32_t directorySize = bytes.u32(*end + 12);
  const std::uint32_t directoryOffset = bytes.u32(*end + 16);
  // ZIP64 archives put all ones in fields that cannot hold the value and keep the real one in
  // another record, found through a locator placed right before the end record.
  if (count == 0xFFFF || directorySize == 0xFFFFFFFF || directoryOffset == 0xFFFFFFFF ||
      (*end >= kZip64LocatorSize && bytes.u32(*end - kZip64LocatorSize) == kZip64LocatorSignature))
    return refused(ZipProblem::Zip64);
  if (disk != 0 || directoryDisk != 0 || countOnDisk != count) return refused(ZipProblem::SpannedArchive);
  if (count > limits.maxEntries) return refused(ZipProblem::TooManyEntries);
  // The directory lies before the end record, and the entries' data before the directory.
  if (static_cast<std::uint64_t>(directoryOffset) + directorySize > *end)
    return refused(ZipProblem::TruncatedCentralDirectory);

  ZipDirectory directory;
  std::vector<Span> spans;
  std::uint64_t total = 0;
  std::uint64_t at = directoryOffset;
  const std::uint64_t directoryEnd = static_cast<std::uint64_t>(directoryOffset) + directorySize;
  for (std::size_t index = 0; index < count; ++index) {
    if (at + kCentralSize > directoryEnd || bytes.u32(at) != kCentralSignature)
      return refused(ZipProblem::TruncatedCentralDirectory);
    const std::uint16_t flags = bytes.u16(at + 8);
    const std::uint16_t nameLength = bytes.u16(at + 28);
    const std::uint64_t recordEnd = at + kCentralSize + nameLength + bytes.u16(at + 30) + bytes.u16(at + 32);
    if (recordEnd > directoryEnd) return refused(ZipProblem::TruncatedCentralDirectory);
    ZipEntry entry;
    entry.name = bytes.text(at + kCentralSize, nameLength);
    entry.method = bytes.u16(at + 10);
    entry.crc = bytes.u32(at + 16);
    entry.compressedSize = bytes.u32(at + 20);
    entry.size = bytes.u32(at + 24);
    const std::uint16_t entryDisk = bytes.u16(at + 34);
    const std::uint32_t localOffset = bytes.u32(at + 42);
    at = recordEnd;

    if (entry.compressedSize == 0xFFFFFFFF || entry.size == 0xFFFFFFFF || localOffset == 0xFFFFFFFF ||
        entryDisk == 0xFFFF)
      return refused(ZipProblem::Zip64, entry.name);
    if (entryDisk != 0) return refused(ZipProblem::SpannedArchive, entry.name);
    if (!isValidUtf8(entry.name)) return refused(ZipProblem::NameNotUtf8, entry.name);
    if (flags & (kFlagEncrypted | kFlagStrongEncryption))
      return refused(ZipProblem::EncryptedEntry, entry.name);
    entry.isDirectory = !entry.name.empty() && entry.name.back() == '/';
    // Up to 2 compressed bytes are let through because an empty Deflate stream takes two, 03 00.
    if (entry.isDirectory && (entry.size != 0 || entry.compressedSize > 2))
      return refused(ZipProblem::DirectoryWithData, entry.name);
    if (entry.method != 0 && entry.method != 8) return refused(ZipProblem::UnsupportedMethod, entry.name);
    if (entry.method == 0 && entry.compressedSize != entry.size)
      return refused(ZipProblem::StoredSizeMismatch, entry.name);
    if (entry.size > limits.maxEntrySize) return refused(ZipProblem::EntryTooLarge, entry.name);
    total += entry.size;
    if (total > limits.maxTotalSize) return refused(ZipProblem::TotalTooLarge, entry.name);

    // The local header must be there and name the same file: tools that read the archive from
    // its start would otherwise see another file than the one checked here.
    if (!bytes.fits(localOffset, kLocalSize) || bytes.u32(localOffset) != kLocalSignature)
      return refused(ZipProblem::BadLocalHeader, entry.name);
    const std::uint16_t localNameLength = bytes.u16(localOffset + 26);
    // Computed from the local header's own lengths, because its extra field may differ from the
    // one in the directory.
    const std::uint64_t dataOffset =
        static_cast<std::uint64_t>(localOffset) + kLocalSize + localNameLength + bytes.u16(localOffset + 28);
    // The tests depend on their order: once dataOffset is known not to pass the directory, the
    // subtraction cannot wrap and the name read lies inside the archive.
    if (dataOffset > directoryOffset || entry.compressedSize > directoryOffset - dataOffset ||
        bytes.text(localOffset + kLocalSize, localNameLength) != entry.name)
      return refused(ZipProblem::BadLocalHeader, entry.name);
    entry.dataOffset = dataOffset;
    spans.push_back({localOffset, dataOffset + entry.compressedSize});
    directory.entries.push_back(std::move(entry));
  }
  // The records must fill the declared size exactly, so a count lower than the records present is
  // refused.
  if (at != directoryEnd) return refused(ZipProblem::TruncatedCentralDirectory);

  // After sorting, comparing neighbours is enough. Spans run from local header to end of data:
  // after one from 0 to 100, a begin of 100 passes and 90 does not. Two records for one local
  // header share a begin and are refused.
  std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.begin < b.begin; });
  for (std::size_t i = 1; i < spans.size(); ++i) {
    if (spans[i].begin < spans[i - 1].end) return refused(ZipProblem::OverlappingEntries);
  }
  return directory;
}

// Borrows the bytes without copying, so the archive has to outlive the content.
ZipContent ZipContent::inPlace(std::span<const std::uint8_t> bytes) {
  ZipContent content;
  content.view_ = bytes;
  return content;
}

ZipContent ZipContent::inflated(std::vector<std::uint8_t> bytes) {
  ZipContent content;
  content.inflated_ = std::move(bytes);
  content.owned_ = true;
  return content;
}

// On failure problem is set and the content returned is empty; on success problem is None.
ZipContent readZipEntry(std::span<const std::uint8_t> archive, const ZipEntry& entry, ZipProblem& problem) {
  problem = ZipProblem::None;
  const Bytes bytes(archive);
  // zlib counts these lengths in uInt. Half its range leaves room for the extra output byte added
  // below.
  constexpr std::uint64_t kLargestPiece = std::numeric_limits<uInt>::max() / 2;
  if (!bytes.fits(entry.dataOffset, entry.compressedSize) || entry.compressedSize > kLargestPiece ||
      entry.size > kLargestPiece) {
    problem = ZipProblem::CorruptData;
    return {};
  }
  const std::uint8_t* data = archive.data() + entry.dataOffset;
  ZipContent content;
  // Any method but 0 is inflated. readZipDirectory admits 0 and 8 alone, so entries should come
  // from it.
  if (entry.method == 0) {
    content = ZipContent::inPlace({data, static_cast<std::size_t>(entry.compressedSize)});
  } else {
    // One byte more than declared: a stream that fills it says more than its header does.
    std::vector<std::uint8_t> inflated(entry.size + 1);
    z_stream stream = {};
    // Negative window bits select raw Deflate: ZIP entries carry no zlib header or checksum, and
    // the CRC below does that checking.
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) {
      problem = ZipProblem::CorruptData;
      return {};
    }
    stream.next_in = const_cast<Bytef*>(data);
    stream.avail_in = static_cast<uInt>(entry.compressedSize);
    stream.next_out = inflated.data();
    stream.avail_out = static_cast<uInt>(inflated.size());
    // One call handles the whole entry, since all input and output space is there. With 10 bytes
    // declared the buffer holds 11: a longer stream either ends at 11 or runs out of room, and
    // both fail the test below, as does one that ends at 9.
    const int status = inflate(&stream, Z_FINISH);
    const std::uint64_t produced = stream.total_out;
    inflateEnd(&stream);
    if (status != Z_STREAM_END || produced != entry.size) {
      problem = ZipProblem::CorruptData;
      return {};
    }
    inflated.resize(entry.size);
    content = ZipContent::inflated(std::move(inflated));
  }
  const std::span<const std::uint8_t> checked = content.bytes();
  // The CRC covers the uncompressed bytes, so stored and inflated entries are checked alike.
  if (crc32_z(crc32(0L, Z_NULL, 0), checked.data(), checked.size()) != entry.crc) {
    problem = ZipProblem::CrcMismatch;
    return {};
  }
  return content;
}

namespace {

void put16(std::vector<std::uint8_t>& out, std::uint32_t value) {
  out.push_back(static_cast<std::uint8_t>(value));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  put16(out, value & 0xFFFF);
  put16(out, value >> 16);
}

// Version 2.0, the UTF-8 flag, stored, a fixed time (1 January 1980: the date is in the file's
// name), the CRC, both sizes, the name's length and no extra field.
void putCommonFields(std::vector<std::uint8_t>& out, std::uint32_t crc, std::uint32_t size,
                     std::size_t nameLength) {
  // These 26 bytes have the same order in both headers: after the signature in the local one, and
  // after the signature and the made-by version in the central one.
  put16(out, 20);
  put16(out, kFlagUtf8);
  put16(out, 0);
  put16(out, 0);
  put16(out, (0 << 9) | (1 << 5) | 1);
  put32(out, crc);
  put32(out, size);
  put32(out, size);
  put16(out, static_cast<std::uint32_t>(nameLength));
  put16(out, 0);
}

}  // namespace

std::vector<std::uint8_t> ZipBuilder::addStored(const std::string& name,
                                                std::span<const std::uint8_t> content) {
  // The name must be UTF-8, as the flag written with it declares. Sizes and offsets are narrowed
  // to 32 bits and the name's length and the count to 16, so the caller has to keep the archive
  // under 4 GiB and 65535 entries.
  const auto crc = static_cast<std::uint32_t>(crc32_z(crc32(0L, Z_NULL, 0), content.data(), content.size()));
  const auto size = static_cast<std::uint32_t>(content.size());
  std::vector<std::uint8_t> local;
  local.reserve(kLocalSize + name.size() + content.size());
  put32(local, kLocalSignature);
  putCommonFields(local, crc, size, name.size());
  local.insert(local.end(), name.begin(), name.end());
  local.insert(local.end(), content.begin(), content.end());

  put32(central_, kCentralSignature);
  put16(central_, 20);  // made by: MS-DOS, version 2.0
  putCommonFields(central_, crc, size, name.size());
  put16(central_, 0);  // comment
  put16(central_, 0);  // disk
  put16(central_, 0);  // internal attributes
  put32(central_, 0);  // external attributes
  // written_ is still the offset where this entry's local header begins, so it must be read before
  // it grows. A 5-byte name with 100 bytes of content makes 135 bytes, which is the next entry's
  // offset.
  put32(central_, static_cast<std::uint32_t>(written_));
  central_.insert(central_.end(), name.begin(), name.end());
  written_ += local.size();
  ++count_;
  return local;
}

std::vector<std::uint8_t> ZipBuilder::finish() const {
  // Works on a copy and leaves the builder unchanged. The size written below comes from central_,
  // because out already holds the end record's first bytes by then; written_ is where the
  // directory starts.
  std::vector<std::uint8_t> out = central_;
  put32(out, kEndSignature);
  put16(out, 0);
  put16(out, 0);
  put16(out, static_cast<std::uint32_t>(count_));
  put16(out, static_cast<std::uint32_t>(count_));
  put32(out, static_cast<std::uint32_t>(central_.size()));
  put32(out, static_cast<std::uint32_t>(written_));
  put16(out, 0);
  return out;
}
