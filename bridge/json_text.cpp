#include "bridge/json_text.h"

#include <cstdlib>

#include "common/text.h"

namespace {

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

}  // namespace

std::vector<std::string> parseStringArgs(std::string_view in) {
  std::vector<std::string> args;
  const size_t open = in.find('[');
  if (open == std::string_view::npos) return args;
  size_t pos = open + 1;
  while (pos < in.size()) {
    const char c = in[pos];
    if (isSkipped(c)) {
      ++pos;
    } else if (c == ']') {
      break;
    } else if (c == '"') {
      std::string element;
      pos = readStringElement(in, pos + 1, element);
      args.push_back(std::move(element));
    } else {
      size_t stop = in.find_first_of(",]", pos);
      if (stop == std::string_view::npos) stop = in.size();
      args.emplace_back(in.substr(pos, stop - pos));
      pos = stop;
    }
  }
  return args;
}
