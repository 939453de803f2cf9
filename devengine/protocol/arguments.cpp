#include "devengine/protocol/arguments.h"

#include <windows.h>
// shellapi.h needs the declarations of windows.h first.
#include <shellapi.h>

#include "devengine/protocol/json.h"

namespace devengine {

// The rules of a Windows command line, as the host's own arguments are read: a backslash before
// a quote makes it literal, a pair of quotes keeps white space.
std::vector<std::string> splitArguments(const std::string& text) {
  std::vector<std::string> arguments;
  // The first argument is read by the rules of a program path; a stand-in takes its place.
  const std::wstring commandLine = L"program " + utf8ToUtf16(text);
  int count = 0;
  LPWSTR* const argv = CommandLineToArgvW(commandLine.c_str(), &count);
  if (!argv) return arguments;
  for (int i = 1; i < count; ++i) arguments.push_back(utf16ToUtf8(argv[i]));
  LocalFree(argv);
  return arguments;
}

std::wstring quoteArgument(const std::wstring& argument) {
  std::wstring quoted = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"')
      quoted.append(backslashes * 2 + 1, L'\\');
    else
      quoted.append(backslashes, L'\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(backslashes * 2, L'\\');
  quoted += L'"';
  return quoted;
}

}  // namespace devengine
