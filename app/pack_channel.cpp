#include "app/pack_channel.h"

#include <windows.h>

#include <bcrypt.h>  // after windows.h, whose types it uses

#include <utility>

#include "app/pack_installs.h"
#include "bridge/call_result.h"
#include "common/web_origin.h"

std::string randomToken() {
  unsigned char bits[32];
  if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, bits, sizeof bits, BCRYPT_USE_SYSTEM_PREFERRED_RNG)))
    return {};
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string token;
  for (const unsigned char bit : bits) {
    token += kDigits[bit >> 4];
    token += kDigits[bit & 0xF];
  }
  return token;
}

std::optional<std::string> PackChannel::open(std::wstring cardRoot, const std::string& documentAddress,
                                             std::uint64_t now, std::weak_ptr<webview::Window> window) {
  const std::optional<WebOrigin> origin = webOriginOf(documentAddress);
  if (!origin) return std::nullopt;
  std::string token = randomToken();
  if (token.empty()) return std::nullopt;
  const std::lock_guard<std::mutex> guard(lock_);
  // Tickets never used are dropped once expired, so that they cannot pile up.
  std::erase_if(pending_, [now](const auto& entry) { return entry.second.expires <= now; });
  pending_[token] =
      Pending{PackTicket{std::move(cardRoot), documentAddress, originText(*origin), std::move(window)},
              now + kPackTicketMs};
  return token;
}

std::optional<PackTicket> PackChannel::redeem(std::string_view token, std::string_view host,
                                              std::string_view origin, std::uint64_t now) {
  const std::lock_guard<std::mutex> guard(lock_);
  const auto found = pending_.find(token);
  if (found == pending_.end()) return std::nullopt;
  const Pending pending = std::move(found->second);
  pending_.erase(found);
  if (now >= pending.expires || host_.empty() || host != host_ || origin != pending.ticket.origin)
    return std::nullopt;
  return pending.ticket;
}

void PackChannel::setServerPort(std::uint16_t port) {
  const std::lock_guard<std::mutex> guard(lock_);
  host_ = port != 0 ? "127.0.0.1:" + std::to_string(port) : std::string();
}

void PackChannel::setDelivery(PackDelivery delivery) {
  const std::lock_guard<std::mutex> guard(lock_);
  delivery_ = std::move(delivery);
}

std::shared_ptr<const UploadRoute> PackChannel::route(std::shared_ptr<PackChannel> channel) {
  auto route = std::make_shared<UploadRoute>();
  route->pathPrefix = std::string(kPackChannelPath);
  route->maxBodyBytes = kMaxPackBytes;
  route->claim = [channel](std::string_view token, std::string_view host,
                           std::string_view origin) -> UploadReceiver {
    std::optional<PackTicket> ticket = channel->redeem(token, host, origin, GetTickCount64());
    if (!ticket) return nullptr;
    return [channel, ticket = std::move(*ticket)](std::vector<std::uint8_t> pack) {
      PackDelivery delivery;
      {
        const std::lock_guard<std::mutex> guard(channel->lock_);
        delivery = channel->delivery_;
      }
      if (!delivery) return errorResult(kWindowClosedBeforeInstall);
      return delivery(ticket, std::move(pack));
    };
  };
  return route;
}
