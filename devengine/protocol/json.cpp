/*
 * Parses UTF-8 JSON text into Json values and writes them back as compact text. parseJson runs a
 * Parser once over the whole text, and a failure at any depth comes back up as nothing, so no
 * partial value gets out. Writing goes the other way: dump calls dumpTo, which recurses through
 * items and members and appends to one shared string. Both directions use passesAsIs to move long
 * plain runs in one step and treat the other characters singly or in short runs.
 */
#include "devengine/protocol/json.h"

#include <cmath>
#include <cstdio>

#include "common/hex_digits.h"
#include "common/json_escape.h"

namespace devengine {

namespace {

// The accessors return references, so a failed lookup needs an object that outlives the call. As
// kNull is itself no object or array, a chain such as value["a"]["b"] ends in null when "a" is
// missing.
const Json kNull;
const std::wstring kEmpty;
// Each nested array or object costs several stack frames, so the limit bounds the recursion. The
// outermost value has depth 0, and a value at depth 1001 fails the whole parse.
constexpr int kMaxDepth = 1000;

// Characters that a JSON string holds as they are, in both directions: printable ASCII bar the
// quote and the backslash.
bool passesAsIs(unsigned c) {
  return c >= 0x20 && c < 0x7F && c != '"' && c != '\\';
}

// How many such characters start at position: the base64 and JSON of a call are long runs of them.
std::size_t plainRun(std::string_view text, std::size_t position) {
  std::size_t end = position;
  while (end < text.size() && passesAsIs(static_cast<unsigned char>(text[end]))) ++end;
  return end - position;
}

// A recursive descent parser over a view, so the text must outlive it. position_ only moves
// forward and never passes the end; after a failure it stays wherever the parse stopped, which is
// why a Parser serves one document() call.
class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  std::optional<Json> document() {
    std::optional<Json> value = parseValue(0);
    skipSpace();
    // Text left over after the value is a failure too: "true x" parses true, then stops at the x
    // and gives nothing.
    if (!value || position_ != text_.size()) return std::nullopt;
    return value;
  }

 private:
  void skipSpace() {
    while (position_ < text_.size() && (text_[position_] == ' ' || text_[position_] == '\t' ||
                                        text_[position_] == '\n' || text_[position_] == '\r'))
      ++position_;
  }

  bool consume(std::string_view word) {
    // At the end of the text substr gives an empty view, so no word matches and position_ stays
    // put.
    if (text_.substr(position_, word.size()) != word) return false;
    position_ += word.size();
    return true;
  }

  std::optional<Json> parseValue(int depth) {
    if (depth > kMaxDepth) return std::nullopt;
    skipSpace();
    if (position_ >= text_.size()) return std::nullopt;
    const char c = text_[position_];
    if (c == '{') return parseObject(depth);
    if (c == '[') return parseArray(depth);
    if (c == '"') {
      std::optional<std::wstring> text = parseString();
      if (!text) return std::nullopt;
      return Json(std::move(*text));
    }
    if (consume("true")) return Json(true);
    if (consume("false")) return Json(false);
    if (consume("null")) return Json();
    // Anything that starts no other kind of value ends up here, and parseNumber refuses it when it
    // finds no number characters.
    return parseNumber();
  }

  std::optional<Json> parseNumber() {
    const std::size_t start = position_;
    if (position_ < text_.size() && text_[position_] == '-') ++position_;
    const std::size_t digits = position_;
    // This only gathers characters that can occur in a number; strtod judges their order. For
    // "1-2" all three are gathered, strtod stops after the 1, and the comparison with the end
    // below refuses the text.
    while (position_ < text_.size() &&
           ((text_[position_] >= '0' && text_[position_] <= '9') || text_[position_] == '.' ||
            text_[position_] == 'e' || text_[position_] == 'E' || text_[position_] == '+' ||
            text_[position_] == '-'))
      ++position_;
    if (position_ == digits) return std::nullopt;
    // strtod needs a terminated string, which a view into the middle of the text is not.
    const std::string number(text_.substr(start, position_ - start));
    char* end = nullptr;
    const double value = std::strtod(number.c_str(), &end);
    if (end != number.c_str() + number.size()) return std::nullopt;
    return Json(value);
  }

