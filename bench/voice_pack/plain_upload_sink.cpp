// The floor of carrying a pack's bytes into a program under Wine: a plain Win32 server that reads
// each POST's body whole into memory, as the program's server does, and answers at once with
// nothing. One thread per connection, blocking sockets.
//   plain_upload_sink PORT
#include <winsock2.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

std::size_t contentLength(const std::string& headers) {
  std::string lower = headers;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const std::size_t at = lower.find("\ncontent-length:");
  return at == std::string::npos ? 0 : std::strtoull(lower.c_str() + at + 16, nullptr, 10);
}

void serve(SOCKET client) {
  std::string request;
  char piece[65536];
  std::size_t end = std::string::npos;
  while ((end = request.find("\r\n\r\n")) == std::string::npos) {
    const int got = recv(client, piece, sizeof piece, 0);
    if (got <= 0) {
      closesocket(client);
      return;
    }
    request.append(piece, static_cast<std::size_t>(got));
  }
  std::vector<char> body(contentLength(request));
  std::size_t length = std::min(body.size(), request.size() - end - 4);
  std::memcpy(body.data(), request.data() + end + 4, length);
  while (length < body.size()) {
    const int got = recv(client, body.data() + length, static_cast<int>(body.size() - length), 0);
    if (got <= 0) break;
    length += static_cast<std::size_t>(got);
  }
  const char answer[] = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
  send(client, answer, sizeof answer - 1, 0);
  shutdown(client, SD_SEND);
  closesocket(client);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  WSADATA data;
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return 1;
  const SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<u_short>(std::atoi(argv[1])));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener, 16) != 0)
    return 1;
  for (;;) {
    const SOCKET client = accept(listener, nullptr, nullptr);
    if (client == INVALID_SOCKET) return 1;
    std::thread(serve, client).detach();
  }
}
