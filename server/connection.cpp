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
bool sendAll(SOCKET client, std::string_view bytes) {
  while (!bytes.empty()) {
    const int piece = static_cast<int>(std::min<std::size_t>(bytes.size(), INT_MAX));
    const int sent = send(client, bytes.data(), piece, 0);
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

// The header, then the file piece by piece as it is read. The length is announced first, so a
// file that shrinks or fails to read meanwhile ends the answer early; the client sees it short.
void sendFile(SOCKET client, const ServedFile& file, std::string_view contentType) {
  sendAll(client, successHeader(contentType, file.size));
  std::string piece(static_cast<std::size_t>(std::min<std::uint64_t>(file.size, kServedPieceBytes)), '\0');
  for (std::uint64_t left = file.size; left > 0;) {
    const std::size_t got = readServedPiece(file, piece);
    if (got == 0) return;
    const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(got, left));
    if (!sendAll(client, std::string_view(piece).substr(0, wanted))) return;
    left -= wanted;
  }
}

}  // namespace

void serveConnection(UniqueSocket client, ServedContent content) {
  const auto request = receiveRequest(client.get());
  if (!request) return;
  if (const auto answer = onlyPageAnswer(content, *request)) {
    sendAll(client.get(), *answer);
    return;
  }
  const ResolvedRequest resolved = resolveRequest(content.folder, *request);
  if (resolved.kind == ResolvedRequest::Kind::Forbidden) {
    sendAll(client.get(), kForbiddenResponse);
    return;
  }
  const auto file =
      resolved.kind == ResolvedRequest::Kind::File ? openServedFile(resolved.path) : std::nullopt;
  if (!file) {
    sendAll(client.get(), kNotFoundResponse);
    return;
  }
  sendFile(client.get(), *file, contentTypeFor(resolved.path));
}
