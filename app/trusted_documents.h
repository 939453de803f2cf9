#pragma once
// Which documents in the window may use the native functions and the granted permissions: the
// local application or the start page on the program's own server, the cloud mirrors, and the
// server the user chose on the start page. Everything else, reached by a link or a redirect, is a
// stranger.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/web_origin.h"

class TrustedDocuments {
 public:
  // serverPort: the program's own server (0: none runs). startPageServed: that server serves the
  // start page, not the local application; either is trusted by the server's origin.
  TrustedDocuments(std::uint16_t serverPort, const std::array<std::string_view, 4>& mirrorOrigins,
                   bool startPageServed);

  // The server the user chose on the start page; an empty or unusable address clears it.
  void setChosenServer(std::string_view address);

  // documentAddress is the engine's own report of the document (its source address). A document
  // without an http or https origin (about:blank, data:, a file) is never trusted: anyone can
  // make one.
  bool trusts(std::string_view documentAddress) const;
  // The start page at its own address on the program's server ("/" or "/index.html").
  bool isStartPage(std::string_view documentAddress) const;

 private:
  std::optional<WebOrigin> localServer_;
  std::array<std::optional<WebOrigin>, 4> mirrors_;
  std::optional<WebOrigin> chosenServer_;
  bool startPageServed_;
};
