// Serves a folder with the local web server for clients outside this process.
// Usage: serve_folder.exe FOLDER. Prints the port on a line of its own and serves until its
// standard input ends.
#include "server/local_server.h"

#include <cstdio>

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) return 2;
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
