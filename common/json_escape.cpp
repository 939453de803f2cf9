#include "common/json_escape.h"

#include "common/hex_digits.h"

namespace {

void appendUnicodeEscape(std::string& out, unsigned unit) {
  out += "\\u";
  appendHexDigits(out, unit, 4);
}

}  // namespace

std::string jsonEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\'':
      case '<':
        appendUnicodeEscape(out, static_cast<unsigned char>(c));
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          appendUnicodeEscape(out, static_cast<unsigned char>(c));
        } else if (c == '\xE2' && i + 2 < text.size() && text[i + 1] == '\x80' &&
                   (text[i + 2] == '\xA8' || text[i + 2] == '\xA9')) {
          appendUnicodeEscape(out, text[i + 2] == '\xA8' ? 0x2028 : 0x2029);
          i += 2;
        } else {
          out += c;
        }
    }
  }
  return out;
}

std::string scriptStringLiteral(std::string_view text) {
  return "\"" + jsonEscape(text) + "\"";
}
