/*
 * A WebSocket connection is opened through WinHTTP in blocking calls: connect sends the upgrade
 * request, checks the status and the accept key, and only then builds the object around the
 * handles. The SHA-1, base64 and header helpers serve that check alone. Afterwards sendText and
 * shutdown take turns under one mutex and share the ended_ flag, while receive takes no lock, so a
 * reader blocked in it does not hold up either of them.
 */
#include "devengine/protocol/websocket.h"

#include <algorithm>

#include "devengine/protocol/json.h"

namespace devengine {

namespace {

// Bounds messages in both directions. It also fits in a DWORD, which the size casts in sendText
// and receive rely on.
constexpr std::size_t kMaxMessageSize = 512u * 1024 * 1024;
// A receive asks for what the message holds so far, within these bounds: small messages (most
// replies) then cost no large allocation, and large ones few calls.
constexpr std::size_t kSmallestPiece = 64u * 1024;
constexpr std::size_t kLargestPiece = 4u * 1024 * 1024;

// Three bytes become four digits, and a short last group is filled with '=': the single byte 4D
// gives "TQ==". The 20 bytes of a SHA-1 digest give 28 characters, the last of them '='.
std::string base64(const unsigned char* data, std::size_t size) {
  static const char* const kDigits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < size; i += 3) {
    const unsigned chunk =
        (data[i] << 16) | (i + 1 < size ? data[i + 1] << 8 : 0) | (i + 2 < size ? data[i + 2] : 0);
    out += kDigits[(chunk >> 18) & 63];
    out += kDigits[(chunk >> 12) & 63];
    out += i + 1 < size ? kDigits[(chunk >> 6) & 63] : '=';
    out += i + 2 < size ? kDigits[chunk & 63] : '=';
  }
  return out;
}

std::string trimmed(std::string text) {
  // For text of blanks only, the search gives npos and this erases everything; the next line then
  // gets npos + 1, which is 0, and erases from an empty string.
  text.erase(0, text.find_first_not_of(" \t"));
  text.erase(text.find_last_not_of(" \t") + 1);
  return text;
}

// A header of the request as sent (flags WINHTTP_QUERY_FLAG_REQUEST_HEADERS) or of the response
// (flags 0); nothing when it is absent.
std::optional<std::string> headerValue(HINTERNET request, DWORD flags, const wchar_t* name) {
  // The first query passes no buffer and is expected to fail with the size needed, in bytes and
  // with the terminator. The second reports the length without the terminator, so the later resize
  // cuts it off.
  DWORD size = 0;
  WinHttpQueryHeaders(request, WINHTTP_QUERY_CUSTOM | flags, name, WINHTTP_NO_OUTPUT_BUFFER, &size,
                      WINHTTP_NO_HEADER_INDEX);
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return std::nullopt;
  std::wstring value(size / sizeof(wchar_t), L'\0');
  if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_CUSTOM | flags, name, value.data(), &size,
                           WINHTTP_NO_HEADER_INDEX))
    return std::nullopt;
  value.resize(size / sizeof(wchar_t));
  return trimmed(utf16ToUtf8(value));
}

// Reads the thread's last error, so it has to be called before another Windows call can replace
// it.
std::string failure(const std::string& what) {
  return what + " failed (" + std::to_string(GetLastError()) + ")";
}

}  // namespace

