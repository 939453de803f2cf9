#pragma once
// The engine's log: calls that the engine does not implement and failures inside it, one line
// each, in "engine.log" in the browser profile folder (the user data folder's "EBWebView").
// Nothing the engine does not do passes silently.
#include <string>

namespace devengine {

void setLogFolder(const std::wstring& folder);
void log(const std::string& line);
// Logs "not implemented: <what>" and gives E_NOTIMPL.
long notImplemented(const char* what);

}  // namespace devengine
