#pragma once
// Which documents in the window may use the native functions and the granted permissions: the
// local application, the cloud mirrors, the server the user chose on the start page, and the
// start page itself. Everything else, reached by a link or a redirect, is a stranger.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/web_origin.h"

// The address of a document that the program loaded from text (the start page).
inline constexpr std::string_view kTextDocumentAddress = "about:blank";

class TrustedDocuments {
 public:
  // serverPort 0: no local application. startPageShown: the window shows the start page, the
  // only document loaded from text that is ours.
  TrustedDocuments(std::uint16_t serverPort, const std::array<std::string_view, 4>& mirrorOrigins,
                   bool startPageShown);

  // The server the user chose on the start page; an empty or unusable address clears it.
  void setChosenServer(std::string_view address);

  // documentAddress is the engine's own report of the document (its source address).
  bool trusts(std::string_view documentAddress) const;
  bool isStartPage(std::string_view documentAddress) const;

 private:
  std::optional<WebOrigin> localApplication_;
  std::array<std::optional<WebOrigin>, 4> mirrors_;
  std::optional<WebOrigin> chosenServer_;
  bool startPageShown_;
};
