#include "bridge/json_text.h"

#include <cstdlib>
#include <cstring>
#include <utility>

#include "common/text.h"

namespace {

template <class... Fs>
struct overloaded : Fs... {
  using Fs::operator()...;
};
template <class... Fs>
overloaded(Fs...) -> overloaded<Fs...>;

// The position of the first such byte at or after from, or the end of the input.
size_t findByte(std::string_view in, size_t from, char byte) {
  if (from >= in.size()) return in.size();
  const void* found = std::memchr(in.data() + from, byte, in.size() - from);
  return found ? static_cast<size_t>(static_cast<const char*>(found) - in.data()) : in.size();
}

bool isSkipped(char c) {
  return c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == ',';
}

// A \u field is read the way strtoul reads it with base 16 (white space, sign and 0x prefix
// accepted, reading stops at the first foreign byte); its low 16 bits are one UTF-16 unit.
void appendUnicodeEscape(std::string_view field, std::string& out) {
  char text[5] = {field[0], field[1], field[2], field[3], '\0'};
  const auto unit = static_cast<wchar_t>(std::strtoul(text, nullptr, 16) & 0xFFFF);
  if (unit == 0) return;
  // Converted on its own, so a surrogate half becomes U+FFFD.
  out += wideToUtf8(std::wstring_view(&unit, 1));
}

// Reads a string element starting after its opening quote; returns the position after it.
size_t readStringElement(std::string_view in, size_t pos, std::string& out) {
  const size_t end = in.size();
  while (pos < end) {
    // Copy the run of ordinary bytes in one go: payloads of many megabytes pass here.
    size_t run = pos;
    while (run < end && in[run] != '"' && in[run] != '\\') ++run;
    out.append(in.data() + pos, run - pos);
    pos = run;
    if (pos == end) break;
    if (in[pos] == '"') return pos + 1;
    // A backslash.
    if (pos + 1 == end) {
      out += '\\';
      return end;
    }
    const char escape = in[pos + 1];
    switch (escape) {
      case 'b':
        out += '\b';
        break;
      case 'f':
        out += '\f';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case 'u':
        if (end - (pos + 2) >= 4) {
          appendUnicodeEscape(in.substr(pos + 2, 4), out);
          pos += 6;
        } else {
          pos += 2;  // too short: the backslash and the u are dropped
        }
        continue;
      default:
        out += escape;
        break;  // \" \\ \/ and any other byte stand for themselves
    }
    pos += 2;
  }
  return end;
}

// The one reading of the argument array behind both forms of the list. A string element without
// any backslash goes to the sink as a view of the input; one with escapes as its decoded bytes.
template <typename Sink>
void readArguments(std::string_view in, Sink&& sink) {
  const size_t open = in.find('[');
  if (open == std::string_view::npos) return;
  size_t pos = open + 1;
  while (pos < in.size()) {
    const char c = in[pos];
    if (isSkipped(c)) {
      ++pos;
    } else if (c == ']') {
      break;
    } else if (c == '"') {
      const size_t start = pos + 1;
      const size_t quote = findByte(in, start, '"');
      if (findByte(in.substr(0, quote), start, '\\') == quote) {
        sink(in.substr(start, quote - start));
        pos = quote == in.size() ? quote : quote + 1;
      } else {
        std::string element;
        pos = readStringElement(in, start, element);
        sink(std::move(element));
      }
    } else {
      size_t stop = in.find_first_of(",]", pos);
      if (stop == std::string_view::npos) stop = in.size();
      sink(in.substr(pos, stop - pos));
      pos = stop;
    }
  }
}

}  // namespace

std::vector<std::string> parseStringArgs(std::string_view in) {
  std::vector<std::string> args;
  readArguments(in, [&](auto&& element) { args.emplace_back(std::forward<decltype(element)>(element)); });
  return args;
}

ArgumentViews parseArgumentViews(std::string_view in) {
  ArgumentViews args;
  readArguments(in, overloaded{[&](std::string_view element) { args.views_.push_back(element); },
                               [&](std::string&& element) {
                                 args.views_.push_back(args.unescaped_.emplace_back(std::move(element)));
                               }});
  return args;
}
