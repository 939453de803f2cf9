// Whether the page's main thread answers. The browser reports no hang of a renderer over the
// protocol, so a probe asks: a trivial script in the page, which runs on the main thread and
// so waits while a script of the page runs. No answer for the report period makes the page
// unresponsive, reported again after every further period without an answer, as WebView2
// reports a hung renderer about every 15 s until it answers.
#include <cstdlib>

#include "devengine/engine_log.h"
#include "devengine/view_state.h"

namespace devengine {

namespace {

// An answered probe is followed by the next one after this pause: a hang is noticed within the
// report period and this pause, at the cost of one short command a second.
constexpr DWORD kProbePauseMs = 1000;
constexpr DWORD kDefaultReportPeriodMs = 15000;
// The probe waits for its answer however long the page computes.
constexpr DWORD kProbeTimeLimitMs = 24 * 60 * 60 * 1000;

// $DEVENGINE_UNRESPONSIVE_MS shortens the period for tests, which need not wait 15 s per report.
DWORD unresponsiveReportPeriodMs() {
  wchar_t value[32];
  const DWORD length = GetEnvironmentVariableW(L"DEVENGINE_UNRESPONSIVE_MS", value, 32);
  if (length == 0 || length >= 32) return kDefaultReportPeriodMs;
  const long period = std::wcstol(value, nullptr, 10);
  return period >= 100 && period <= 600000 ? static_cast<DWORD>(period) : kDefaultReportPeriodMs;
}

}  // namespace

void ViewState::probe() {
  if (closed || rendererGone) return;
  const unsigned long long generation = ++probeGeneration;
  probeAnswered = false;
  unresponsiveReports = 0;
  std::weak_ptr<ViewState> weak = weak_from_this();
  protocol().send(
      "Runtime.evaluate", Json::object().set("expression", "0").set("silent", Json(true)), sessionId,
      [weak, generation](const Json&, const std::string&) {
        if (const auto state = weak.lock()) state->probeReturned(generation);
      },
      kProbeTimeLimitMs);
  const DWORD period = unresponsiveReportPeriodMs();
  protocol().after(period, [weak, generation] {
    if (const auto state = weak.lock()) state->checkProbe(generation);
  });
}

// Any answer counts, an error too: the renderer's main thread gave it.
void ViewState::probeReturned(unsigned long long generation) {
  if (generation != probeGeneration || probeAnswered) return;
  probeAnswered = true;
  if (unresponsiveReports > 0)
    log("the page answers again after " + std::to_string(unresponsiveReports) + " unresponsive reports");
  std::weak_ptr<ViewState> weak = weak_from_this();
  protocol().after(kProbePauseMs, [weak, generation] {
    if (const auto state = weak.lock())
      if (state->probeGeneration == generation) state->probe();
  });
}

void ViewState::checkProbe(unsigned long long generation) {
  if (closed || generation != probeGeneration || probeAnswered) return;
  ++unresponsiveReports;
  const DWORD period = unresponsiveReportPeriodMs();
  log("the page is unresponsive: no answer for " + std::to_string(unresponsiveReports * period) + " ms");
  std::weak_ptr<ViewState> weak = weak_from_this();
  protocol().after(period, [weak, generation] {
    if (const auto state = weak.lock()) state->checkProbe(generation);
  });
  raiseProcessFailed(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE,
                     COREWEBVIEW2_PROCESS_FAILED_REASON_UNRESPONSIVE, STILL_ACTIVE);
}

// A new document of the main frame has answered by arriving: the probe starts over for it,
// also after a renderer that ended, whose probe has no answer to wait for.
void ViewState::restartProbe() {
  rendererGone = false;
  probe();
}

}  // namespace devengine
