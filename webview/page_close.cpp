/*
 * Decides how a close proceeds without carrying anything out: each method takes one report, moves
 * step_ and returns the action for the caller to perform. A close goes from Idle to Asking,
 * perhaps on to QuestionShown, and ends in Idle. A report that does not fit the current step gives
 * None. The two readers at the end pick the dialog reports apart as text.
 */
#include "webview/page_close.h"

#include <cwctype>

namespace webview {

CloseAction PageClose::requested() {
  if (step_ != Step::Idle) return CloseAction::None;
  step_ = Step::Asking;
  return CloseAction::AskPage;
}

CloseAction PageClose::questionShown() {
  if (step_ != Step::Asking) return CloseAction::None;
  step_ = Step::QuestionShown;
  return CloseAction::StopTimer;
}

CloseAction PageClose::questionAnswered(bool leave) {
  if (step_ != Step::QuestionShown) return CloseAction::None;
  if (!leave) {
    step_ = Step::Idle;
    return CloseAction::StopTimer;
  }
  // The page goes now; should the engine not say so, the time limit closes the window.
  step_ = Step::Asking;
  return CloseAction::StartTimer;
}

CloseAction PageClose::pageLetGo() {
  if (step_ == Step::Idle) return CloseAction::None;
  // Idle again before the window closes, so a time limit that still fires afterwards gives None.
  step_ = Step::Idle;
  return CloseAction::CloseWindow;
}

CloseAction PageClose::timeUp() {
  // A time limit that fires after the question went up finds QuestionShown and is ignored.
  if (step_ != Step::Asking) return CloseAction::None;
  step_ = Step::Idle;
  return CloseAction::CloseWindow;
}

namespace {

// The value text after "name": in a flat JSON object, without the blanks before it.
std::wstring valueAfter(const std::wstring& json, const std::wstring& name) {
  const std::size_t at = json.find(L"\"" + name + L"\"");
  if (at == std::wstring::npos) return {};
  // Skips the name and its two quotes. In {"type": "beforeunload"} the name is found at 1, so this
  // is 1 + 4 + 2 = 7, the colon; the value starts at 9, and its 14 characters fit in the 16
  // returned.
  std::size_t position = at + name.size() + 2;
  while (position < json.size() && (std::iswspace(json[position]) || json[position] == L':')) ++position;
  return json.substr(position, 16);
}

}  // namespace

bool isLeavingQuestion(const std::wstring& dialogOpeningJson) {
  return valueAfter(dialogOpeningJson, L"type").starts_with(L"\"beforeunload\"");
}

std::optional<bool> dialogChoice(const std::wstring& dialogClosedJson) {
  const std::wstring value = valueAfter(dialogClosedJson, L"result");
  if (value.starts_with(L"true")) return true;
  if (value.starts_with(L"false")) return false;
  return std::nullopt;
}

}  // namespace webview
