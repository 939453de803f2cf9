/*
 * Takes the page's call strings apart and builds the strings that answer them. Parsing moves one
 * view along the message, field by field, so the id must be read before the length, and text is
 * copied only after both have been accepted.
 */
#include "webview/call_message.h"

#include "common/json_escape.h"
#include "common/text.h"

namespace webview {

namespace {

// Reads decimal digits up to the next space; moves past the space.
std::optional<std::wstring_view> digitsBeforeSpace(std::wstring_view& rest) {
  std::size_t end = 0;
  while (end < rest.size() && rest[end] >= L'0' && rest[end] <= L'9') ++end;
  // Fifteen digits at most keep the value below 10^15, which fits a 64-bit size_t. On failure rest
  // has not moved.
  if (end == 0 || end > 15 || end >= rest.size() || rest[end] != L' ') return std::nullopt;
  const std::wstring_view digits = rest.substr(0, end);
  rest.remove_prefix(end + 1);
  return digits;
}

}  // namespace

std::optional<BoundCall> parseCallMessage(std::wstring_view message) {
  std::wstring_view rest = message;
  const std::optional<std::wstring_view> id = digitsBeforeSpace(rest);
  if (!id) return std::nullopt;
  const std::optional<std::wstring_view> lengthText = digitsBeforeSpace(rest);
  if (!lengthText) return std::nullopt;
  std::size_t nameLength = 0;
  for (wchar_t digit : *lengthText) nameLength = nameLength * 10 + static_cast<std::size_t>(digit - L'0');
  // In "7 4 save[]", "save[]" is left here and 4 splits it into save and []. A length beyond the
  // rest would make the second substr throw; an equal one gives empty arguments.
  if (nameLength == 0 || nameLength > rest.size()) return std::nullopt;
  return BoundCall{std::wstring(*id), wideToUtf8(rest.substr(0, nameLength)),
                   wideToUtf8(rest.substr(nameLength))};
}

std::wstring replyMessage(std::wstring_view callId, std::string_view resultText) {
  std::wstring reply(callId);
  reply += L' ';
  reply += utf8ToWide(resultText);
  return reply;
}

std::wstring rejectionMessage(std::wstring_view callId, std::string_view errorMessage) {
  std::wstring message = L"!";
  message += callId;
  message += L' ';
  message += utf8ToWide(errorMessage);
  return message;
}

std::optional<std::wstring> callIdOf(std::wstring_view message) {
  // The view was passed by value, so moving it leaves the caller's message whole.
  const std::optional<std::wstring_view> id = digitsBeforeSpace(message);
  if (!id) return std::nullopt;
  return std::wstring(*id);
}

std::string bindingScript(std::string_view name) {
  // Where the bridge object is absent, the && makes the script do nothing instead of throwing.
  return "window.__webviewBridge && window.__webviewBridge.bind(" + scriptStringLiteral(name) + ");";
}

}  // namespace webview
