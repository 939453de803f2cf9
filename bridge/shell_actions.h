#pragma once
// Handing a text from the page to the Windows shell: web links and the card's sound folder.
#include <cstddef>
#include <string>

// Opens argument 1 in the default browser when it is an http:// or https:// address. Answers
// {"ok":true}, or, for an address longer than the shell takes (longestWebAddress), an error that
// says so, with nothing handed to the shell.
std::string lumWinOpenExternal(const std::string& argumentsJson);

// Opens the address in the default browser when it is a web address (isWebAddress).
void openInDefaultBrowser(const std::wstring& address);

// Shows argument 1 in an Explorer window when it names an existing local folder. Always answers
// {"ok":true}.
std::string lumWinOpenSoundsFolder(const std::string& argumentsJson);

// The longest address that Windows' URL handling takes (INTERNET_MAX_URL_LENGTH).
inline constexpr std::size_t kLongestWebAddress = 2083;
// Wine's shell (8.0) copies an address into a buffer of a fixed size on its stack: 996 characters
// fail, and from 997 on the copy overruns the buffer and ends the program.
inline constexpr std::size_t kLongestWebAddressUnderWine = 995;
// kLongestWebAddressUnderWine when the program runs under Wine, else kLongestWebAddress.
std::size_t longestWebAddress();

// "http://" or "https://" at the start, in any letter case, and no double quote, white space or
// control character anywhere: the shell puts the address into a handler's command line, where
// such a character would end the argument and start another. No longer than `longest`.
bool isWebAddress(const std::wstring& text, std::size_t longest = kLongestWebAddress);
