#pragma once
// A route that takes a body: POST of bytes to a path that carries a token, answered with the
// JSON text that the receiver returns. The server only carries the bytes; whoever gives out the
// tokens decides who may send.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class ConnectionSocket;

// Takes the whole body of a claimed upload and returns the answer's JSON text. Runs on the
// connection's thread and may take as long as its work does.
using UploadReceiver = std::function<std::string(std::vector<std::uint8_t> body)>;

struct UploadRoute {
  // The path before the token, e.g. "/lumwin/voice-pack/".
  std::string pathPrefix;
  // Longest body taken; a longer one is refused before it is read.
  std::uint64_t maxBodyBytes = 0;
  // Called with the token and the request's Host and Origin header values ("" when absent) before
  // any of the body is read. A receiver accepts the upload (the token is used up by then); an
  // empty one refuses it (403).
  std::function<UploadReceiver(std::string_view token, std::string_view host, std::string_view origin)> claim;
};

// What the request text (header block, and whatever of the body came with it) asks of the route.
struct UploadRequest {
  std::string token;
  std::string host;
  std::string origin;
  std::uint64_t contentLength = 0;
  std::size_t bodyStart = 0;  // where the body begins in the request text
};
// Nothing when the request is not a POST to the route's path; otherwise the request's parts. A
// request to the path without a usable Content-Length has contentLength 0 and bodyStart 0.
std::optional<UploadRequest> readUploadRequest(const UploadRoute& route, std::string_view request);
// The value of a header (name compared without regard to case), trimmed; "" when absent.
std::string headerValue(std::string_view request, std::string_view name);

// Answers an upload request on the connection: 400 without a Content-Length, 413 beyond the
// limit, 403 when the claim refuses, 400 when the body does not come whole, else 200 with the
// receiver's JSON. False when the connection failed.
bool answerUpload(ConnectionSocket& connection, const UploadRoute& route, const UploadRequest& upload,
                  std::string_view request);
