#pragma once
// How a close of the window goes. The page is asked first: the engine runs its beforeunload
// and, when the page asks, shows its own question ("Leave site?"). The window closes once the
// page lets go, or when it gives no sign within the time limit (a stuck page never holds the
// window); a question on screen is a sign, and its answer decides: "stay" keeps everything.
#include <optional>
#include <string>

namespace webview {

// How long a page has to let go or to put its question on screen.
inline constexpr unsigned kPageCloseAnswerMilliseconds = 3000;

enum class CloseAction {
  None,
  AskPage,      // ask the page, and start the time limit
  StartTimer,   // the time limit again
  StopTimer,    // no time limit: the user answers the page's question
  CloseWindow,  // close without asking any more
};

class PageClose {
 public:
  bool inProgress() const { return step_ != Step::Idle; }
  CloseAction requested();
  // The page put its question about leaving on screen.
  CloseAction questionShown();
  CloseAction questionAnswered(bool leave);
  // The page let go (the engine's WindowCloseRequested), or could not be asked.
  CloseAction pageLetGo();
  CloseAction timeUp();

 private:
  enum class Step { Idle, Asking, QuestionShown };
  Step step_ = Step::Idle;
};

// Readers of the engine's reports of its JavaScript dialogs (DevTools Page events, JSON text).
bool isLeavingQuestion(const std::wstring& dialogOpeningJson);
// The choice on a closed dialog: true to leave, false to stay; nothing when the text says neither.
std::optional<bool> dialogChoice(const std::wstring& dialogClosedJson);

}  // namespace webview