  std::optional<unsigned> hexUnit() {
    // Checked once for all four digits, so the loop can index without a test of its own. For
    // "00e9" unit goes 0, 0, 0xE, 0xE9.
    if (position_ + 4 > text_.size()) return std::nullopt;
    unsigned unit = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = text_[position_++];
      unit <<= 4;
      if (c >= '0' && c <= '9')
        unit |= static_cast<unsigned>(c - '0');
      else if (c >= 'a' && c <= 'f')
        unit |= static_cast<unsigned>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F')
        unit |= static_cast<unsigned>(c - 'A' + 10);
      else
        return std::nullopt;
    }
    return unit;
  }

  std::optional<std::wstring> parseString() {
    ++position_;  // the opening quote
    std::wstring out;
    while (position_ < text_.size()) {
      // The plain run is copied whole. What stops it is the closing quote, a backslash, a control
      // character or a byte from 0x7F up, and the steps below take these in turn.
      const std::size_t plain = plainRun(text_, position_);
      if (plain > 0) {
        appendWidened(out, text_.substr(position_, plain));
        position_ += plain;
        continue;
      }
      const char c = text_[position_];
      if (c == '"') {
        ++position_;
        return out;
      }
      if (static_cast<unsigned char>(c) < 0x20) return std::nullopt;
      if (c != '\\') {
        // position_ must come back moved past the sequence, as the loop goes straight on from
        // there.
        const std::optional<unsigned> codePoint = decodeUtf8(text_, position_);
        if (!codePoint) return std::nullopt;
        appendUtf16(out, *codePoint);
        continue;
      }
      if (++position_ >= text_.size()) return std::nullopt;
      const char escaped = text_[position_++];
      switch (escaped) {
        case '"':
          out += L'"';
          break;
        case '\\':
          out += L'\\';
          break;
        case '/':
          out += L'/';
          break;
        case 'b':
          out += L'\b';
          break;
        case 'f':
          out += L'\f';
          break;
        case 'n':
          out += L'\n';
          break;
        case 'r':
          out += L'\r';
          break;
        case 't':
          out += L'\t';
          break;
        case 'u': {
          const std::optional<unsigned> unit = hexUnit();
          if (!unit) return std::nullopt;
          out += static_cast<wchar_t>(*unit);
          break;
        }
        default:
          return std::nullopt;
      }
    }
    return std::nullopt;
  }

  std::optional<Json> parseArray(int depth) {
    ++position_;
    Json array = Json::array();
    skipSpace();
    // The empty array is settled before the loop, because after a comma the loop demands another
    // value: "[1,]" fails in parseValue.
    if (consume("]")) return array;
    for (;;) {
      std::optional<Json> item = parseValue(depth + 1);
      if (!item) return std::nullopt;
      array.push(std::move(*item));
      skipSpace();
      if (consume("]")) return array;
      if (!consume(",")) return std::nullopt;
    }
  }

  std::optional<Json> parseObject(int depth) {
    ++position_;
    Json object = Json::object();
    skipSpace();
    if (consume("}")) return object;
    for (;;) {
      skipSpace();
      if (position_ >= text_.size() || text_[position_] != '"') return std::nullopt;
      std::optional<std::wstring> key = parseString();
      if (!key) return std::nullopt;
      skipSpace();
      if (!consume(":")) return std::nullopt;
      std::optional<Json> value = parseValue(depth + 1);
      if (!value) return std::nullopt;
      // set() replaces a member of the same name, so of duplicate keys the last value wins, in the
      // place of the first.
      object.set(utf16ToUtf8(*key), std::move(*value));
      skipSpace();
      if (consume("}")) return object;
      if (!consume(",")) return std::nullopt;
    }
  }

  std::string_view text_;
  std::size_t position_ = 0;
};

// The common escaper writes the text that needs escapes; a lone surrogate, which UTF-8 cannot
// carry, goes between its runs as a \u escape, so that the page's text reaches the host unchanged.
void appendEscapedRun(std::string& out, std::wstring_view text) {
  // run is the start of the text not yet written. With a lone surrogate at index 1 of three units,
  // unit 0 is written, then the escape, and run becomes 2, so the last line writes unit 2.
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned unit = static_cast<unsigned short>(text[i]);
    if (isHighSurrogate(unit) && i + 1 < text.size() &&
        isLowSurrogate(static_cast<unsigned short>(text[i + 1]))) {
      ++i;
      continue;
    }
    if (!isHighSurrogate(unit) && !isLowSurrogate(unit)) continue;
    out += jsonEscape(utf16ToUtf8(text.substr(run, i - run)));
    out += "\\u";
    appendHexDigits(out, unit, 4);
    run = i + 1;
  }
  out += jsonEscape(utf16ToUtf8(text.substr(run)));
}

