#pragma once
// The byte road of a voice pack: a trusted document asks for a ticket (a bound call), and then
// sends the ZIP's bytes with one POST to the program's own server at a path that carries the
// ticket's token. A token is 256 random bits, used once, valid for kPackTicketMs, and taken only
// from a request that the engine sends for the document's own origin to the server's own host:
// no other local program (it never learns the token), no other document (another origin) and no
// page in another browser can put bytes through it.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/voice_pack_rules.h"
#include "server/upload_route.h"

namespace webview {
class Window;
}

inline constexpr std::uint64_t kPackTicketMs = 60'000;
inline constexpr std::string_view kPackChannelPath = "/lumwin/voice-pack/";
// The largest pack taken through the channel: the most that the install takes of a pack's sounds,
// and room for the archive's own headers; a larger one is refused before it is read.
inline constexpr std::uint64_t kMaxPackBytes = kVoicePackLimits.maxTotalSize + (16ull << 20);

// What a ticket allows: the pack for this card, from this document.
struct PackTicket {
  std::wstring cardRoot;
  std::string documentAddress;
  std::string origin;  // of documentAddress, as a browser sends it in Origin
  // The window whose page asked for it, which hears the install's progress; read on the window's
  // thread only.
  std::weak_ptr<webview::Window> window;
};

// Who installs what came through the channel; returns the result envelope when the install is
// over. Called on a server thread.
using PackDelivery = std::function<std::string(const PackTicket& ticket, std::vector<std::uint8_t> pack)>;

class PackChannel {
 public:
  // Gives out a new token for the ticket; nothing when the document has no web origin or no
  // random bits could be had. now: GetTickCount64().
  std::optional<std::string> open(std::wstring cardRoot, const std::string& documentAddress,
                                  std::uint64_t now, std::weak_ptr<webview::Window> window = {});
  // Uses the token up when it is known, not expired, and the request came to the server's own
  // host from the ticket's origin; the ticket then, else nothing. A refused token is used up
  // as well, so that no one gets a second guess at it.
  std::optional<PackTicket> redeem(std::string_view token, std::string_view host, std::string_view origin,
                                   std::uint64_t now);

  // The server's port, once it is known: requests must name 127.0.0.1 and it as their Host.
  void setServerPort(std::uint16_t port);
  // Who installs; empty while no window can install (before the window exists, after it closed).
  void setDelivery(PackDelivery delivery);
  // The route for the server; it keeps the channel alive.
  static std::shared_ptr<const UploadRoute> route(std::shared_ptr<PackChannel> channel);

 private:
  struct Pending {
    PackTicket ticket;
    std::uint64_t expires = 0;
  };

  std::mutex lock_;
  std::string host_;
  std::map<std::string, Pending, std::less<>> pending_;
  PackDelivery delivery_;
};

// 64 hexadecimal digits of the system's strong random numbers; "" when it gives none.
std::string randomToken();
