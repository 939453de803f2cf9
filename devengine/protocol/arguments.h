#pragma once
// Command-line arguments: the browser arguments a host passes as one text, and the Windows
// command line that starts the browser.
#include <string>
#include <vector>

namespace devengine {

// Arguments split as CommandLineToArgvW splits a Windows command line.
std::vector<std::string> splitArguments(const std::string& text);
// One argument quoted for a Windows command line, so that CommandLineToArgvW reads it back.
std::wstring quoteArgument(const std::wstring& argument);

}  // namespace devengine
