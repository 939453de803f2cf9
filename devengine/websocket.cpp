#include "devengine/websocket.h"

#include <ws2tcpip.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <random>

namespace devengine {

namespace {

constexpr std::uint64_t kMaxMessageSize = 512ull * 1024 * 1024;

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

// The HTTP header's value, its name matched without regard to case; nothing when it is absent.
std::optional<std::string> headerValue(const std::string& head, const std::string& name) {
  std::size_t line = head.find("\r\n");
  while (line != std::string::npos && line + 2 < head.size()) {
    const std::size_t start = line + 2;
    const std::size_t end = head.find("\r\n", start);
    const std::string field = head.substr(start, end == std::string::npos ? std::string::npos : end - start);
    const std::size_t colon = field.find(':');
    if (colon == name.size() && std::equal(name.begin(), name.end(), field.begin(), [](char a, char b) {
          return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
        })) {
      std::string value = field.substr(colon + 1);
      value.erase(0, value.find_first_not_of(" \t"));
      value.erase(value.find_last_not_of(" \t") + 1);
      return value;
    }
    line = end;
  }
  return std::nullopt;
}

std::uint32_t randomWord() {
  static thread_local std::mt19937 generator{std::random_device{}()};
  return generator();
}

}  // namespace

std::string sha1(std::string_view data) {
  std::uint32_t h[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
  std::string message(data);
  const std::uint64_t bits = static_cast<std::uint64_t>(data.size()) * 8;
  message += static_cast<char>(0x80);
  while (message.size() % 64 != 56) message += '\0';
  for (int shift = 56; shift >= 0; shift -= 8) message += static_cast<char>((bits >> shift) & 0xFF);
  const auto rotate = [](std::uint32_t value, int count) {
    return (value << count) | (value >> (32 - count));
  };
  for (std::size_t block = 0; block < message.size(); block += 64) {
    std::uint32_t w[80];
    for (int i = 0; i < 16; ++i)
      w[i] = static_cast<std::uint32_t>(static_cast<unsigned char>(message[block + 4 * i])) << 24 |
             static_cast<std::uint32_t>(static_cast<unsigned char>(message[block + 4 * i + 1])) << 16 |
             static_cast<std::uint32_t>(static_cast<unsigned char>(message[block + 4 * i + 2])) << 8 |
             static_cast<std::uint32_t>(static_cast<unsigned char>(message[block + 4 * i + 3]));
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
  const std::string digest = sha1(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11");
  return base64(reinterpret_cast<const unsigned char*>(digest.data()), digest.size());
}

std::string clientFrame(std::uint8_t opcode, std::string_view payload, std::uint32_t mask) {
  std::string frame;
  frame.reserve(payload.size() + 14);
  frame += static_cast<char>(0x80 | opcode);
  const std::uint64_t size = payload.size();
  if (size < 126) {
    frame += static_cast<char>(0x80 | size);
  } else if (size <= 0xFFFF) {
    frame += static_cast<char>(0x80 | 126);
    frame += static_cast<char>(size >> 8);
    frame += static_cast<char>(size & 0xFF);
  } else {
    frame += static_cast<char>(0x80 | 127);
    for (int shift = 56; shift >= 0; shift -= 8) frame += static_cast<char>((size >> shift) & 0xFF);
  }
  const char key[4] = {static_cast<char>(mask >> 24), static_cast<char>(mask >> 16),
                       static_cast<char>(mask >> 8), static_cast<char>(mask)};
  frame.append(key, 4);
  const std::size_t start = frame.size();
  frame += payload;
  for (std::size_t i = 0; i < payload.size(); ++i) frame[start + i] ^= key[i % 4];
  return frame;
}

std::unique_ptr<WebSocket> WebSocket::connect(std::uint16_t port, const std::string& path, DWORD timeoutMs,
                                              std::string& error) {
  SOCKET socket = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (socket == INVALID_SOCKET) {
    error = "socket failed (" + std::to_string(WSAGetLastError()) + ")";
    return nullptr;
  }
  std::unique_ptr<WebSocket> client(new WebSocket(socket));
  // The upgrade must finish within the limit; afterwards reads wait as long as it takes.
  const DWORD limit = timeoutMs;
  setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&limit), sizeof limit);
  setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&limit), sizeof limit);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    error =
        "connecting to port " + std::to_string(port) + " failed (" + std::to_string(WSAGetLastError()) + ")";
    return nullptr;
  }
  unsigned char nonce[16];
  for (int i = 0; i < 16; i += 4) {
    const std::uint32_t word = randomWord();
    std::memcpy(nonce + i, &word, 4);
  }
  const std::string key = base64(nonce, sizeof nonce);
  const std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                              "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: " + key +
                              "\r\nSec-WebSocket-Version: 13\r\n\r\n";
  if (::send(socket, request.data(), static_cast<int>(request.size()), 0) !=
      static_cast<int>(request.size())) {
    error = "sending the upgrade request failed";
    return nullptr;
  }
  std::string response;
  std::size_t end;
  while ((end = response.find("\r\n\r\n")) == std::string::npos) {
    char chunk[1024];
    const int got = ::recv(socket, chunk, sizeof chunk, 0);
    if (got <= 0 || response.size() > 65536) {
      error = "no upgrade response";
      return nullptr;
    }
    response.append(chunk, got);
  }
  if (response.compare(0, 12, "HTTP/1.1 101") != 0) {
    error = "upgrade refused: " + response.substr(0, response.find("\r\n"));
    return nullptr;
  }
  // Only the server that read this request's key answers with its digest: anything else on the
  // port (another program, a stale endpoint) is not the browser.
  const std::optional<std::string> accept = headerValue(response.substr(0, end + 2), "Sec-WebSocket-Accept");
  if (!accept || *accept != acceptKey(key)) {
    error = "the upgrade response has no valid accept key";
    return nullptr;
  }
  client->buffered_ = response.substr(end + 4);
  // From here on, reads wait as long as it takes, and a send has a time limit of its own rather
  // than what was left of the start-up budget.
  const DWORD forever = 0;
  setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&forever), sizeof forever);
  setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&kSendTimeLimitMs),
             sizeof kSendTimeLimitMs);
  return client;
}

