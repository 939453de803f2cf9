#pragma once
// Voice pack fixtures built by the tests: WAV files of any format and ZIP archives of them,
// stored or deflated.
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bridge/zip_archive.h"

namespace fixture {

using Bytes = std::vector<std::uint8_t>;

inline void put16(Bytes& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

inline void put32(Bytes& out, std::uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

// An entry's content as a copy, for comparing; empty on a problem.
inline Bytes readEntry(const Bytes& zip, const ZipEntry& entry, ZipProblem& problem) {
  const ZipContent content = readZipEntry(zip, entry, problem);
  return Bytes(content.bytes().begin(), content.bytes().end());
}

inline void putTag(Bytes& out, const char* tag) {
  out.insert(out.end(), tag, tag + 4);
}

struct WavFormat {
  std::uint16_t format = 1;
  std::uint16_t channels = 1;
  std::uint32_t rate = 32000;
  std::uint16_t bits = 16;
};

// A WAV of `samples` samples whose values follow `seed`, so that two sounds differ.
inline Bytes makeWav(std::size_t samples, unsigned seed = 1, WavFormat f = {}) {
  const std::uint32_t block = f.channels * f.bits / 8;
  const std::uint32_t dataSize = static_cast<std::uint32_t>(samples * block);
  Bytes out;
  putTag(out, "RIFF");
  put32(out, 36 + dataSize);
  putTag(out, "WAVE");
  putTag(out, "fmt ");
  put32(out, 16);
  put16(out, f.format);
  put16(out, f.channels);
  put32(out, f.rate);
  put32(out, f.rate * block);
  put16(out, block);
  put16(out, f.bits);
  putTag(out, "data");
  put32(out, dataSize);
  std::uint32_t value = seed * 2654435761u;
  for (std::uint32_t i = 0; i < dataSize; ++i) {
    value = value * 1103515245u + 12345u;
    out.push_back(static_cast<std::uint8_t>(value >> 16));
  }
  return out;
}

inline Bytes deflateRaw(const Bytes& content) {
  z_stream stream = {};
  deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  Bytes out(deflateBound(&stream, static_cast<uLong>(content.size())));
  stream.next_in = const_cast<Bytef*>(content.data());
  stream.avail_in = static_cast<uInt>(content.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

struct PackFile {
  std::string name;
  Bytes content;
  bool deflated = false;
};

// A ZIP as common tools write it: a local header and data per entry, then the central
// directory and its end record. Deflated entries are written by zlib.
inline Bytes makeZip(const std::vector<PackFile>& files) {
  Bytes out, central;
  for (const PackFile& file : files) {
    const Bytes data = file.deflated ? deflateRaw(file.content) : file.content;
    const auto crc =
        static_cast<std::uint32_t>(crc32(0, file.content.data(), static_cast<uInt>(file.content.size())));
    const auto offset = static_cast<std::uint32_t>(out.size());
    auto common = [&](Bytes& to) {
      put16(to, 20);
      put16(to, 0x0800);
      put16(to, file.deflated ? 8 : 0);
      put16(to, 0);
      put16(to, 0x21);
      put32(to, crc);
      put32(to, static_cast<std::uint32_t>(data.size()));
      put32(to, static_cast<std::uint32_t>(file.content.size()));
      put16(to, static_cast<std::uint32_t>(file.name.size()));
      put16(to, 0);
    };
    put32(out, 0x04034b50);
    common(out);
    out.insert(out.end(), file.name.begin(), file.name.end());
    out.insert(out.end(), data.begin(), data.end());
    put32(central, 0x02014b50);
    put16(central, 20);
    common(central);
    put16(central, 0);
    put16(central, 0);
    put16(central, 0);
    put32(central, 0);
    put32(central, offset);
    central.insert(central.end(), file.name.begin(), file.name.end());
  }
  const auto centralOffset = static_cast<std::uint32_t>(out.size());
  out.insert(out.end(), central.begin(), central.end());
  put32(out, 0x06054b50);
  put16(out, 0);
  put16(out, 0);
  put16(out, static_cast<std::uint32_t>(files.size()));
  put16(out, static_cast<std::uint32_t>(files.size()));
  put32(out, static_cast<std::uint32_t>(central.size()));
  put32(out, centralOffset);
  put16(out, 0);
  return out;
}

inline std::string asText(const Bytes& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace fixture
