#pragma once
// Our own page for a page whose renderer failed twice in a row: the reason, and a button that
// loads the application again.
#include <optional>
#include <string>

#include "webview/webview2.h"

// What the window shows as its application: an address, or (when address is empty) a page
// loaded from text.
struct ApplicationDocument {
  std::string address;
  std::string html;
};

// The reason in Russian, for the user.
std::string processFailureReason(COREWEBVIEW2_PROCESS_FAILED_KIND kind,
                                 std::optional<COREWEBVIEW2_PROCESS_FAILED_REASON> reason);

// A page from text, dark like the start page. Its button navigates to the address, or writes
// the page text into its own document, which keeps the document's origin and init scripts.
std::string processFailurePage(COREWEBVIEW2_PROCESS_FAILED_KIND kind,
                               std::optional<COREWEBVIEW2_PROCESS_FAILED_REASON> reason,
                               const ApplicationDocument& application);
