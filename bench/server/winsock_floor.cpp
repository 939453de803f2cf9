// Wine's floor for the server bench: the least a Winsock server can do per request under the same
// Wine. One thread, blocking sockets, one file read into memory once and sent for every request;
// each connection is read up to the end of its header block, answered and closed.
// Usage: winsock_floor.exe FILE. Prints the port on a line of its own and serves until its
// standard input ends.
#include <winsock2.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <thread>

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) return 2;
  std::ifstream file(argv[1], std::ios::binary);
  const std::string body((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const std::string answer = "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
                             std::to_string(body.size()) +
                             "\r\nCache-Control: no-cache\r\nConnection: close\r\n\r\n" + body;
  WSADATA wsaData{};
  if (WSAStartup(MAKEWORD(2, 2), &wsaData) != 0) return 1;
  const SOCKET listening = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int length = sizeof address;
  if (bind(listening, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      getsockname(listening, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
      listen(listening, SOMAXCONN) != 0) {
    return 1;
  }
  std::printf("%u\n", static_cast<unsigned>(ntohs(address.sin_port)));
  std::fflush(stdout);
  // The input's end ends the process, wherever the serving thread is.
  std::thread([listening, &answer] {
    std::string request(16 * 1024, '\0');
    for (;;) {
      const SOCKET client = accept(listening, nullptr, nullptr);
      if (client == INVALID_SOCKET) continue;
      std::size_t received = 0;
      while (received < request.size()) {
        const int got =
            recv(client, request.data() + received, static_cast<int>(request.size() - received), 0);
        if (got <= 0) break;
        received += static_cast<std::size_t>(got);
        if (std::string_view(request.data(), received).find("\r\n\r\n") != std::string_view::npos) break;
      }
      send(client, answer.data(), static_cast<int>(answer.size()), 0);
      shutdown(client, SD_SEND);
      closesocket(client);
    }
  }).detach();
  while (std::getchar() != EOF) {
  }
  return 0;
}
