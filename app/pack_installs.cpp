#include "app/pack_installs.h"

#include <windows.h>

#include <utility>

#include "bridge/call_result.h"

namespace {

// Progress events go to the page no more often than this: a pack of many small files would
// otherwise send one per file, far more than a progress bar can show.
constexpr ULONGLONG kProgressIntervalMs = 50;

}  // namespace

std::string progressDetail(const VoicePackProgress& progress) {
  return "{\"files_done\":" + std::to_string(progress.filesDone) +
         ",\"files_total\":" + std::to_string(progress.filesTotal) +
         ",\"bytes_done\":" + std::to_string(progress.bytesDone) +
         ",\"bytes_total\":" + std::to_string(progress.bytesTotal) + "}";
}

bool installSucceeded(const std::string& result) {
  return result.rfind("{\"ok\":true", 0) == 0;
}

PackInstalls::PackInstalls(PackInstallEvents events)
    : events_(std::move(events)), self_(std::make_shared<PackInstalls*>(this)) {}

PackInstalls::~PackInstalls() {
  *self_ = nullptr;
  cancel_ = true;
  if (worker_.joinable()) worker_.join();
}

bool PackInstalls::start(PackInstallJob job, std::function<void(const std::string& result)> done) {
  if (running()) return false;
  cancel_ = false;
  done_ = std::move(done);
  const std::weak_ptr<PackInstalls*> owner = self_;
  auto toWindowThread = events_.toWindowThread;
  worker_ = std::thread([this, job = std::move(job), owner, toWindowThread] {
    ULONGLONG lastSent = 0;
    const auto progress = [&](const VoicePackProgress& now) {
      const ULONGLONG tick = GetTickCount64();
      const bool first = now.filesDone == 0;
      const bool last = now.filesTotal != 0 && now.filesDone == now.filesTotal;
      if (!first && !last && tick - lastSent < kProgressIntervalMs) return;
      lastSent = tick;
      toWindowThread([owner, now] {
        if (const auto installs = owner.lock(); installs && *installs && (*installs)->events_.progressed)
          (*installs)->events_.progressed(now);
      });
    };
    std::string result;
    try {
      result = job(progress, cancel_);
    } catch (const std::bad_alloc&) {
      result = errorResult("Недостаточно памяти для записи пака");
    }
    toWindowThread([owner, result = std::move(result)] {
      if (const auto installs = owner.lock(); installs && *installs) (*installs)->finish(result);
    });
  });
  return true;
}

void PackInstalls::cancel() {
  cancel_ = true;
}

void PackInstalls::finish(const std::string& result) {
  // The thread has handed over its result and ends at once.
  if (worker_.joinable()) worker_.join();
  const std::function<void(const std::string&)> done = std::move(done_);
  done_ = nullptr;
  if (events_.ended) events_.ended(result);
  if (done) done(result);
}
