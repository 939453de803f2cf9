// Time of one bound call through the host, from the engine's message event to the reply posted
// back, for argument arrays from 1 KB to 50 MB, on the fake engine (a real window and message
// loop; the engine's own transport is not part of the figure).
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include "fake_engine.h"
#include "webview/webview.h"

int main() {
  fake::Engine engine;
  webview::Window window(webview::DevTools::Off, nullptr, engine.factory());
  std::size_t received = 0;
  (void)window.bind("lumWinWriteSound", [&](const std::string& arguments) {
    received = arguments.size();
    return std::string("{\"ok\":true}");
  });
  std::printf("%12s %12s %10s\n", "argument", "best ms", "MB/s");
  for (std::size_t size :
       {std::size_t(1) << 10, std::size_t(1) << 20, std::size_t(10) << 20, std::size_t(50) << 20}) {
    const std::string arguments = "[\"E:\\\\\",\"ru\",\"a.wav\",\"" + std::string(size, 'Q') + "\"]";
    double best = 1e9;
    for (int run = 0; run < 5; ++run) {
      const auto start = std::chrono::steady_clock::now();
      const int call = engine.callBinding("lumWinWriteSound", arguments);
      if (!engine.waitForReply(call, 120000) || received != arguments.size()) {
        std::printf("call of %zu bytes failed\n", arguments.size());
        return 1;
      }
      const std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - start;
      best = std::min(best, elapsed.count());
    }
    std::printf("%12zu %12.2f %10.1f\n", arguments.size(), best, arguments.size() / 1e3 / best);
  }
  return 0;
}
