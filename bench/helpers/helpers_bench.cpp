// Throughput of the helpers that carry a whole sound or pack across the page boundary, next to
// a plain memory copy of the same bytes, measured in the same run; the text conversions beside
// the system's own conversion of the whole text, which they equal in result.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bridge/json_text.h"
#include "bridge/payload.h"
#include "common/text.h"

namespace {

constexpr size_t kPayloadBytes = 50u * 1024 * 1024;

std::string base64Of(const std::vector<unsigned char>& bytes) {
  static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  text.reserve((bytes.size() + 2) / 3 * 4);
  for (size_t i = 0; i < bytes.size(); i += 3) {
    const unsigned a = bytes[i], b = i + 1 < bytes.size() ? bytes[i + 1] : 0,
                   c = i + 2 < bytes.size() ? bytes[i + 2] : 0;
    const unsigned group = (a << 16) | (b << 8) | c;
    text += alphabet[(group >> 18) & 63];
    text += alphabet[(group >> 12) & 63];
    text += i + 1 < bytes.size() ? alphabet[(group >> 6) & 63] : '=';
    text += i + 2 < bytes.size() ? alphabet[group & 63] : '=';
  }
  return text;
}

// Best of five runs, in MB/s of input.
template <class Work>
double throughput(size_t inputBytes, Work work) {
  double best = 0;
  for (int run = 0; run < 5; ++run) {
    const auto start = std::chrono::steady_clock::now();
    work();
    const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
    best = std::max(best, inputBytes / 1e6 / seconds.count());
  }
  return best;
}

}  // namespace

int main() {
  std::vector<unsigned char> payload(kPayloadBytes);
  unsigned state = 12345;
  for (auto& byte : payload) byte = static_cast<unsigned char>((state = state * 1103515245 + 12345) >> 16);
  const std::string text = base64Of(payload);
  const std::string argumentArray = "[\"E:\\\\\",\"ru\",\"hello.wav\",\"" + text + "\"]";

  std::vector<char> copy(argumentArray.size());
  size_t sink = 0;
  const double copyRate = throughput(argumentArray.size(), [&] {
    std::memcpy(copy.data(), argumentArray.data(), argumentArray.size());
    sink += static_cast<unsigned char>(copy[copy.size() / 2]);
  });
  const double parseRate =
      throughput(argumentArray.size(), [&] { sink += parseStringArgs(argumentArray)[3].size(); });
  const double viewsRate =
      throughput(argumentArray.size(), [&] { sink += parseArgumentViews(argumentArray)[3].size(); });
  const std::wstring wide = utf8ToWide(argumentArray);
  const double toWideRate =
      throughput(argumentArray.size(), [&] { sink += utf8ToWide(argumentArray).size(); });
  const double systemToWideRate =
      throughput(argumentArray.size(), [&] { sink += systemUtf8ToWide(argumentArray).size(); });
  const double toUtf8Rate = throughput(argumentArray.size(), [&] { sink += wideToUtf8(wide).size(); });
  const double systemToUtf8Rate =
      throughput(argumentArray.size(), [&] { sink += systemWideToUtf8(wide).size(); });
  const double decodeRate = throughput(text.size(), [&] {
    const auto bytes = base64Decode(text);
    if (bytes.size() != payload.size() || std::memcmp(bytes.data(), payload.data(), bytes.size()) != 0) {
      std::printf("base64Decode gave wrong bytes\n");
    }
    sink += bytes.size();
  });

  std::printf("payload: %zu bytes, base64 text %zu bytes, argument array %zu bytes\n", payload.size(),
              text.size(), argumentArray.size());
  std::printf("memcpy          %8.0f MB/s\n", copyRate);
  std::printf("parseStringArgs %8.0f MB/s\n", parseRate);
  std::printf("parseArgumentViews %5.0f MB/s\n", viewsRate);
  std::printf("base64Decode    %8.0f MB/s\n", decodeRate);
  std::printf("utf8ToWide      %8.0f MB/s   (the system's whole-text conversion %.0f MB/s)\n", toWideRate,
              systemToWideRate);
  std::printf("wideToUtf8      %8.0f MB/s   (the system's whole-text conversion %.0f MB/s)\n", toUtf8Rate,
              systemToUtf8Rate);
  std::printf("(checksum %zu)\n", sink);
  return 0;
}
