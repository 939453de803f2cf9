#pragma once
// The text side of every bound call: the argument array in, escaped strings out.
#include <string>
#include <string_view>
#include <vector>

#include "common/json_escape.h"  // jsonEscape, for the result texts

// Turns the JSON argument array that the page serialised into its elements. String elements
// are unescaped; any other element is kept as its raw text. Malformed input gives a shorter
// list, never an error. Reads the input once.
std::vector<std::string> parseStringArgs(std::string_view argumentArray);

// The result of a function given fewer arguments than it uses.
inline constexpr std::string_view kTooFewArguments = "{\"ok\":false,\"error\":\"Недостаточно аргументов\"}";
