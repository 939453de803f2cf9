/*
 * Puts the page's messages together from the payloads of the binding. A lower-case mark returns
 * its message at once; a capital one starts pending_, which the "+" payloads fill up to length_. A
 * new start drops whatever was pending.
 */
#include "devengine/protocol/page_message.h"

#include <new>
#include <stdexcept>

namespace devengine {

namespace {

// The decimal length before the colon; nothing for anything else.
std::optional<std::size_t> announcedLength(std::wstring_view text, std::size_t& colon) {
  colon = text.find(L':');
  if (colon == 0 || colon == std::wstring_view::npos || colon > 15) return std::nullopt;
  std::size_t length = 0;
  for (std::size_t i = 0; i < colon; ++i) {
    if (text[i] < L'0' || text[i] > L'9') return std::nullopt;
    length = length * 10 + static_cast<std::size_t>(text[i] - L'0');
  }
  return length;
}

}  // namespace

std::optional<PageMessage> PageMessageAssembly::take(std::wstring_view payload, long long context) {
  if (payload.empty()) return std::nullopt;
  const wchar_t mark = payload[0];
  payload.remove_prefix(1);
  if (mark == L's' || mark == L'j') {
    clear();
    return PageMessage{mark == L's', std::wstring(payload)};
  }
  if (mark == L'S' || mark == L'J') {
    clear();
    std::size_t colon = 0;
    const std::optional<std::size_t> length = announcedLength(payload, colon);
    if (!length) return std::nullopt;
    try {
      PageMessage message{mark == L'S', {}};
      // The whole length is reserved before any text is taken, so a size that cannot be held fails
      // here, with pending_ still empty.
      message.text.reserve(*length);
      pending_ = std::move(message);
    } catch (const std::bad_alloc&) {
      return std::nullopt;  // more than this process can hold: the pieces that follow go unread
    } catch (const std::length_error&) {
      return std::nullopt;
    }
    length_ = *length;
    context_ = context;
    payload.remove_prefix(colon + 1);
  } else if (mark != L'+' || !pending_ || context != context_) {
    clear();
    return std::nullopt;
  }
  // The pending text is never longer than length_, so the subtraction cannot wrap.
  if (payload.size() > length_ - pending_->text.size()) {
    clear();
    return std::nullopt;
  }
  pending_->text.append(payload);
  // "S5:abc" leaves 3 of 5 units and returns nothing; "+de" then completes "abcde".
  if (pending_->text.size() < length_) return std::nullopt;
  std::optional<PageMessage> whole = std::move(pending_);
  // Moving from an optional leaves it engaged, so only this reset ends the message.
  clear();
  return whole;
}

void PageMessageAssembly::clear() {
  pending_.reset();
  length_ = 0;
  context_ = 0;
}

}  // namespace devengine
