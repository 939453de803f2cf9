#pragma once
// Handing a text from the page to the Windows shell: web links and the card's sound folder.
#include <string>

// Opens argument 1 in the default browser when it is an http:// or https:// address. Always
// answers {"ok":true}.
std::string lumWinOpenExternal(const std::string& argumentsJson);

// Shows argument 1 in an Explorer window when it names an existing local folder. Always answers
// {"ok":true}.
std::string lumWinOpenSoundsFolder(const std::string& argumentsJson);

// "http://" or "https://" at the start, in any letter case.
bool isWebAddress(const std::wstring& text);

// Two slashes or backslashes at the start: a UNC, device or other remote path. Even asking for
// the attributes of such a path makes the system connect to the host with the user's credentials.
bool isRemoteStylePath(const std::wstring& path);
