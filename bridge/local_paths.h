#pragma once
// Telling a local path from one that reaches out to another computer.
#include <string_view>

// Two slashes or backslashes at the start, in any mix (a UNC, device or other remote path), or
// the object-manager prefix \??\ (which reaches \??\UNC\host\share as well). Even asking for the
// attributes of such a path can make the system connect to a host with the user's credentials.
bool isRemoteStylePath(std::wstring_view path);
