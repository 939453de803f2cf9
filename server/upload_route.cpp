#include "server/upload_route.h"

#include <windows.h>

#include <algorithm>
#include <cctype>

#include "server/connection_limits.h"
#include "server/connection_socket.h"
#include "server/request.h"
#include "server/responses.h"

namespace {

constexpr std::string_view kPayloadTooLargeResponse =
    "HTTP/1.1 413 Payload Too Large\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

bool equalIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
    text.remove_suffix(1);
  return text;
}

// Where the header block ends (after its blank line), or npos.
std::size_t headerEnd(std::string_view request) {
  const std::size_t crlf = request.find("\r\n\r\n");
  const std::size_t lf = request.find("\n\n");
  if (crlf != std::string_view::npos && (lf == std::string_view::npos || crlf < lf)) return crlf + 4;
  return lf == std::string_view::npos ? lf : lf + 2;
}

std::optional<std::uint64_t> decimal(std::string_view text) {
  if (text.empty() || text.size() > 15) return std::nullopt;
  std::uint64_t value = 0;
  for (const char digit : text) {
    if (digit < '0' || digit > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(digit - '0');
  }
  return value;
}

std::string jsonAnswer(std::string_view json) {
  std::string answer = "HTTP/1.1 200 OK\r\nContent-Type: application/json; charset=utf-8\r\nContent-Length: ";
  answer += std::to_string(json.size());
  answer += "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n";
  answer += json;
  return answer;
}

}  // namespace

std::string headerValue(std::string_view request, std::string_view name) {
  const std::size_t end = headerEnd(request);
  std::string_view headers = request.substr(0, end == std::string_view::npos ? request.size() : end);
  const std::size_t firstLineEnd = headers.find('\n');
  if (firstLineEnd == std::string_view::npos) return {};
  headers.remove_prefix(firstLineEnd + 1);
  while (!headers.empty()) {
    const std::size_t lineEnd = headers.find('\n');
    const std::string_view line = headers.substr(0, lineEnd);
    const std::size_t colon = line.find(':');
    if (colon != std::string_view::npos && equalIgnoringCase(line.substr(0, colon), name))
      return std::string(trimmed(line.substr(colon + 1)));
    if (lineEnd == std::string_view::npos) break;
    headers.remove_prefix(lineEnd + 1);
  }
  return {};
}

std::optional<UploadRequest> readUploadRequest(const UploadRoute& route, std::string_view request) {
  if (route.pathPrefix.empty() || request.substr(0, 5) != "POST ") return std::nullopt;
  const std::string target = withoutQuery(requestTarget(request));
  if (target.size() <= route.pathPrefix.size() ||
      target.compare(0, route.pathPrefix.size(), route.pathPrefix) != 0)
    return std::nullopt;
  UploadRequest upload;
  upload.token = target.substr(route.pathPrefix.size());
  upload.host = headerValue(request, "Host");
  upload.origin = headerValue(request, "Origin");
  const std::size_t end = headerEnd(request);
  const std::optional<std::uint64_t> length = decimal(headerValue(request, "Content-Length"));
  // A body in chunks has no length to check against the limit first: not taken.
  if (end != std::string_view::npos && length && headerValue(request, "Transfer-Encoding").empty()) {
    upload.contentLength = *length;
    upload.bodyStart = end;
  }
  return upload;
}

bool answerUpload(ConnectionSocket& connection, const UploadRoute& route, const UploadRequest& upload,
                  std::string_view request) {
  if (upload.bodyStart == 0 || upload.contentLength == 0) return connection.sendAll(kBadRequestResponse);
  if (upload.contentLength > route.maxBodyBytes) return connection.sendAll(kPayloadTooLargeResponse);
  const UploadReceiver receiver =
      route.claim ? route.claim(upload.token, upload.host, upload.origin) : nullptr;
  if (!receiver) return connection.sendAll(kForbiddenResponse);

  std::vector<std::uint8_t> body(static_cast<std::size_t>(upload.contentLength));
  const std::string_view arrived = request.substr(std::min(upload.bodyStart, request.size()));
  std::size_t length = std::min<std::size_t>(arrived.size(), body.size());
  std::copy_n(arrived.begin(), length, body.begin());
  while (length < body.size()) {
    std::size_t got = 0;
    const auto outcome = connection.receive(reinterpret_cast<char*>(body.data()) + length,
                                            body.size() - length, got, GetTickCount64() + kRequestIdleMs);
    if (outcome != ConnectionSocket::Received::Data) return connection.sendAll(kBadRequestResponse);
    length += got;
  }
  return connection.sendAll(jsonAnswer(receiver(std::move(body))));
}
