#pragma once
// The text side of every bound call: the argument array in, escaped strings out.
#include <string>
#include <string_view>
#include <vector>

// Turns the JSON argument array that the page serialised into its elements. String elements
// are unescaped; any other element is kept as its raw text. Malformed input gives a shorter
// list, never an error. Reads the input once.
std::vector<std::string> parseStringArgs(std::string_view argumentArray);

// Makes a UTF-8 text safe between the quotes of a JSON string literal (quotes not added).
std::string jsonEscape(std::string_view text);
