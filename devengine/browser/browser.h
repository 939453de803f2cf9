#pragma once
// One running browser: its protocol connection, the lease that keeps it running, and its
// profile folder. Shared by the environment
// and the views made from it; the last owner ends the browser.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/unique_handle.h"
#include "devengine/browser/key_channel.h"
#include "devengine/protocol/protocol.h"

namespace devengine {

struct ViewState;

struct Browser {
  std::shared_ptr<Protocol> protocol;
  UniqueFileHandle lease;  // closing it ends the browser
  // The keys the watcher takes before the page sees them; after the protocol, so that it stops
  // delivering first.
  std::unique_ptr<KeyChannel> keys;
  std::wstring profileFolder;
  std::string version;  // e.g. "156.0.8078.149"
  bool ended = false;
  // Every view made from this browser, in the order they were made.
  std::vector<std::weak_ptr<ViewState>> views;
  // Set once the browser holds every new page at its start until the engine lets it run.
  bool holdsNewPages = false;
  // The new pages a host refused, by their session, until the browser has let them go.
  struct RefusedPage {
    std::string targetId;
    bool closing = false;
  };
  std::map<std::string, RefusedPage> refusedPages;

  // The views that are still open.
  std::vector<std::shared_ptr<ViewState>> openViews() const;

  Browser() = default;
  Browser(const Browser&) = delete;
  Browser& operator=(const Browser&) = delete;
  ~Browser();
  // Closes the browser's windows and ends it; waits for the connection to end.
  void end();
};

}  // namespace devengine
