#pragma once
// The messages between the page's bridge script (bridge.js) and the host.
//
// A call travels as one string: the call id in decimal, a space, the length of the bound name
// in UTF-16 units, a space, the name, and then the argument array exactly as the page's
// JSON.stringify wrote it. The length prefix lets a name hold any character. The reply is the
// call id, a space and the handler's result text; a refusal is marked by an exclamation mark
// before the id.
#include <optional>
#include <string>
#include <string_view>

namespace webview {

struct BoundCall {
  std::wstring id;            // decimal digits, handed back unchanged in the reply
  std::string name;           // UTF-8
  std::string argumentsJson;  // UTF-8, not re-serialised
};

// Nothing for a message that is not a well-formed call.
std::optional<BoundCall> parseCallMessage(std::wstring_view message);

std::wstring replyMessage(std::wstring_view callId, std::string_view resultText);

// A refusal of the call: an exclamation mark, the call id, a space and the message with which
// the page's promise is rejected.
std::wstring rejectionMessage(std::wstring_view callId, std::string_view errorMessage);

// The call id at the start of a message, read without copying the rest of it.
std::optional<std::wstring> callIdOf(std::wstring_view message);

// The script that defines the bound name in a document that runs the bridge script.
std::string bindingScript(std::string_view name);

}  // namespace webview
