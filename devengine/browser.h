#pragma once
// One running browser: its protocol connection, the lease that keeps it running, and its
// profile folder. Shared by the environment
// and the views made from it; the last owner ends the browser.
#include <memory>
#include <string>

#include "common/unique_handle.h"
#include "devengine/protocol.h"

namespace devengine {

struct Browser {
  std::shared_ptr<Protocol> protocol;
  UniqueFileHandle lease;  // closing it ends the browser
  std::wstring profileFolder;
  std::string version;  // e.g. "156.0.8078.149"
  bool ended = false;

  Browser() = default;
  Browser(const Browser&) = delete;
  Browser& operator=(const Browser&) = delete;
  ~Browser();
  // Closes the browser's windows and ends it; waits for the connection to end.
  void end();
};

}  // namespace devengine
