#pragma once
// Where the page's requests for a new window end.
#include <string_view>

#include "app/trusted_documents.h"

enum class NewWindowAction {
  EngineDefault,  // our own document opens one of our own addresses (a sign-in popup of our servers)
  OpenInBrowser,  // a web address of someone else: the user's default browser, no popup, no opener
  Ignore,         // any other scheme or a malformed address: nothing opens
};

// target: the address asked for; requester: the document that asked, both as the engine
// reports them.
NewWindowAction newWindowAction(const TrustedDocuments& trusted, std::string_view target,
                                std::string_view requester);
