#include "devengine/webview2/responsiveness.h"

#include <cstdlib>

#include "devengine/protocol/engine_log.h"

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

void ResponsivenessProbe::start() {
  if (!page_.open() || rendererGone_) return;
  const unsigned long long generation = ++generation_;
  answered_ = false;
  unresponsiveReports_ = 0;
  std::weak_ptr<ResponsivenessProbe> weak = weak_from_this();
  page_.send(
      "Runtime.evaluate", Json::object().set("expression", "0").set("silent", Json(true)),
      [weak, generation](const Json&, const std::string&) {
        if (const auto probe = weak.lock()) probe->answered(generation);
      },
      kProbeTimeLimitMs);
  const DWORD period = unresponsiveReportPeriodMs();
  page_.after(period, [weak, generation] {
    if (const auto probe = weak.lock()) probe->check(generation);
  });
}

// Any answer counts, an error too: the renderer's main thread gave it.
void ResponsivenessProbe::answered(unsigned long long generation) {
  if (generation != generation_ || answered_) return;
  answered_ = true;
  if (unresponsiveReports_ > 0)
    log("the page answers again after " + std::to_string(unresponsiveReports_) + " unresponsive reports");
  std::weak_ptr<ResponsivenessProbe> weak = weak_from_this();
  page_.after(kProbePauseMs, [weak, generation] {
    if (const auto probe = weak.lock())
      if (probe->generation_ == generation) probe->start();
  });
}

void ResponsivenessProbe::check(unsigned long long generation) {
  if (!page_.open() || generation != generation_ || answered_) return;
  ++unresponsiveReports_;
  const DWORD period = unresponsiveReportPeriodMs();
  log("the page is unresponsive: no answer for " + std::to_string(unresponsiveReports_ * period) + " ms");
  std::weak_ptr<ResponsivenessProbe> weak = weak_from_this();
  page_.after(period, [weak, generation] {
    if (const auto probe = weak.lock()) probe->check(generation);
  });
  page_.reportUnresponsive();
}

void ResponsivenessProbe::documentArrived() {
  rendererGone_ = false;
  start();
}

void ResponsivenessProbe::rendererEnded() {
  rendererGone_ = true;
  ++generation_;
}

}  // namespace devengine
