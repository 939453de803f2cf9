#pragma once
// The page side of the engine: window.chrome.webview in every document.
#include <string>

namespace devengine {

// The script that defines window.chrome.webview over the protocol binding bindingName; the
// host's messages arrive through the function window[deliverName]. The top-level document's
// window.close() asks the engine through the binding closeBindingName instead of closing the
// browser's window. The names are made per view and never shown to the page's own code by name.
std::string pageScript(const std::string& bindingName, const std::string& deliverName,
                       const std::string& closeBindingName);

}  // namespace devengine
