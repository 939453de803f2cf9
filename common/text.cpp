#include "common/text.h"

#include <windows.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

// Base64 and JSON, the bulk of what crosses the page boundary, are ASCII: a long run of ASCII
// units is copied here unit for unit, and everything else goes to the system. A piece handed to
// the system always starts at the text's start or just after an ASCII unit and ends at the text's
// end or a few units after one; an ASCII unit is a character of its own in both encodings and never
// part of a sequence or a surrogate pair, so the system reads every piece exactly as it would
// read it inside the whole text.

namespace {

// Shorter ASCII runs stay inside their neighbours' piece: a call to the system costs more.
constexpr std::size_t kLongAsciiRun = 64;
constexpr std::size_t kLookahead = 3;

std::size_t asciiRun(const char* text, std::size_t size) {
  std::size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, text + i, 8);
    if (word & 0x8080808080808080ULL) break;
  }
  while (i < size && static_cast<unsigned char>(text[i]) < 0x80) ++i;
  return i;
}

std::size_t asciiRun(const wchar_t* text, std::size_t size) {
  std::size_t i = 0;
  for (; i + 4 <= size; i += 4) {
    std::uint64_t word;
    std::memcpy(&word, text + i, 8);
    if (word & 0xFF80FF80FF80FF80ULL) break;
  }
  while (i < size && static_cast<unsigned>(text[i]) < 0x80) ++i;
  return i;
}

template <typename Unit>
bool isAscii(Unit unit) {
  return static_cast<std::make_unsigned_t<Unit>>(unit) < 0x80;
}

struct Piece {
  std::size_t begin;
  std::size_t end;
  bool ascii;
  int outputSize;  // for the system's pieces
};

// Cuts the text into long ASCII runs and the pieces between them.
template <typename Unit>
std::vector<Piece> piecesOf(const Unit* text, std::size_t size) {
  std::vector<Piece> pieces;
  std::size_t pos = 0;
  while (pos < size) {
    const std::size_t run = asciiRun(text + pos, size - pos);
    if (run >= kLongAsciiRun || pos + run == size) {
      pieces.push_back(Piece{pos, pos + run, true, 0});
      pos += run;
      continue;
    }
    std::size_t end = pos + run;
    while (end < size) {
      while (end < size && !isAscii(text[end])) ++end;
      const std::size_t next = asciiRun(text + end, size - end);
      if (next >= kLongAsciiRun) break;
      end += next;
    }
    // A few ASCII units after the piece go with it: the system reads a sequence that the end of
    // its input cuts short otherwise than one that characters follow (Wine's decoder takes the
    // cut sequence's length in bytes, ASCII included, as one broken character), and no
    // sequence is longer than four units.
    end = std::min(size, end + kLookahead);
    pieces.push_back(Piece{pos, end, false, 0});
    pos = end;
  }
  return pieces;
}

int systemSize(const wchar_t* text, std::size_t length) {
  return WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
}
int systemSize(const char* text, std::size_t length) {
  return MultiByteToWideChar(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0);
}
void systemConvert(const wchar_t* text, std::size_t length, char* out, int size) {
  WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), out, size, nullptr, nullptr);
}
void systemConvert(const char* text, std::size_t length, wchar_t* out, int size) {
  MultiByteToWideChar(CP_UTF8, 0, text, static_cast<int>(length), out, size);
}

template <typename Out, typename Unit>
Out convert(std::basic_string_view<Unit> in) {
  using OutUnit = typename Out::value_type;
  if (in.empty() || in.size() > static_cast<std::size_t>(INT_MAX)) return {};
  if (asciiRun(in.data(), in.size()) == in.size()) {
    Out out(in.size(), OutUnit{});
    OutUnit* write = out.data();
    for (std::size_t i = 0; i < in.size(); ++i) write[i] = static_cast<OutUnit>(in[i]);
    return out;
  }
  std::vector<Piece> pieces = piecesOf(in.data(), in.size());
  std::size_t total = 0;
  for (Piece& piece : pieces) {
    if (piece.ascii) {
      total += piece.end - piece.begin;
      continue;
    }
    piece.outputSize = systemSize(in.data() + piece.begin, piece.end - piece.begin);
    if (piece.outputSize <= 0) return {};
    total += static_cast<std::size_t>(piece.outputSize);
  }
  Out out(total, OutUnit{});
  OutUnit* write = out.data();
  for (const Piece& piece : pieces) {
    const Unit* read = in.data() + piece.begin;
    const std::size_t length = piece.end - piece.begin;
    if (piece.ascii) {
      for (std::size_t i = 0; i < length; ++i) write[i] = static_cast<OutUnit>(read[i]);
      write += length;
    } else {
      systemConvert(read, length, write, piece.outputSize);
      write += piece.outputSize;
    }
  }
  return out;
}

}  // namespace

std::string wideToUtf8(std::wstring_view wide) {
  return convert<std::string>(wide);
}

std::wstring utf8ToWide(std::string_view utf8) {
  return convert<std::wstring>(utf8);
}

// Both directions hand the system an explicit length, so embedded zeros are converted too,
// and ask twice: once for the size, once into a string of exactly that size.

std::string systemWideToUtf8(std::wstring_view wide) {
  if (wide.empty()) return {};
  const int length = static_cast<int>(wide.size());
  const int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return {};
  std::string utf8(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, utf8.data(), size, nullptr, nullptr);
  return utf8;
}

std::wstring systemUtf8ToWide(std::string_view utf8) {
  if (utf8.empty()) return {};
  const int length = static_cast<int>(utf8.size());
  const int size = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, nullptr, 0);
  if (size <= 0) return {};
  std::wstring wide(static_cast<size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, wide.data(), size);
  return wide;
}
