#include "server/connection.h"

#include "server/connection_limits.h"
#include "server/connection_socket.h"
#include "server/request.h"
#include "server/request_host.h"
#include "server/responses.h"
#include "server/served_file.h"
#include "server/upload_route.h"

#include <algorithm>
#include <optional>
#include <string_view>

namespace {

// The request text up to the end of its header block (or as much of it as the size limit
// allows, or as the client sent before ending its side), or nothing when there is nothing to
// answer: no byte at all, a time limit passed, a failure, or the server asked the connection to
// stop. Reading the whole header block first leaves no request byte unread behind the answer.
std::optional<std::string> receiveRequest(ConnectionSocket& connection, std::string received) {
  std::size_t length = std::min(received.size(), kMaxRequestBytes);
  if (length > 0 && (length == kMaxRequestBytes || headerBlockEnded(received))) return received;
  received.resize(kMaxRequestBytes);
  const std::uint64_t whole = GetTickCount64() + kRequestWholeMs;
  while (length < kMaxRequestBytes) {
    const std::uint64_t deadline = std::min(whole, GetTickCount64() + kRequestIdleMs);
    std::size_t got = 0;
    const auto outcome =
        connection.receive(received.data() + length, kMaxRequestBytes - length, got, deadline);
    if (outcome == ConnectionSocket::Received::Ended && length > 0) break;
    if (outcome != ConnectionSocket::Received::Data) return std::nullopt;
    length += got;
    if (headerBlockEnded(std::string_view(received).substr(0, length))) break;
  }
  received.resize(length);
  return received;
}

// The header, then the file piece by piece as it is read. The length is announced first, so a
// file that shrinks or fails to read meanwhile ends the answer early; the client sees it short.
// A small file whose stamp stayed the same while it was read is kept among the site's answers.
bool sendFile(ConnectionSocket& connection, const ServerSite& site, const std::wstring& path,
              const std::optional<FileStamp>& before, const ServedFile& file) {
  std::string header = successHeader(contentTypeFor(path), file.size);
  // A small file goes out with its header in one call (every call costs under Wine). ReadFile
  // reads a plain file whole unless it has shrunk meanwhile.
  if (file.size <= kServedPieceBytes) {
    std::string body(static_cast<std::size_t>(file.size), '\0');
    const std::size_t got = body.empty() ? 0 : readServedPiece(file, body);
    header.append(body, 0, got);
    const bool whole = got == body.size();
    if (!connection.sendAll(header) || !whole) return false;
    if (before && file.size <= kKeptFileBytes) {
      if (const auto after = plainFileStamp(path))
        site.answers->keep(path, *before, *after, fileTimeNow(), std::move(header));
    }
    return true;
  }
  if (!connection.sendAll(header)) return false;
  std::string piece(static_cast<std::size_t>(std::min<std::uint64_t>(file.size, kServedPieceBytes)), '\0');
  for (std::uint64_t left = file.size; left > 0;) {
    const std::size_t got = readServedPiece(file, piece);
    if (got == 0) return false;
    const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(got, left));
    if (!connection.sendAll(std::string_view(piece).substr(0, wanted))) return false;
    left -= wanted;
  }
  return true;
}

bool answer(ConnectionSocket& connection, const ServerSite& site, std::string_view request) {
  // Nothing at all for a request addressed by another name, not even whether a file exists.
  if (!addressedToServer(request, site.port)) return connection.sendAll(kBadRequestResponse);
  const ServedContent& content = site.content;
  if (content.upload) {
    if (const auto upload = readUploadRequest(*content.upload, request))
      return answerUpload(connection, *content.upload, *upload, request);
  }
  if (const auto page = onlyPageAnswer(content, request)) return connection.sendAll(*page);
  const ResolvedRequest resolved = resolveRequest(content.folder, request);
  switch (resolved.kind) {
    case ResolvedRequest::Kind::BadRequest:
      return connection.sendAll(kBadRequestResponse);
    case ResolvedRequest::Kind::Forbidden:
      return connection.sendAll(kForbiddenResponse);
    case ResolvedRequest::Kind::NotFound:
      return connection.sendAll(kNotFoundResponse);
    case ResolvedRequest::Kind::File:
      break;
  }
  // The stamp before the file is opened: a file changed while it is read is not kept.
  const auto before = site.answers ? plainFileStamp(resolved.path) : std::nullopt;
  const auto file = openServedFile(resolved.path);
  if (!file) return connection.sendAll(kNotFoundResponse);
  return sendFile(connection, site, resolved.path, before, *file);
}

std::shared_ptr<const std::string> fixedAnswer(std::string_view text) {
  return std::shared_ptr<const std::string>(std::make_shared<const std::string>(text));
}

}  // namespace

std::shared_ptr<const std::string> readyAnswer(const ServerSite& site, std::string_view request) {
  static const auto badRequest = fixedAnswer(kBadRequestResponse);
  static const auto forbidden = fixedAnswer(kForbiddenResponse);
  static const auto notFound = fixedAnswer(kNotFoundResponse);
  if (!addressedToServer(request, site.port)) return badRequest;
  const ServedContent& content = site.content;
  if (content.upload && readUploadRequest(*content.upload, request)) return nullptr;
  if (content.onlyPage) return nullptr;
  const ResolvedRequest resolved = resolveRequest(content.folder, request);
  switch (resolved.kind) {
    case ResolvedRequest::Kind::BadRequest:
      return badRequest;
    case ResolvedRequest::Kind::Forbidden:
      return forbidden;
    case ResolvedRequest::Kind::NotFound:
      return notFound;
    case ResolvedRequest::Kind::File:
      break;
  }
  return site.answers ? site.answers->find(resolved.path) : nullptr;
}

void finishAnsweredConnection(UniqueSocket client, std::string_view unsent, ConnectionTicket& ticket,
                              HANDLE socketEvent) {
  ConnectionSocket connection(std::move(client), ticket, socketEvent);
  if (!connection.valid()) return;
  if (connection.sendAll(unsent)) {
    connection.closeAfterAnswer();
  } else {
    connection.abandon();
  }
}

void serveConnection(UniqueSocket client, std::string received, const ServerSite& site,
                     ConnectionTicket& ticket, HANDLE socketEvent) {
  ConnectionSocket connection(std::move(client), ticket, socketEvent);
  if (!connection.valid()) return;
  const auto request = receiveRequest(connection, std::move(received));
  if (!request) return connection.abandon();
  ticket.requestWhole.store(true);
  if (answer(connection, site, *request)) {
    connection.closeAfterAnswer();
  } else {
    connection.abandon();
  }
}
