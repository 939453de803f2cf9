// Time and peak memory of writing a 50 MB sound or pack through lumWinWriteSound and through the
// write of lumWinSaveFile (after its dialog), next to a plain write of the same decoded bytes.
// Run under Wine: cmake/wine-emulator.sh build/bench/bridge_write/bridge_write_bench.exe [MB]
#include <windows.h>
// after windows.h
#include <psapi.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "../base64_text.h"
#include "../heap_count.h"
#include "bridge/json_text.h"
#include "bridge/payload.h"
#include "bridge/save_dialog.h"
#include "bridge/sound_writer.h"
#include "common/text.h"

namespace {

std::string jsonPath(const std::wstring& path) {
  return "\"" + jsonEscape(wideToUtf8(path)) + "\"";
}

bool plainWrite(const std::wstring& path, const std::vector<std::uint8_t>& content, bool flush) {
  HANDLE file =
      CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const bool ok = WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr) &&
                  written == content.size() && (!flush || FlushFileBuffers(file));
  CloseHandle(file);
  return ok;
}

void measure(const char* name, const std::function<std::string()>& run) {
  const size_t before = heap::live;
  heap::peak = heap::live;
  const auto start = std::chrono::steady_clock::now();
  const std::string result = run();
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  std::printf("%-44s %9.1f ms  peak heap +%7.1f MB  %s\n", name, ms, (heap::peak - before) / 1048576.0,
              result.substr(0, 40).c_str());
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  const size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 50;
  std::vector<std::uint8_t> content(megabytes * 1000 * 1000);
  unsigned state = 12345;
  for (auto& byte : content) byte = static_cast<std::uint8_t>((state = state * 1103515245 + 12345) >> 16);

  wchar_t temp[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, temp);
  const std::wstring root = std::wstring(temp) + L"lum-write-bench";
  const std::wstring folder = root + L"\\SOUNDS\\ru";
  CreateDirectoryW(root.c_str(), nullptr);
  CreateDirectoryW((root + L"\\SOUNDS").c_str(), nullptr);
  CreateDirectoryW(folder.c_str(), nullptr);
  const std::string soundArgs = "[" + jsonPath(root) + ",\"ru\",\"bench.wav\",\"" + base64(content) + "\"]";
  const std::string saveArgs = "[\"voices.zip\",\"" + base64(content) + "\"]";
  const std::wstring packPath = folder + L"\\voices.zip";

  std::printf("payload %zu bytes, argument array %zu bytes, heap in use before %.1f MB\n", content.size(),
              soundArgs.size(), heap::live / 1048576.0);
  for (int round = 1; round <= 3; ++round) {
    std::printf("round %d\n", round);
    measure("plain CreateFile+WriteFile of decoded bytes", [&] {
      return std::string(plainWrite(folder + L"\\plain.wav", content, false) ? "written" : "FAILED");
    });
    measure("plain write + FlushFileBuffers", [&] {
      return std::string(plainWrite(folder + L"\\plain.wav", content, true) ? "written" : "FAILED");
    });
    std::vector<std::string> parsed;
    measure("  of which parseStringArgs", [&] {
      parsed = parseStringArgs(soundArgs);
      return std::to_string(parsed.size()) + " arguments";
    });
    std::vector<std::uint8_t> decoded;
    measure("  of which base64Decode", [&] {
      decoded = base64Decode(parsed[3]);
      return std::to_string(decoded.size()) + " bytes";
    });
    parsed.clear();
    measure("  of which writeFileReplacing", [&] {
      return std::string(writeFileReplacing(folder + L"\\bench.wav", decoded) == WriteOutcome::Written
                             ? "written"
                             : "FAILED");
    });
    decoded.clear();
    decoded.shrink_to_fit();
    measure("lumWinWriteSound (parse, decode, write)", [&] { return lumWinWriteSound(soundArgs, ""); });
    measure("lumWinSaveFile write (parse, decode, write)", [&] {
      const std::vector<std::string> args = parseStringArgs(saveArgs);
      return saveContentAs(packPath, base64Decode(args[1]));
    });
  }
  PROCESS_MEMORY_COUNTERS counters = {};
  GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof(counters));
  std::printf("process peak working set %.1f MB, peak private bytes %.1f MB\n",
              counters.PeakWorkingSetSize / 1048576.0, counters.PeakPagefileUsage / 1048576.0);
  for (const wchar_t* name : {L"plain.wav", L"bench.wav", L"voices.zip"})
    DeleteFileW((folder + L"\\" + name).c_str());
  RemoveDirectoryW(folder.c_str());
  RemoveDirectoryW((root + L"\\SOUNDS").c_str());
  RemoveDirectoryW(root.c_str());
  return 0;
}
