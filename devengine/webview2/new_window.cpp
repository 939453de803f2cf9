#include "devengine/webview2/new_window.h"

#include <algorithm>
#include <cctype>
#include <string_view>

#include "devengine/browser/browser.h"
#include "devengine/protocol/engine_log.h"
#include "devengine/webview2/view_state.h"

namespace devengine {

using webview::ComPtr;

namespace {

// An announcement is followed by its page at once; one older than this lost its page.
constexpr ULONGLONG kWindowOpenLifetimeMs = 5000;

// Lets a page waiting at its start run, and leaves it to the browser. The session stays: the
// browser hands this same session to a view that attaches to the page later.
void releasePage(Protocol& protocol, const std::string& session) {
  protocol.send("Runtime.runIfWaitingForDebugger", Json::object(), session, nullptr);
}

// A refused page that would load from the network closes once its first request has failed; one
// that never asks (a blocked address) closes after this.
constexpr DWORD kRefusedPageLimitMs = 10000;

bool loadsFromNetwork(const std::string& url) {
  const auto startsWith = [&](std::string_view scheme) {
    return url.size() >= scheme.size() &&
           std::equal(scheme.begin(), scheme.end(), url.begin(), [](char a, char b) {
             return a == static_cast<char>(std::tolower(static_cast<unsigned char>(b)));
           });
  };
  return startsWith("http://") || startsWith("https://");
}

void closeRefusedPage(const std::shared_ptr<Browser>& browser, const std::string& session) {
  const auto page = browser->refusedPages.find(session);
  if (page == browser->refusedPages.end() || page->second.closing) return;
  if (!browser->protocol || !browser->protocol->open()) return;
  page->second.closing = true;
  browser->protocol->send("Target.closeTarget",
                          Json::object().set("targetId", Json(std::string_view(page->second.targetId))), "",
                          [](const Json&, const std::string& error) {
                            if (!error.empty()) log("closing a new window failed: " + error);
                          });
}

// The browser goes on with a request that is still held when its page's session ends, so a
// refused page's request is failed, and only then is the page closed.
void failRefusedRequest(const std::shared_ptr<Browser>& browser, const Json& params,
                        const std::string& session) {
  std::weak_ptr<Browser> weak = browser;
  browser->protocol->send("Fetch.failRequest",
                          Json::object()
                              .set("requestId", params["requestId"])
                              .set("errorReason", Json(std::string_view("BlockedByClient"))),
                          session, [weak, session](const Json&, const std::string& error) {
                            if (!error.empty()) log("failing a refused window's request failed: " + error);
                            if (const auto owner = weak.lock()) closeRefusedPage(owner, session);
                          });
}

// WebView2 never makes a page the host refused. The browser has made it, and it waits at its
// start; closed there, it would leave an opener that shares its process waiting for good. So it
// runs, cut off: the browser holds each of its requests until it is failed, and the page is
// offline for a request that the hold misses (an opener that shares its process may write into
// its first document before the hold reaches that process).
void refusePage(const std::shared_ptr<Browser>& browser, const std::string& targetId,
                const std::string& session, const std::string& url) {
  Protocol& protocol = *browser->protocol;
  browser->refusedPages[session] = Browser::RefusedPage{targetId};
  protocol.send("Fetch.enable",
                Json::object().set("patterns", Json::array().push(Json::object().set("urlPattern", "*"))),
                session, nullptr);
  protocol.send("Network.enable", Json::object(), session, nullptr);
  protocol.send("Network.emulateNetworkConditions",
                Json::object()
                    .set("offline", Json(true))
                    .set("latency", Json(0.0))
                    .set("downloadThroughput", Json(-1.0))
                    .set("uploadThroughput", Json(-1.0)),
                session, nullptr);
  protocol.send("Runtime.runIfWaitingForDebugger", Json::object(), session, nullptr);
  if (!loadsFromNetwork(url)) {
    closeRefusedPage(browser, session);
    return;
  }
  std::weak_ptr<Browser> weak = browser;
  protocol.after(kRefusedPageLimitMs, [weak, session] {
    if (const auto owner = weak.lock()) closeRefusedPage(owner, session);
  });
}

void settleNewWindow(const std::shared_ptr<Browser>& browser, const std::string& newTargetId,
                     const std::string& newSessionId, const NewWindowArgs& args) {
  const std::string url = utf16ToUtf8(args.facts().uri);
  if (!browser->protocol || !browser->protocol->open()) return;
  if (const std::shared_ptr<ViewState> view = args.newWindow(); view && !view->closed) {
    log("a new window for " + url + " goes into a view of the host");
    view->takePage(newTargetId, newSessionId);
    return;
  }
  if (args.handled()) {
    log("a new window for " + url + " was handled by the host: closed");
    refusePage(browser, newTargetId, newSessionId, url);
    return;
  }
  log("a new window for " + url + " is left to the browser");
  releasePage(*browser->protocol, newSessionId);
}

}  // namespace

// Pages that no view decides on (a view's own new page, the browser's own pages, a popup of a
// page left to the browser) run at once.
void holdNewPages(const std::shared_ptr<Browser>& browser) {
  if (browser->holdsNewPages || !browser->protocol) return;
  browser->holdsNewPages = true;
  std::weak_ptr<Browser> weak = browser;
  browser->protocol->listen(
      [weak](const std::string& method, const Json& params, const std::string& session) {
        const auto browser = weak.lock();
        if (!browser) return;
        if (method == "Fetch.requestPaused") {
          if (browser->refusedPages.count(session)) failRefusedRequest(browser, params, session);
          return;
        }
        if (!session.empty()) return;
        if (method == "Target.detachedFromTarget") browser->refusedPages.erase(params["sessionId"].asUtf8());
        if (method != "Target.attachedToTarget" || params["targetInfo"]["type"].asUtf8() != "page") return;
        const std::string opener = params["targetInfo"]["openerId"].asUtf8();
        for (const auto& view : browser->openViews())
          if (view->decidesNewWindowsOf(opener)) return;
        releasePage(*browser->protocol, params["sessionId"].asUtf8());
      });
  browser->protocol->send("Target.setAutoAttach",
                          Json::object()
                              .set("autoAttach", Json(true))
                              .set("waitForDebuggerOnStart", Json(true))
                              .set("flatten", Json(true))
                              .set("filter", Json::array().push(Json::object().set("type", "page"))),
                          "", [](const Json&, const std::string& error) {
                            if (!error.empty()) log("holding new pages failed: " + error);
                          });
}

void NewWindows::windowOpening(const Json& params, const std::string& session) {
  std::deque<WindowOpen>& announced = windowOpens_[session];
  const ULONGLONG now = GetTickCount64();
  while (!announced.empty() && now - announced.front().at > kWindowOpenLifetimeMs) announced.pop_front();
  announced.push_back(
      WindowOpen{params["url"].asUtf8(), params["windowName"].asUtf8(), params["userGesture"].asBool(), now});
}

// The announcement of the session that reports the frame for the address the new page is for;
// for a page whose address is not known yet, the oldest live one. Under a flood the pages come late and out
// of step with their announcements, and a page paired by order alone could take another request's address and
// gesture. A frame this view does not know announced nothing that may be paired.
std::optional<WindowOpen> NewWindows::takeWindowOpen(const std::string& frameId, const std::string& pageUrl,
                                                     const OpenerPage& opener) {
  std::string session;
  if (!frameId.empty() && frameId == opener.mainFrameId) {
    session = opener.sessionId;
  } else if (const auto frame = frameSessions_.find(frameId); frame != frameSessions_.end()) {
    session = frame->second;
  } else {
    return std::nullopt;
  }
  const auto announced = windowOpens_.find(session);
  if (announced == windowOpens_.end()) return std::nullopt;
  const ULONGLONG now = GetTickCount64();
  std::deque<WindowOpen>& queue = announced->second;
  while (!queue.empty() && now - queue.front().at > kWindowOpenLifetimeMs) queue.pop_front();
  if (queue.empty()) return std::nullopt;
  auto taken = queue.begin();
  if (!pageUrl.empty() && pageUrl != "about:blank") {
    const auto same =
        std::find_if(queue.begin(), queue.end(), [&](const WindowOpen& open) { return open.url == pageUrl; });
    if (same == queue.end()) {
      // Its own announcement is late or lost: the oldest one would give this page another
      // request's address and gesture, so it comes without one and is judged as such.
      log("a new page for " + pageUrl + " matched no announcement of its frame by address");
      return std::nullopt;
    }
    taken = same;
  }
  WindowOpen open = std::move(*taken);
  queue.erase(taken);
  return open;
}

void NewWindows::pageAttached(const Json& params, const OpenerPage& opener) {
  const Json& info = params["targetInfo"];
  const std::string newTargetId = info["targetId"].asUtf8();
  const std::string newSessionId = params["sessionId"].asUtf8();
  const std::string frameId = info["openerFrameId"].asUtf8();
  const std::optional<WindowOpen> announced = takeWindowOpen(frameId, info["url"].asUtf8(), opener);

  NewWindowFacts facts;
  facts.uri = utf8ToUtf16(announced ? announced->url : info["url"].asUtf8());
  if (announced && announced->windowName != "_blank") facts.name = utf8ToUtf16(announced->windowName);
  facts.userInitiated = announced && announced->userGesture;
  if (const auto frame = frameUrls_.find(frameId); frame != frameUrls_.end())
    facts.sourceFrame.attach(new FrameInfo(L"", utf8ToUtf16(frame->second)));
  if (!announced) log("a new window came without an announcement from its frame");

  std::weak_ptr<Browser> weakBrowser = browser_;
  std::weak_ptr<ViewState> weakOpener = opener.view;
  const auto lookup = [weakBrowser, weakOpener](ICoreWebView2* window, std::shared_ptr<ViewState>& view) {
    const auto owner = weakBrowser.lock();
    if (!owner) return E_INVALIDARG;
    for (const auto& candidate : owner->openViews()) {
      if (candidate->core != window) continue;
      if (candidate == weakOpener.lock()) return E_INVALIDARG;
      if (candidate->navigations != 0) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
      view = candidate;
      return S_OK;
    }
    return E_INVALIDARG;
  };
  const auto settle = [weakBrowser, newTargetId, newSessionId](NewWindowArgs& args) {
    if (const auto owner = weakBrowser.lock())
      devengine::settleNewWindow(owner, newTargetId, newSessionId, args);
  };
  ComPtr<NewWindowArgs> args;
  args.attach(new NewWindowArgs(std::move(facts), lookup, settle));
  handlers_.raise(opener.core, args.get());
  args->handlersReturned();
}

void NewWindows::recordFrameTree(const Json& frameTree, const std::string& session) {
  const Json& frame = frameTree["frame"];
  frameSessions_[frame["id"].asUtf8()] = session;
  frameUrls_[frame["id"].asUtf8()] = frame["url"].asUtf8() + frame["urlFragment"].asUtf8();
  const Json& children = frameTree["childFrames"];
  for (std::size_t i = 0; i < children.size(); ++i) recordFrameTree(children.at(i), session);
}

// A cross-site frame reports in a session of its own, and so do the cross-site frames inside it.
void NewWindows::onFrameEvent(const std::string& method, const Json& params, const std::string& session,
                              Protocol& protocol) {
  if (method == "Page.windowOpen") {
    windowOpening(params, session);
  } else if (method == "Page.frameAttached") {
    frameSessions_[params["frameId"].asUtf8()] = session;
  } else if (method == "Page.frameNavigated") {
    const Json& frame = params["frame"];
    frameSessions_[frame["id"].asUtf8()] = session;
    frameUrls_[frame["id"].asUtf8()] = frame["url"].asUtf8() + frame["urlFragment"].asUtf8();
  } else if (method == "Page.navigatedWithinDocument") {
    if (frameUrls_.count(params["frameId"].asUtf8()))
      frameUrls_[params["frameId"].asUtf8()] = params["url"].asUtf8();
  } else if (method == "Page.frameDetached") {
    // A frame swapped into a process of its own is reported by its new session from now on.
    const std::string frameId = params["frameId"].asUtf8();
    const auto frame = frameSessions_.find(frameId);
    if (params["reason"].asUtf8() != "swap" && frame != frameSessions_.end() && frame->second == session) {
      frameSessions_.erase(frame);
      frameUrls_.erase(frameId);
    }
  } else if (method == "Target.attachedToTarget") {
    if (params["targetInfo"]["type"].asUtf8() != "iframe") return;
    const std::string child = params["sessionId"].asUtf8();
    frameTargetSessions_.insert(child);
    frameSessions_[params["targetInfo"]["targetId"].asUtf8()] = child;
    protocol.send("Page.enable", Json::object(), child, nullptr);
    // The frame may have shown its document before its session reports: the tree says which.
    std::weak_ptr<NewWindows> weak = weak_from_this();
    protocol.send("Page.getFrameTree", Json::object(), child,
                  [weak, child](const Json& result, const std::string& error) {
                    const auto windows = weak.lock();
                    if (windows && error.empty() && windows->reportsFrames(child))
                      windows->recordFrameTree(result["frameTree"], child);
                  });
    protocol.send("Target.setAutoAttach", crossSiteFrameReports(), child, nullptr);
    protocol.send("Runtime.runIfWaitingForDebugger", Json::object(), child, nullptr);
  } else if (method == "Target.detachedFromTarget") {
    frameTargetSessions_.erase(params["sessionId"].asUtf8());
    windowOpens_.erase(params["sessionId"].asUtf8());
  }
}

void NewWindows::forgetPage() {
  frameSessions_.clear();
  frameTargetSessions_.clear();
  frameUrls_.clear();
  windowOpens_.clear();
}

}  // namespace devengine
