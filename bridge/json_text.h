#pragma once
// The text side of every bound call: the argument array in, escaped strings out.
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/call_result.h"
#include "common/json_escape.h"  // jsonEscape, for the result texts

// Turns the JSON argument array that the page serialised into its elements. String elements
// are unescaped; any other element is kept as its raw text. Malformed input gives a shorter
// list, never an error. Reads the input once.
std::vector<std::string> parseStringArgs(std::string_view argumentArray);

// The same list without copying what needs no decoding: an element without escapes (a payload
// of many megabytes in base64) is a view into the argument array, which must outlive the list.
class ArgumentViews {
 public:
  std::size_t size() const { return views_.size(); }
  std::string_view operator[](std::size_t index) const { return views_[index]; }

 private:
  friend ArgumentViews parseArgumentViews(std::string_view argumentArray);
  std::vector<std::string_view> views_;
  std::deque<std::string> unescaped_;  // the decoded elements, which the views point into
};
ArgumentViews parseArgumentViews(std::string_view argumentArray);

// The result of a function given fewer arguments than it uses.
inline const std::string kTooFewArguments = errorResult("Недостаточно аргументов");
