// Serves a folder with the program's own local web server, for page tests driven from Linux.
// Usage: serve_folder.exe FOLDER. Prints the port on one line, serves until stdin closes.
#include <atomic>
#include <cstdio>
#include <string>

#include "server/local_server.h"

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) {
    std::fputs("usage: serve_folder FOLDER\n", stderr);
    return 2;
  }
  static std::atomic<bool> serverRunning{true};
  const std::uint16_t port = startLocalStaticServer(argv[1], serverRunning);
  std::printf("%u\n", static_cast<unsigned>(port));
  std::fflush(stdout);
  if (port == 0) return 1;
  while (std::getchar() != EOF) {
  }
  serverRunning = false;
  return 0;
}