// What the common escaper keeps as it is goes across in runs, without it.
bool keptByEscaper(unsigned c) {
  return passesAsIs(c) && c != '\'' && c != '<';
}

void appendEscaped(std::string& out, std::wstring_view text) {
  out += '"';
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t end = i;
    // The text is cut where kept changes: "ab<c" goes out as "ab", "<" and "c". Surrogates are
    // never kept, so both halves of a pair fall into the same run and appendEscapedRun sees them
    // together.
    const bool kept = keptByEscaper(static_cast<unsigned short>(text[i]));
    while (end < text.size() && keptByEscaper(static_cast<unsigned short>(text[end])) == kept) ++end;
    if (kept)
      appendNarrowed(out, text.substr(i, end - i));
    else
      appendEscapedRun(out, text.substr(i, end - i));
    i = end;
  }
  out += '"';
}

}  // namespace

Json::Json(std::string_view value) : kind_(Kind::String), string_(utf8ToUtf16(value)) {}

// The text is not checked here, so it must be one complete JSON value; otherwise the whole text
// that dump() builds around it is malformed.
Json Json::raw(std::string jsonText) {
  Json value(Kind::Raw);
  value.raw_ = std::move(jsonText);
  return value;
}

const Json& Json::operator[](std::string_view key) const {
  if (kind_ != Kind::Object) return kNull;
  // Members lie in a vector in the order they were added, so a lookup compares names one after
  // another and dump() keeps that order.
  for (const auto& [name, value] : members_)
    if (name == key) return value;
  return kNull;
}

const Json& Json::at(std::size_t index) const {
  if (kind_ != Kind::Array || index >= items_.size()) return kNull;
  return items_[index];
}

const std::wstring& Json::asString() const {
  return kind_ == Kind::String ? string_ : kEmpty;
}

std::string Json::asUtf8() const {
  return utf16ToUtf8(asString());
}

Json& Json::set(std::string_view key, Json value) {
  // A value of another kind is replaced by an empty object and loses what it held; this lets a
  // default Json be filled directly. push() does the same with an array.
  if (kind_ != Kind::Object) *this = object();
  for (auto& member : members_) {
    if (member.first == key) {
      member.second = std::move(value);
      return *this;
    }
  }
  members_.emplace_back(std::string(key), std::move(value));
  return *this;
}

Json& Json::push(Json value) {
  if (kind_ != Kind::Array) *this = array();
  items_.push_back(std::move(value));
  return *this;
}

std::string Json::dump() const {
  std::string out;
  dumpTo(out);
  return out;
}

void Json::dumpTo(std::string& out) const {
  switch (kind_) {
    case Kind::Null:
      out += "null";
      break;
    case Kind::Bool:
      out += bool_ ? "true" : "false";
      break;
    case Kind::Number: {
      // JSON has no notation for infinity or NaN, so these are written as null.
      if (!std::isfinite(number_)) {
        out += "null";
      } else if (number_ == std::floor(number_) && std::fabs(number_) < 9007199254740992.0) {
        // A whole number below 2^53 in size is exact in a double and fits long long, so it is
        // written without a point or exponent: 5.0 becomes 5, as ids and counts need.
        out += std::to_string(static_cast<long long>(number_));
      } else {
        char text[32];
        // Seventeen significant digits bring any double back exactly when read: 0.1 is written as
        // 0.10000000000000001. The longest result, with sign, point and exponent, is 24 characters
        // and fits the buffer.
        std::snprintf(text, sizeof text, "%.17g", number_);
        out += text;
      }
      break;
    }
    case Kind::String:
      appendEscaped(out, string_);
      break;
    case Kind::Raw:
      out += raw_;
      break;
    case Kind::Array: {
      out += '[';
      for (std::size_t i = 0; i < items_.size(); ++i) {
        if (i) out += ',';
        items_[i].dumpTo(out);
      }
      out += ']';
      break;
    }
    case Kind::Object: {
      out += '{';
      for (std::size_t i = 0; i < members_.size(); ++i) {
        if (i) out += ',';
        // Names are stored as UTF-8 but the escaper works on UTF-16, so they are widened again to
        // get the same escapes as string values.
        appendEscaped(out, utf8ToUtf16(members_[i].first));
        out += ':';
        members_[i].second.dumpTo(out);
      }
      out += '}';
      break;
    }
  }
}

std::optional<Json> parseJson(std::string_view utf8) {
  return Parser(utf8).document();
}

std::string jsonStringLiteral(std::wstring_view text) {
  std::string out;
  appendEscaped(out, text);
  return out;
}

}  // namespace devengine
