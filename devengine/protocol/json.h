#pragma once
// A JSON value for the DevTools protocol. Strings are kept as UTF-16, as the page has them, so
// that text passes between the page and the host unchanged, lone surrogates included.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "devengine/protocol/text_codec.h"  // the strings' UTF-16 to UTF-8 and back

namespace devengine {

class Json {
 public:
  enum class Kind { Null, Bool, Number, String, Array, Object, Raw };

  Json() = default;
  Json(bool value) : kind_(Kind::Bool), bool_(value) {}
  Json(int value) : kind_(Kind::Number), number_(value) {}
  Json(long long value) : kind_(Kind::Number), number_(static_cast<double>(value)) {}
  Json(double value) : kind_(Kind::Number), number_(value) {}
  Json(std::wstring value) : kind_(Kind::String), string_(std::move(value)) {}
  Json(const wchar_t* value) : Json(std::wstring(value)) {}
  // UTF-8 text.
  Json(std::string_view value);
  Json(const char* value) : Json(std::string_view(value)) {}

  static Json array() { return Json(Kind::Array); }
  static Json object() { return Json(Kind::Object); }
  // JSON text made already (the literal of a long string, written once), which dump() writes as
  // it is; it is for writing only, and reads as no value of any kind.
  static Json raw(std::string jsonText);

  Kind kind() const { return kind_; }
  bool isNull() const { return kind_ == Kind::Null; }
  bool isString() const { return kind_ == Kind::String; }
  bool isObject() const { return kind_ == Kind::Object; }

  // A missing member, a wrong kind or an index past the end give a null value.
  const Json& operator[](std::string_view key) const;
  const Json& at(std::size_t index) const;
  std::size_t size() const { return kind_ == Kind::Array ? items_.size() : members_.size(); }

  bool asBool(bool fallback = false) const { return kind_ == Kind::Bool ? bool_ : fallback; }
  double asNumber(double fallback = 0) const { return kind_ == Kind::Number ? number_ : fallback; }
  const std::wstring& asString() const;
  std::string asUtf8() const;

  // For objects: replaces a member of that name or adds it at the end.
  Json& set(std::string_view key, Json value);
  // For arrays.
  Json& push(Json value);

  // Compact JSON text in UTF-8; lone surrogates are written as \u escapes.
  std::string dump() const;

 private:
  explicit Json(Kind kind) : kind_(kind) {}
  void dumpTo(std::string& out) const;

  Kind kind_ = Kind::Null;
  bool bool_ = false;
  double number_ = 0;
  std::wstring string_;
  std::string raw_;
  std::vector<Json> items_;
  std::vector<std::pair<std::string, Json>> members_;
};

// Nothing for text that is not exactly one JSON value (surrounding white space allowed).
std::optional<Json> parseJson(std::string_view utf8);

// The text as a JSON string literal, which is also a JavaScript string literal.
std::string jsonStringLiteral(std::wstring_view text);

}  // namespace devengine
