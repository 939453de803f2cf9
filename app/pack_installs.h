#pragma once
// Voice packs going onto the card: one at a time, each on a thread of its own so that the window
// stays responsive, with its progress reported from the message loop. Lives on the window's
// thread.
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "bridge/voice_pack.h"

// The install's work, run on its own thread: calls progress as it goes, stops early once cancel is
// set, and returns the result envelope.
using PackInstallJob = std::function<std::string(
    const std::function<void(const VoicePackProgress&)>& progress, const std::atomic<bool>& cancel)>;

// What an install reports, always from the message loop.
struct PackInstallEvents {
  // Runs a task from the window's message loop; may be called from any thread.
  std::function<void(std::function<void()>)> toWindowThread;
  std::function<void(const VoicePackProgress&)> progressed;
  // The result envelope, once the install is over and its thread ended.
  std::function<void(const std::string& result)> ended;
};

// The message of an install asked for while another one runs.
inline constexpr std::string_view kInstallRunning =
    "Пак уже записывается на карту. Дождитесь окончания записи и повторите.";
// The message of an install whose window closed before the pack arrived.
inline constexpr std::string_view kWindowClosedBeforeInstall = "Окно программы закрыто, пак не записан";

// A progress event's detail for the page (JSON text).
std::string progressDetail(const VoicePackProgress& progress);
// Whether the result envelope says the install succeeded.
bool installSucceeded(const std::string& result);

class PackInstalls {
 public:
  explicit PackInstalls(PackInstallEvents events);
  // Cancels a running install and waits for its thread: the card is left as the install's
  // rollback leaves it.
  ~PackInstalls();
  PackInstalls(const PackInstalls&) = delete;
  PackInstalls& operator=(const PackInstalls&) = delete;

  bool running() const { return worker_.joinable(); }
  // Starts the job, with done called with its result; false (and nothing started) while another
  // one runs.
  bool start(PackInstallJob job, std::function<void(const std::string& result)> done);
  // Asks the running install to stop; it puts the card back and then ends as usual.
  void cancel();

 private:
  void finish(const std::string& result);

  PackInstallEvents events_;
  std::thread worker_;
  std::atomic<bool> cancel_{false};
  std::function<void(const std::string&)> done_;
  // Tasks sent to the window's thread check it: none touches an object that is gone.
  std::shared_ptr<PackInstalls*> self_;
};
