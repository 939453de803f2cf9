// Reads addresses, one per line in hexadecimal (so that any byte can be given), and writes the
// origin that webOriginOf reads from each, or "-" when it refuses: a browser test compares them.
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <iostream>
#include <string>

#include "common/web_origin.h"

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

int main() {
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stdin), _O_BINARY);
  std::string line;
  while (std::getline(std::cin, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::string address;
    for (std::size_t i = 0; i + 1 < line.size(); i += 2) {
      const int high = hexValue(line[i]), low = hexValue(line[i + 1]);
      if (high < 0 || low < 0) return 2;
      address += static_cast<char>(high * 16 + low);
    }
    const std::optional<WebOrigin> origin = webOriginOf(address);
    std::cout << (origin ? originText(*origin) : "-") << '\n';
  }
  return 0;
}
