#pragma once
// Where the page's requests for a new window end.
#include <string_view>

#include "app/trusted_documents.h"

enum class NewWindowAction {
  OurOwnPopup,    // our own document asks for one of our own addresses (a sign-in popup of our servers)
  OpenInBrowser,  // a web address of someone else: the user's default browser, no popup, no opener
  Ignore,         // no user asked, any other scheme or a malformed address: nothing opens
};

// target: the address asked for; requester: the frame that asked, as the engine reports it (""
// when it cannot say, which makes it a stranger); userInitiated: a user's click or key started the request.
// The engine opens no popup of its own: none would be under the window's rules.
NewWindowAction newWindowAction(const TrustedDocuments& trusted, std::string_view target,
                                std::string_view requester, bool userInitiated);
