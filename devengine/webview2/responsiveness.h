#pragma once
// Whether the page's main thread answers. The browser reports no hang of a renderer over the
// protocol, so a probe asks: a trivial script in the page, which runs on the main thread and so
// waits while a script of the page runs. No answer for the report period makes the page
// unresponsive, reported again after every further period without an answer, as WebView2
// reports a hung renderer about every 15 s until it answers.
#include <windows.h>

#include <functional>
#include <memory>
#include <string>

#include "devengine/protocol/json.h"
#include "devengine/protocol/protocol.h"

namespace devengine {

class ResponsivenessProbe : public std::enable_shared_from_this<ResponsivenessProbe> {
 public:
  // What the probe needs of its view. Each does nothing once the view is gone.
  struct Page {
    std::function<bool()> open;
    // A command to the page's current session, answered however long it takes within the limit.
    std::function<void(const std::string& method, Json params, Protocol::Reply reply, DWORD timeLimitMs)>
        send;
    // Runs then after the delay, on the view's thread.
    std::function<void(DWORD delayMs, std::function<void()> then)> after;
    // The page did not answer for one more report period.
    std::function<void()> reportUnresponsive;
  };

  // Made with std::make_shared: the probe's waits hold it weakly.
  explicit ResponsivenessProbe(Page page) : page_(std::move(page)) {}

  // Starts asking the page whether it answers.
  void start();
  // A new document of the main frame has answered by arriving: the probe starts over for it,
  // also after a renderer that ended, whose probe has no answer to wait for.
  void documentArrived();
  // The probe sent to the ended renderer gets no answer; the next document starts a new one.
  void rendererEnded();

 private:
  void answered(unsigned long long generation);
  void check(unsigned long long generation);

  Page page_;
  unsigned long long generation_ = 0;  // the latest probe
  bool answered_ = true;
  bool rendererGone_ = false;
  unsigned long long unresponsiveReports_ = 0;  // since the latest probe
};

}  // namespace devengine
