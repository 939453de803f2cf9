#pragma once
// The result texts of the bound functions, as the page reads them: {"ok":true} with the values
// that the function gives back, {"ok":false,"error":"..."} with a message for the user, or
// {"ok":false,"canceled":true}, each with further values where the page needs them. Every text
// value is escaped, so any text is safe in them.
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// A value of a result: a text (UTF-8, such as the path of a written file) or a count.
struct ResultValue {
  ResultValue(std::string_view name, std::string_view text) : name(name), value(text) {}
  ResultValue(std::string_view name, std::uint64_t count) : name(name), value(count) {}
  std::string_view name;
  std::variant<std::string_view, std::uint64_t> value;
};

std::string okResult(const std::vector<ResultValue>& values = {});
std::string errorResult(std::string_view message, const std::vector<ResultValue>& values = {});
// The user closed a dialog or stopped the work: no error to show.
std::string canceledResult(const std::vector<ResultValue>& values = {});