WebSocket::~WebSocket() {
  closesocket(socket_);
}

void WebSocket::shutdown() {
  ::shutdown(socket_, SD_BOTH);
}

bool WebSocket::sendText(std::string_view text) {
  return sendFrame(0x1, text);
}

bool WebSocket::sendFrame(std::uint8_t opcode, std::string_view payload) {
  const std::string frame = clientFrame(opcode, payload, randomWord());
  const std::lock_guard<std::mutex> lock(sending_);
  std::size_t sent = 0;
  while (sent < frame.size()) {
    const int chunk = static_cast<int>(std::min<std::size_t>(frame.size() - sent, 1 << 20));
    const int result = ::send(socket_, frame.data() + sent, chunk, 0);
    if (result <= 0) {
      // A frame cut short leaves the stream without framing: the connection ends here.
      if (sent > 0) ::shutdown(socket_, SD_BOTH);
      return false;
    }
    sent += static_cast<std::size_t>(result);
  }
  return true;
}

bool WebSocket::readExact(char* data, std::size_t size) {
  const std::size_t fromBuffer = std::min(size, buffered_.size());
  std::memcpy(data, buffered_.data(), fromBuffer);
  buffered_.erase(0, fromBuffer);
  std::size_t done = fromBuffer;
  while (done < size) {
    const int chunk = static_cast<int>(std::min<std::size_t>(size - done, 1 << 20));
    const int got = ::recv(socket_, data + done, chunk, 0);
    if (got <= 0) return false;
    done += static_cast<std::size_t>(got);
  }
  return true;
}

std::optional<std::string> WebSocket::receive() {
  std::string message;
  for (;;) {
    unsigned char header[2];
    if (!readExact(reinterpret_cast<char*>(header), 2)) return std::nullopt;
    const bool final = header[0] & 0x80;
    const std::uint8_t opcode = header[0] & 0x0F;
    const bool masked = header[1] & 0x80;
    std::uint64_t size = header[1] & 0x7F;
    if (size >= 126) {
      unsigned char extended[8];
      const int bytes = size == 126 ? 2 : 8;
      if (!readExact(reinterpret_cast<char*>(extended), bytes)) return std::nullopt;
      size = 0;
      for (int i = 0; i < bytes; ++i) size = (size << 8) | extended[i];
    }
    char key[4] = {};
    if (masked && !readExact(key, 4)) return std::nullopt;
    if (size > kMaxMessageSize || message.size() + size > kMaxMessageSize) return std::nullopt;
    std::string payload(static_cast<std::size_t>(size), '\0');
    if (size && !readExact(payload.data(), payload.size())) return std::nullopt;
    if (masked)
      for (std::size_t i = 0; i < payload.size(); ++i) payload[i] ^= key[i % 4];
    switch (opcode) {
      case 0x8:  // close
        return std::nullopt;
      case 0x9:  // ping
        sendFrame(0xA, payload);
        continue;
      case 0xA:  // pong
        continue;
      default:
        break;
    }
    message += payload;
    if (final) return message;
  }
}

}  // namespace devengine
