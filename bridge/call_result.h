#pragma once
// The result texts of the bound functions, as the page reads them: {"ok":true} with the values
// that the function gives back, or {"ok":false,"error":"..."} with a message for the user. Every
// value is escaped, so any text is safe in them.
#include <initializer_list>
#include <string>
#include <string_view>

// A string value of a successful result, such as the path of a written file.
struct ResultValue {
  std::string_view name;
  std::string_view text;  // UTF-8
};

std::string okResult(std::initializer_list<ResultValue> values = {});
std::string errorResult(std::string_view message);
// The user closed a dialog without choosing: no error to show.
std::string canceledResult();
