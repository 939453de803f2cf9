// Writes the offline start page for four given mirror origins (and, fifth, a remembered server
// address) to standard output, so that a browser test can load exactly the text the window would.
#include <fcntl.h>
#include <io.h>

#include <array>
#include <cstdio>

#include "app/offline_page.h"

int main(int argc, char** argv) {
  if (argc != 5 && argc != 6) return 2;
  _setmode(_fileno(stdout), _O_BINARY);
  const std::string page = offlineStartPage(
      std::array<std::string_view, 4>{argv[1], argv[2], argv[3], argv[4]}, argc == 6 ? argv[5] : "");
  std::fwrite(page.data(), 1, page.size(), stdout);
  return 0;
}
