#pragma once
// The page's messages to the host as the engine's page script sends them through the binding:
// a short one whole, its text after "s" (a string) or "j" (the JSON text of another value); a
// long one in pieces, the first after "S" or "J", its whole length in UTF-16 units and a colon,
// the others after "+".
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace devengine {

struct PageMessage {
  bool isString = false;
  std::wstring text;
};

class PageMessageAssembly {
 public:
  // One payload of the binding, from the document's script context; the message once it is
  // whole. A piece of another context than the message's own, or one past its length, ends the
  // message unread: its document is gone, or the payload is not the page script's.
  std::optional<PageMessage> take(std::wstring_view payload, long long context);
  // Forgets a message still in pieces.
  void clear();

 private:
  std::optional<PageMessage> pending_;
  std::size_t length_ = 0;
  long long context_ = 0;
};

}  // namespace devengine
