#pragma once
// The page side of the engine: window.chrome.webview in every document.
#include <string>

namespace devengine {

// The script that defines window.chrome.webview over the protocol binding bindingName; the
// host's messages arrive through the function window[deliverName]. Both names are made per
// view and never shown to the page's own code by name.
std::string pageScript(const std::string& bindingName, const std::string& deliverName);

}  // namespace devengine
