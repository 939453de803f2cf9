#include "server/connection.h"

#include "server/request.h"
#include "server/responses.h"
#include "server/served_file.h"

#include <algorithm>
#include <climits>
#include <optional>
#include <string_view>

namespace {

// The request text, or nothing when the peer closed or failed before sending a byte. Receiving
// goes on until the request line has ended, so that a request line written in two pieces is
// not taken for a request of the root; the headers after it are never needed.
std::optional<std::string> receiveRequest(SOCKET client) {
  std::string received(kMaxRequestBytes, '\0');
  std::size_t length = 0;
  while (length < kMaxRequestBytes) {
    const int got = recv(client, received.data() + length, static_cast<int>(kMaxRequestBytes - length), 0);
    if (got <= 0) {
      if (length == 0) return std::nullopt;
      break;
    }
    length += static_cast<std::size_t>(got);
    if (requestLineEnded(std::string_view(received).substr(0, length))) break;
  }
  received.resize(length);
  return received;
}

// Blocking send may still take less than asked for; a failed send ends the answer.
void sendAll(SOCKET client, std::string_view bytes) {
  while (!bytes.empty()) {
    const int piece = static_cast<int>(std::min<std::size_t>(bytes.size(), INT_MAX));
    const int sent = send(client, bytes.data(), piece, 0);
    if (sent <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
}

}  // namespace

void serveConnection(UniqueSocket client, std::wstring root) {
  const auto request = receiveRequest(client.get());
  if (!request) return;
  const ResolvedRequest resolved = resolveRequest(root, *request);
  if (resolved.kind == ResolvedRequest::Kind::Forbidden) {
    sendAll(client.get(), kForbiddenResponse);
    return;
  }
  const auto contents =
      resolved.kind == ResolvedRequest::Kind::File ? readServedFile(resolved.path) : std::nullopt;
  if (!contents) {
    sendAll(client.get(), kNotFoundResponse);
    return;
  }
  sendAll(client.get(), successHeader(contentTypeFor(resolved.path), contents->size()));
  sendAll(client.get(), *contents);
}
