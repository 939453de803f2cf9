// Runs the bridge's text helpers on lines from standard input so that a script can check them
// against a real JSON serialiser and a real base64 encoder.
//   helper_echo args    : each line is an argument array; prints its elements in hex, space-separated
//   helper_echo base64  : each line is base64 text; prints the decoded bytes in hex
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <iterator>
#include <string>

#include "bridge/json_text.h"
#include "bridge/payload.h"

namespace {

template <class Bytes>
void printHex(const Bytes& bytes, std::string& out) {
  static const char digits[] = "0123456789abcdef";
  for (const auto byte : bytes) {
    const auto value = static_cast<unsigned char>(byte);
    out += digits[value >> 4];
    out += digits[value & 15];
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  const std::string input((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
  const bool args = std::strcmp(argv[1], "args") == 0;
  std::string out;
  size_t start = 0;
  while (start < input.size()) {
    size_t end = input.find('\n', start);
    if (end == std::string::npos) end = input.size();
    const std::string_view line(input.data() + start, end - start);
    if (args) {
      bool first = true;
      for (const auto& element : parseStringArgs(line)) {
        if (!first) out += ' ';
        first = false;
        out += '<';
        printHex(element, out);
        out += '>';
      }
    } else {
      printHex(base64Decode(line), out);
    }
    out += '\n';
    start = end + 1;
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}
