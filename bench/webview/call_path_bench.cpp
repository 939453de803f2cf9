// One bound call through the host on the fake engine (a real window and message loop), from the
// engine's message event to the reply posted back, for payloads from 1 KB to 20 MB sent as
// lumWinWriteSound sends them (base64 in a JSON argument array, a Cyrillic file name before it):
//   to the handler    the host's side alone: the message made UTF-8, queued, run, answered;
//   parse + decode    the same, with the handler reading the arguments and decoding the payload
//                     into the buffer that would be written (the whole call bar the disk);
//   lumWinWriteSound  the real handler, writing into a folder under %TEMP% (disk included).
// "host ms" times the host's side alone; "with message ms" also the fake engine's making of the
// message (UTF-8 to UTF-16), which is what earlier builds of this bench timed. "peak" is the
// C++ heap's peak above what was in use when the event was raised, against the argument's size;
// "cpu ms" the process's processor time for the host's side (the least of the runs).
// "fresh memory" is this machine's floor for such a call: the time to take and fill as many new
// bytes as the call must hold at once (the engine's UTF-16 copy of the message, its UTF-8 form
// and the decoded payload); where new pages are dear (a sandbox, Wine) it bounds the call.
// Run under Wine: cmake/wine-emulator.sh build/bench/webview/call_path_bench.exe
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "../base64_text.h"
#include "../heap_count.h"
#include "bridge/json_text.h"
#include "bridge/payload.h"
#include "bridge/sound_writer.h"
#include "common/json_escape.h"
#include "common/text.h"
#include "fake_engine.h"
#include "webview/webview.h"

namespace {

// This process's processor time (user and kernel) in milliseconds: on a loaded machine it moves
// less than the wall clock.
double processorMilliseconds() {
  FILETIME created{}, exited{}, kernel{}, user{};
  GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
  const auto ticks = [](const FILETIME& time) {
    return (static_cast<unsigned long long>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
  };
  return (ticks(kernel) + ticks(user)) / 1e4;
}

double millisecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main() {
  wchar_t temp[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, temp);
  const std::wstring card = std::wstring(temp) + L"lum-call-path-bench";
  CreateDirectoryW(card.c_str(), nullptr);

  fake::Engine engine;
  webview::Window window(webview::DevTools::Off, nullptr, engine.factory());
  std::size_t handled = 0;
  (void)window.bind("toHandler", [&](const std::string& arguments) {
    handled = arguments.size();
    return std::string("{\"ok\":true}");
  });
  (void)window.bind("parseDecode", [&](const std::string& arguments) {
    const ArgumentViews args = parseArgumentViews(arguments);
    handled = args.size() < 4 ? 0 : base64Decode(args[3]).size();
    return std::string("{\"ok\":true}");
  });
  (void)window.bind("lumWinWriteSound", [&](const std::string& arguments) {
    std::string result = lumWinWriteSound(arguments, "");
    handled = result.rfind("{\"ok\":true", 0) == 0;
    return result;
  });

  std::printf("%-16s %10s %6s %10s %9s %9s %12s %9s %9s %7s\n", "call", "payload", "runs", "host ms", "MB/s",
              "cpu ms", "w/ message", "MB/s", "peak MB", "xarg");
  unsigned state = 12345;
  for (const std::size_t payload :
       {std::size_t(1) << 10, std::size_t(100) << 10, std::size_t(1) << 20, std::size_t(20) << 20}) {
    std::vector<std::uint8_t> content(payload);
    for (auto& byte : content) byte = static_cast<std::uint8_t>((state = state * 1103515245 + 12345) >> 16);
    const std::string arguments = "[\"" + jsonEscape(wideToUtf8(card)) +
                                  "\",\"ru\",\"\xD0\xB7\xD0\xB2\xD1\x83\xD0\xBA 1.wav\",\"" +
                                  base64(content) + "\"]";
    content = {};
    double floorBest = 1e12, floorCpu = 1e12;
    for (int run = 0; run < 3; ++run) {
      const double cpu = processorMilliseconds();
      const auto start = std::chrono::steady_clock::now();
      std::wstring engineCopy(arguments.size(), L'Q');
      std::string utf8(arguments.size(), 'Q');
      std::vector<std::uint8_t> decoded(payload, 1);
      floorBest = std::min(floorBest, millisecondsSince(start));
      floorCpu = std::min(floorCpu, processorMilliseconds() - cpu);
      if (engineCopy[arguments.size() / 2] + utf8[arguments.size() / 3] + decoded[payload / 2] == 0) return 1;
    }
    std::printf("%-16s %10zu %6d %10.2f %9.1f %9.1f\n", "fresh memory", payload, 3, floorBest,
                arguments.size() / 1e3 / floorBest, floorCpu);
    const int runs = payload > (std::size_t(1) << 20) ? 3 : 7;
    for (const char* name : {"toHandler", "parseDecode", "lumWinWriteSound"}) {
      double hostBest = 1e12, totalBest = 1e12, cpuBest = 1e12;
      std::size_t peak = 0;
      for (int run = 0; run < runs; ++run) {
        // The host's side alone.
        const fake::Engine::PreparedCall call = engine.prepareCall(name, arguments);
        const std::size_t before = heap::resetPeak();
        const double cpu = processorMilliseconds();
        auto start = std::chrono::steady_clock::now();
        engine.deliver(call);
        bool answered = engine.waitForReply(call.id, 120000).has_value();
        hostBest = std::min(hostBest, millisecondsSince(start));
        cpuBest = std::min(cpuBest, processorMilliseconds() - cpu);
        peak = std::max(peak, heap::peak - before);
        // With the fake engine's making of the message.
        start = std::chrono::steady_clock::now();
        const int id = engine.callBinding(name, arguments);
        answered = answered && engine.waitForReply(id, 120000).has_value();
        totalBest = std::min(totalBest, millisecondsSince(start));
        if (!answered || handled == 0) {
          std::printf("%s of %zu bytes failed\n", name, arguments.size());
          return 1;
        }
      }
      std::printf("%-16s %10zu %6d %10.2f %9.1f %9.1f %12.2f %9.1f %9.1f %7.2f\n", name, payload, runs,
                  hostBest, arguments.size() / 1e3 / hostBest, cpuBest, totalBest,
                  arguments.size() / 1e3 / totalBest, peak / 1048576.0,
                  static_cast<double>(peak) / arguments.size());
      std::fflush(stdout);
    }
  }
  for (const wchar_t* file :
       {L"\\SOUNDS\\ru\\\x0437\x0432\x0443\x043a 1.wav", L"\\SOUNDS\\ru", L"\\SOUNDS", L""}) {
    const std::wstring path = card + file;
    if (!DeleteFileW(path.c_str())) RemoveDirectoryW(path.c_str());
  }
  return 0;
}
