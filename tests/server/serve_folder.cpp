// Serves a folder with the local web server for clients outside this process.
// Usage: serve_folder.exe FOLDER [--start-on-input | --port=N]. Prints the port on a line of its
// own and serves until its standard input ends. With --start-on-input it first prints "waiting"
// and starts the server only when a line arrives, so that a test can prepare the process first;
// with --port=N it prefers port N, as the program prefers its own.
#include "server/local_server.h"
#include "server/winsock_session.h"

#include <cstdint>
#include <cstdio>
#include <cwchar>

int wmain(int argc, wchar_t** argv) {
  if (argc < 2 || argc > 3) return 2;
  PreferredPorts preferred;
  if (argc == 3 && std::wcsncmp(argv[2], L"--port=", 7) == 0) {
    preferred = {{static_cast<std::uint16_t>(std::wcstoul(argv[2] + 7, nullptr, 10))}, true};
  } else if (argc == 3) {
    if (std::wcscmp(argv[2], L"--start-on-input") != 0) return 2;
    std::printf("waiting\n");
    std::fflush(stdout);
    while (std::getchar() != '\n') {
    }
  }
  const WinsockSession winsock;
  static std::atomic<bool> serverRunning{true};
  const std::uint16_t port = startLocalStaticServer(argv[1], serverRunning, preferred);
  std::printf("%u\n", static_cast<unsigned>(port));
  std::fflush(stdout);
  if (port == 0) return 1;
  while (std::getchar() != EOF) {
  }
  serverRunning = false;
  return 0;
}
