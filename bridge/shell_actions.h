#pragma once
// Handing a text from the page to the Windows shell: web links and the card's sound folder.
#include <string>

// Opens argument 1 in the default browser when it is an http:// or https:// address. Always
// answers {"ok":true}.
std::string lumWinOpenExternal(const std::string& argumentsJson);

// Opens the address in the default browser when it is a web address (isWebAddress).
void openInDefaultBrowser(const std::wstring& address);

// Shows argument 1 in an Explorer window when it names an existing local folder. Always answers
// {"ok":true}.
std::string lumWinOpenSoundsFolder(const std::string& argumentsJson);

// "http://" or "https://" at the start, in any letter case, and no double quote, white space or
// control character anywhere: the shell puts the address into a handler's command line, where
// such a character would end the argument and start another.
bool isWebAddress(const std::wstring& text);
