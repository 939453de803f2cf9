#pragma once
// A page's requests for new windows. Every new page of the browser waits at its start until the
// engine lets it run. The browser announces a request in the session of the frame that asked
// (Page.windowOpen: the address, the window's name, whether a user's gesture started it), then
// creates the new page naming that frame as its opener; the two are paired by that frame. The
// new page waits, having loaded nothing, until the host has decided: then it closes, goes into a
// view the host made, or is left to the browser. (A page that shares its opener's process holds
// the opener's script as well while it waits: a host that defers its decision should be quick.)
#include <windows.h>

#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "devengine/protocol/json.h"
#include "devengine/protocol/protocol.h"
#include "devengine/webview2/event_args.h"

namespace devengine {

struct Browser;
struct ViewState;

// From now on every new page of the browser waits at its start until a view that decides on
// it, or the engine, lets it run.
void holdNewPages(const std::shared_ptr<Browser>& browser);

// The browser's announcement of a new window, in the session of the frame that asked; the new
// page target follows it, naming that frame as its opener.
struct WindowOpen {
  std::string url;
  std::string windowName;
  bool userGesture = false;
  ULONGLONG at = 0;  // when it arrived
};

// The view's page as a request from it needs it.
struct OpenerPage {
  std::weak_ptr<ViewState> view;
  ICoreWebView2* core = nullptr;  // the sender of the host's events
  std::string sessionId;          // the session that reports the page's main frame
  std::string mainFrameId;
};

// One view's new windows: the host's handlers, the frames of the view's page that may ask, and
// their announcements not yet paired with a new page.
class NewWindows : public std::enable_shared_from_this<NewWindows> {
 public:
  // Made with std::make_shared: a frame's report that comes later holds it weakly.
  explicit NewWindows(std::weak_ptr<Browser> browser) : browser_(std::move(browser)) {}

  EventRegistrationToken addHandler(ICoreWebView2NewWindowRequestedEventHandler* handler) {
    return handlers_.add(handler);
  }
  void removeHandler(EventRegistrationToken token) { handlers_.remove(token); }
  void clearHandlers() { handlers_.clear(); }
  bool hasHandlers() const { return !handlers_.empty(); }

  // Whether the session is that of a cross-site frame inside the view's page.
  bool reportsFrames(const std::string& session) const { return frameTargetSessions_.count(session) > 0; }
  // The frames of a document as the session that reports them found them.
  void recordFrameTree(const Json& frameTree, const std::string& session);
  // Events of the page's frames, from the page's session or from a cross-site frame's; a
  // cross-site frame's own session is readied through protocol.
  void onFrameEvent(const std::string& method, const Json& params, const std::string& session,
                    Protocol& protocol);
  // The browser attached a new page that the opener's page asked for: the host's handlers decide.
  void pageAttached(const Json& params, const OpenerPage& opener);
  // The view shows another page: the frames and announcements of the old one go.
  void forgetPage();

 private:
  void windowOpening(const Json& params, const std::string& session);
  std::optional<WindowOpen> takeWindowOpen(const std::string& frameId, const std::string& pageUrl,
                                           const OpenerPage& opener);

  std::weak_ptr<Browser> browser_;
  Handlers<ICoreWebView2NewWindowRequestedEventHandler> handlers_;
  // The page's frames: the session that reports each (the page's own, or that of a cross-site
  // frame's target), their addresses, and the announcements of new windows by session.
  std::map<std::string, std::string> frameSessions_;
  std::set<std::string> frameTargetSessions_;
  std::map<std::string, std::string> frameUrls_;
  std::map<std::string, std::deque<WindowOpen>> windowOpens_;
};

}  // namespace devengine
