#include "app/new_window_policy.h"

#include "bridge/shell_actions.h"
#include "common/text.h"

NewWindowAction newWindowAction(const TrustedDocuments& trusted, std::string_view target,
                                std::string_view requester, bool userInitiated) {
  // With the engine's popup blocker off, a page's timer could otherwise open browser windows
  // without end.
  if (!userInitiated) return NewWindowAction::Ignore;
  // The browser gets exactly what lumWinOpenExternal would hand it, and nothing else.
  if (!isWebAddress(utf8ToWide(target))) return NewWindowAction::Ignore;
  if (trusted.trusts(target) && trusted.trusts(requester)) return NewWindowAction::OurOwnPopup;
  return NewWindowAction::OpenInBrowser;
}
