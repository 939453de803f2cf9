#pragma once
// The folder part of a path.
#include <string>
#include <string_view>

// The text before the last backslash of a path (the whole path when it has none); no trailing
// backslash, so a program at the root of C: gives "C:".
std::wstring parentFolder(std::wstring_view path);