// Pads the data to whole 64-byte blocks, mixes each block into five 32-bit words and returns those
// words as 20 raw bytes, not as hex text. Unsigned arithmetic supplies the wrap-around modulo 2^32
// that the algorithm needs.
std::string sha1(std::string_view data) {
  std::uint32_t h[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
  std::string message(data);
  // Taken from data, since the length appended must not count the padding.
  const std::uint64_t bits = static_cast<std::uint64_t>(data.size()) * 8;
  message += static_cast<char>(0x80);
  while (message.size() % 64 != 56) message += '\0';
  // The length takes the last eight bytes, highest first. A 60-byte input grows to 61 with the
  // marker, to 120 with zeros and to 128 here: two blocks.
  for (int shift = 56; shift >= 0; shift -= 8) message += static_cast<char>((bits >> shift) & 0xFF);
  const auto rotate = [](std::uint32_t value, int count) {
    return (value << count) | (value >> (32 - count));
  };
  for (std::size_t block = 0; block < message.size(); block += 64) {
    std::uint32_t w[80];
    // Words are read highest byte first whatever the machine's byte order; the cast through
    // unsigned char stops a negative char from spreading its sign into the upper bits.
    for (int i = 0; i < 16; ++i)
      w[i] = static_cast<std::uint32_t>(static_cast<unsigned char>(message[block + 4 * i])) << 24 |
             static_cast<std::uint32_t>(static_cast<unsigned char>(message[block + 4 * i + 1])) << 16 |
             static_cast<std::uint32_t>(static_cast<unsigned char>(message[block + 4 * i + 2])) << 8 |
             static_cast<std::uint32_t>(static_cast<unsigned char>(message[block + 4 * i + 3]));
    // Each further word depends on earlier ones, so they must be filled in ascending order.
    for (int i = 16; i < 80; ++i) w[i] = rotate(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    std::uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
    for (int i = 0; i < 80; ++i) {
      std::uint32_t f, k;
      if (i < 20) {
        f = (b & c) | (~b & d);
        k = 0x5A827999;
      } else if (i < 40) {
        f = b ^ c ^ d;
        k = 0x6ED9EBA1;
      } else if (i < 60) {
        f = (b & c) | (b & d) | (c & d);
        k = 0x8F1BBCDC;
      } else {
        f = b ^ c ^ d;
        k = 0xCA62C1D6;
      }
      // Computed before the shift below, which overwrites the values it is made from.
      const std::uint32_t next = rotate(a, 5) + f + e + k + w[i];
      e = d;
      d = c;
      c = rotate(b, 30);
      b = a;
      a = next;
    }
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
    h[4] += e;
  }
  std::string digest;
  for (std::uint32_t word : h)
    for (int shift = 24; shift >= 0; shift -= 8) digest += static_cast<char>((word >> shift) & 0xFF);
  return digest;
}

std::string acceptKey(const std::string& key) {
  // The fixed suffix is the one the WebSocket standard prescribes for this digest; with any other,
  // no server's answer would match.
  const std::string digest = sha1(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11");
  return base64(reinterpret_cast<const unsigned char*>(digest.data()), digest.size());
}

std::unique_ptr<WebSocket> WebSocket::connect(std::uint16_t port, const std::string& path, DWORD timeoutMs,
                                              std::string& error) {
  // The handles are owned from the moment they are opened, so each early return below closes those
  // opened so far.
  InternetHandle session(
      WinHttpOpen(L"", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
  if (!session) {
    error = failure("opening a WinHTTP session");
    return nullptr;
  }
  // The connection and the upgrade must each finish within the limit.
  const int limit = static_cast<int>(timeoutMs);
  WinHttpSetTimeouts(session.get(), limit, limit, limit, limit);
  InternetHandle connection(WinHttpConnect(session.get(), L"127.0.0.1", port, 0));
  InternetHandle request(connection ? WinHttpOpenRequest(connection.get(), L"GET", utf8ToUtf16(path).c_str(),
                                                         nullptr, WINHTTP_NO_REFERER,
                                                         WINHTTP_DEFAULT_ACCEPT_TYPES, 0)
                                    : nullptr);
  // If WinHttpConnect failed, request is empty as well, and this one test covers both steps.
  if (!request || !WinHttpSetOption(request.get(), WINHTTP_OPTION_UPGRADE_TO_WEB_SOCKET, nullptr, 0)) {
    error = failure("preparing the upgrade request");
    return nullptr;
  }
  if (!WinHttpSendRequest(request.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0,
                          0)) {
    error = failure("connecting to port " + std::to_string(port));
    return nullptr;
  }
  if (!WinHttpReceiveResponse(request.get(), nullptr)) {
    error = failure("receiving the upgrade response");
    return nullptr;
  }
  // Stays 0 if the query below fails, which then counts as a refused upgrade.
  DWORD status = 0;
  DWORD size = sizeof status;
  WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                      WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX);
  if (status != HTTP_STATUS_SWITCH_PROTOCOLS) {
    error = "upgrade refused: HTTP status " + std::to_string(status);
    return nullptr;
  }
  // Only the server that read this request's key answers with its digest: anything else on the
  // port (another program, a stale endpoint) is not the browser. Wine's WinHTTP leaves this to us.
  const std::optional<std::string> key =
      headerValue(request.get(), WINHTTP_QUERY_FLAG_REQUEST_HEADERS, L"Sec-WebSocket-Key");
  // Compared exactly, apart from the blanks that headerValue trims; if either header is absent,
  // the upgrade is rejected.
  const std::optional<std::string> accept = headerValue(request.get(), 0, L"Sec-WebSocket-Accept");
  if (!key || !accept || *accept != acceptKey(*key)) {
    error = "the upgrade response has no valid accept key";
    return nullptr;
  }
  // From here on, reads wait as long as it takes, and a send has a time limit of its own rather
  // than what was left of the start-up budget. The WebSocket takes the request's time-outs.
  WinHttpSetTimeouts(request.get(), 0, 0, static_cast<int>(kSendTimeLimitMs), 0);
  InternetHandle socket(WinHttpWebSocketCompleteUpgrade(request.get(), 0));
  if (!socket) {
    error = failure("completing the upgrade");
    return nullptr;
  }
  // The constructor is private, which rules out make_unique. The request handle is not handed over
  // and closes on return; the upgraded socket has a handle of its own.
  return std::unique_ptr<WebSocket>(
      new WebSocket(std::move(session), std::move(connection), std::move(socket)));
}

void WebSocket::shutdown() {
  // Waits for a send in progress, so the close frame cannot land in the middle of it. A second
  // call, or one after a failed send, does nothing.
  const std::lock_guard<std::mutex> lock(sending_);
  if (ended_) return;
  ended_ = true;
  // The browser answers the close frame (or drops the connection), and the reader's receive
  // returns with it.
  WinHttpWebSocketShutdown(socket_.get(), WINHTTP_WEB_SOCKET_SUCCESS_CLOSE_STATUS, nullptr, 0);
}

bool WebSocket::sendText(std::string_view text) {
  if (text.size() > kMaxMessageSize) return false;
  const std::lock_guard<std::mutex> lock(sending_);
  // Tested under the lock, as the connection may have ended while this thread waited for it.
  if (ended_) return false;
  const DWORD result = WinHttpWebSocketSend(socket_.get(), WINHTTP_WEB_SOCKET_UTF8_MESSAGE_BUFFER_TYPE,
                                            const_cast<char*>(text.data()), static_cast<DWORD>(text.size()));
  // A frame cut short leaves the stream without framing: nothing more can be
  // sent.
  if (result != NO_ERROR) ended_ = true;
  return result == NO_ERROR;
}

std::optional<std::string> WebSocket::receive() {
  std::string message;
  for (;;) {
    const std::size_t start = message.size();
    // The first two pieces are 64 KB; after that, if each piece is filled, the buffer doubles (128
    // KB, 256 KB and so on) until the pieces reach 4 MB.
    const std::size_t piece = std::clamp(start, kSmallestPiece, kLargestPiece);
    // Tests the room about to be added, not the bytes received, so a message may be given up
    // slightly before it reaches the limit.
    if (start + piece > kMaxMessageSize) return std::nullopt;
    message.resize(start + piece);
    DWORD got = 0;
    WINHTTP_WEB_SOCKET_BUFFER_TYPE type;
    if (WinHttpWebSocketReceive(socket_.get(), message.data() + start, static_cast<DWORD>(piece), &got,
                                &type) != NO_ERROR)
      return std::nullopt;
    // Cuts off the unfilled part, so that the next fragment follows directly on the bytes
    // received.
    message.resize(start + got);
    switch (type) {
      // Text and binary are returned alike, and the caller is not told which it was.
      case WINHTTP_WEB_SOCKET_UTF8_MESSAGE_BUFFER_TYPE:
      case WINHTTP_WEB_SOCKET_BINARY_MESSAGE_BUFFER_TYPE:
        return message;
      case WINHTTP_WEB_SOCKET_UTF8_FRAGMENT_BUFFER_TYPE:
      case WINHTTP_WEB_SOCKET_BINARY_FRAGMENT_BUFFER_TYPE:
        // Goes on with the outer loop, keeping the bytes gathered so far in message.
        continue;
      default:  // the close frame
        return std::nullopt;
    }
  }
}

}  // namespace devengine
