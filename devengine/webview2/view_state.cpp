#include "devengine/webview2/view_state.h"

#include <objbase.h>

#include <cstdio>

#include "devengine/browser/chromium_launch.h"
#include "devengine/protocol/engine_log.h"
#include "devengine/protocol/failure_reason.h"
#include "devengine/protocol/page_script.h"

namespace devengine {

using webview::ComPtr;

std::string randomName(const char* prefix) {
  GUID guid{};
  CoCreateGuid(&guid);
  char text[64];
  std::snprintf(text, sizeof text, "%s%08lx%04x%04x%02x%02x%02x%02x%02x%02x%02x%02x", prefix,
                static_cast<unsigned long>(guid.Data1), guid.Data2, guid.Data3, guid.Data4[0], guid.Data4[1],
                guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5], guid.Data4[6], guid.Data4[7]);
  return text;
}

Json crossSiteFrameReports() {
  return Json::object()
      .set("autoAttach", Json(true))
      .set("waitForDebuggerOnStart", Json(false))
      .set("flatten", Json(true))
      .set("filter", Json::array().push(Json::object().set("type", "iframe")));
}

std::shared_ptr<ViewState> ViewState::make(std::shared_ptr<Browser> browser, HWND parent) {
  auto view = std::make_shared<ViewState>();
  view->browser = std::move(browser);
  view->parent = parent;
  view->newWindows = std::make_shared<NewWindows>(view->browser);
  std::weak_ptr<ViewState> weak = view;
  view->responsiveness = std::make_shared<ResponsivenessProbe>(ResponsivenessProbe::Page{
      [weak] {
        const auto state = weak.lock();
        return state && !state->closed;
      },
      [weak](const std::string& method, Json params, Protocol::Reply reply, DWORD timeLimitMs) {
        if (const auto state = weak.lock())
          state->protocol().send(method, std::move(params), state->sessionId, std::move(reply), timeLimitMs);
      },
      [weak](DWORD delayMs, std::function<void()> then) {
        if (const auto state = weak.lock()) state->protocol().after(delayMs, std::move(then));
      },
      [weak] {
        if (const auto state = weak.lock())
          state->raiseProcessFailed(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE,
                                    COREWEBVIEW2_PROCESS_FAILED_REASON_UNRESPONSIVE, STILL_ACTIVE);
      }});
  return view;
}

std::vector<std::pair<std::string, Json>> ViewState::pageSteps() const {
  return {
      {"Page.enable", Json::object()},
      {"Runtime.enable", Json::object()},
      {"Runtime.addBinding", Json::object().set("name", Json(std::string_view(bindingName)))},
      {"Runtime.addBinding", Json::object().set("name", Json(std::string_view(closeBindingName)))},
      {"Page.addScriptToEvaluateOnNewDocument",
       Json::object().set("source",
                          Json(std::string_view(pageScript(bindingName, deliverName, closeBindingName))))},
      {"Target.setAutoAttach", crossSiteFrameReports()},
  };
}

void ViewState::command(const std::string& method, Json params, Protocol::Reply reply) {
  if (closed) {
    if (reply) reply(Json(), "the view is closed");
    return;
  }
  protocol().send(method, std::move(params), sessionId, std::move(reply));
}

void ViewState::browserCommand(const std::string& method, Json params, Protocol::Reply reply) {
  if (closed) return;
  protocol().send(method, std::move(params), "", std::move(reply));
}

ViewCommand ViewState::browserCommands() {
  return [this](const std::string& method, Json params, Protocol::Reply reply) {
    browserCommand(method, std::move(params), std::move(reply));
  };
}

void ViewState::applyPlacement() {
  if (!closed) placement.apply(parent, browserCommands());
}

void ViewState::askPermissionHandlers() {
  permissions.askHandlers(mainFrameUrl, core, browserCommands());
}

// The colour is the page's, not this connection's: any other DevTools client that leaves the
// page clears it. Every new document of the page gets it again as it arrives.
void ViewState::applyDefaultBackground() {
  if (!defaultBackground) return;
  const COREWEBVIEW2_COLOR color = *defaultBackground;
  command("Emulation.setDefaultBackgroundColorOverride",
          Json::object().set("color", Json::object()
                                          .set("r", Json(static_cast<int>(color.R)))
                                          .set("g", Json(static_cast<int>(color.G)))
                                          .set("b", Json(static_cast<int>(color.B)))
                                          .set("a", Json(color.A / 255.0))),
          [](const Json&, const std::string& error) {
            if (!error.empty()) log("setting the default background failed: " + error);
          });
}

void ViewState::applyScriptEnabled() {
  command("Emulation.setScriptExecutionDisabled", Json::object().set("value", Json(scriptEnabled == FALSE)));
}

void ViewState::closeDevToolsIfBarred(const Json& targetInfo) {
  if (devToolsEnabled) return;
  if (targetInfo["url"].asUtf8().rfind("devtools://", 0) != 0) return;
  browserCommand("Target.closeTarget", Json::object().set("targetId", targetInfo["targetId"]));
}

void ViewState::receiveBindingCall(const Json& params) {
  const std::string name = params["name"].asUtf8();
  if (name != bindingName && name != closeBindingName) return;
  const auto context = contexts.find(static_cast<long long>(params["executionContextId"].asNumber()));
  // Messages of frames inside the page and of other worlds do not reach the host here.
  if (context == contexts.end() || !context->second.isDefault || context->second.frameId != mainFrameId)
    return;
  if (name == closeBindingName) return pageAsksToClose();
  if (!webMessageEnabled || !core) {
    pageMessages.clear();
    return;
  }
  std::optional<PageMessage> message = pageMessages.take(params["payload"].asString(), context->first);
  if (!message) return;
  ComPtr<MessageArgs> args;
  args.attach(new MessageArgs(utf8ToUtf16(mainFrameUrl), message->isString, std::move(message->text)));
  ComPtr<ICoreWebView2> sender = ComPtr<ICoreWebView2>::share(core);
  for (const auto& handler : messageHandlers.snapshot()) handler->Invoke(sender.get(), args.get());
}

void ViewState::raiseProcessFailed(COREWEBVIEW2_PROCESS_FAILED_KIND kind,
                                   COREWEBVIEW2_PROCESS_FAILED_REASON reason, int exitCode) {
  ComPtr<ProcessFailedArgs> args;
  args.attach(new ProcessFailedArgs(kind, reason, exitCode));
  failureHandlers.raise(core, args.get());
}

// The page's renderer ended; the page stays, and a reload or navigation starts a new renderer.
void ViewState::rendererEnded(const std::string& status, int exitCode) {
  if (closed) return;
  contexts.clear();
  responsiveness->rendererEnded();
  log("the page's renderer ended: " + (status.empty() ? std::string("unknown status") : status) + ", code " +
      std::to_string(exitCode));
  raiseProcessFailed(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED, rendererFailureReason(status),
                     exitCode);
}

// Its watcher records the browser's exit status a moment later; the report waits for it, up to
// two seconds.
void ViewState::browserEnded() {
  if (closed) return;
  closed = true;
  log("the browser process ended");
  awaitBrowserStatus(20);
}

void ViewState::awaitBrowserStatus(int checksLeft) {
  const std::optional<int> status = browserExitStatus(browser->profileFolder);
  if (!status && checksLeft > 0) {
    std::weak_ptr<ViewState> weak = weak_from_this();
    protocol().after(100, [weak, checksLeft] {
      if (const auto state = weak.lock()) state->awaitBrowserStatus(checksLeft - 1);
    });
    return;
  }
  log("the browser's exit status: " + (status ? std::to_string(*status) : std::string("unknown")));
  if (failureHandlers.empty()) return;
  raiseProcessFailed(COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED, browserFailureReason(status),
                     status.value_or(-1));
}

// The browser window went away without the host asking: the host's window closes with it,
// as one window would.
void ViewState::lost(const std::string& why) {
  if (closed) return;
  if (hostClosingPage) {
    log("the page let its window go: " + why);
    closed = true;
    return raiseWindowCloseRequested();
  }
  log("the browser window is gone: " + why);
  closed = true;
  if (parent && IsWindow(parent)) PostMessageW(GetAncestor(parent, GA_ROOT), WM_CLOSE, 0, 0);
}

void ViewState::onEvent(const std::string& method, const Json& params, const std::string& session) {
  if (session.empty()) {
    if (method == "Target.targetCreated") {
      closeDevToolsIfBarred(params["targetInfo"]);
    } else if (method == "Target.attachedToTarget") {
      newPageAttached(params);
    } else if (method == "Target.targetDestroyed" && params["targetId"].asUtf8() == targetId)
      lost("target destroyed");
    else if (method == "Target.detachedFromTarget" && params["sessionId"].asUtf8() == sessionId)
      lost("detached");
    else if (method == "Target.targetCrashed" && params["targetId"].asUtf8() == targetId)
      rendererEnded(params["status"].asUtf8(), static_cast<int>(params["errorCode"].asNumber()));
    else if (method == kAcceleratorKeyEvent)
      acceleratorKey(params);
    return;
  }
  if (session != sessionId) {
    if (newWindows->reportsFrames(session)) newWindows->onFrameEvent(method, params, session, protocol());
    return;
  }
  newWindows->onFrameEvent(method, params, session, protocol());
  raiseDevToolsEvent(method, params);
  if (method == "Runtime.bindingCalled") {
    receiveBindingCall(params);
  } else if (method == "Runtime.executionContextCreated") {
    const Json& context = params["context"];
    contexts[static_cast<long long>(context["id"].asNumber())] =
        ExecutionContext{context["auxData"]["frameId"].asUtf8(), context["auxData"]["isDefault"].asBool()};
  } else if (method == "Runtime.executionContextDestroyed") {
    contexts.erase(static_cast<long long>(params["executionContextId"].asNumber()));
  } else if (method == "Runtime.executionContextsCleared") {
    contexts.clear();
  } else if (method == "Page.frameNavigated") {
    const Json& frame = params["frame"];
    if (!frame["parentId"].isNull()) return;
    mainFrameId = frame["id"].asUtf8();
    mainFrameUrl = frame["url"].asUtf8() + frame["urlFragment"].asUtf8();
    pageMessages.clear();
    log("document shown: " + mainFrameUrl);
    applyDefaultBackground();
    raiseContentLoading(frame);
    askPermissionHandlers();
    responsiveness->documentArrived();
  } else if (method == "Page.navigatedWithinDocument") {
    if (params["frameId"].asUtf8() == mainFrameId) mainFrameUrl = params["url"].asUtf8();
  }
}

bool ViewState::decidesNewWindowsOf(const std::string& openerId) const {
  return !closed && core && !openerId.empty() && targetId == openerId && newWindows->hasHandlers();
}

void ViewState::newPageAttached(const Json& params) {
  const Json& info = params["targetInfo"];
  if (info["type"].asUtf8() != "page" || !decidesNewWindowsOf(info["openerId"].asUtf8())) return;
  newWindows->pageAttached(params, OpenerPage{weak_from_this(), core, sessionId, mainFrameId});
}

// The new page of a request for a new window, waiting in its session, takes the place of the
// view's own empty page, which closes.
void ViewState::takePage(const std::string& newTargetId, const std::string& newSessionId) {
  const std::string oldTargetId = targetId;
  const std::string oldSessionId = sessionId;
  // The old page's end is no loss of the view: it has its new page by then.
  targetId = newTargetId;
  sessionId = newSessionId;
  mainFrameId = newTargetId;
  mainFrameUrl = "about:blank";
  contexts.clear();
  newWindows->forgetPage();
  permissions.forgetDecisions();
  placement.forgetWindow();
  browserCommand("Target.detachFromTarget",
                 Json::object().set("sessionId", Json(std::string_view(oldSessionId))));
  browserCommand("Target.closeTarget", Json::object().set("targetId", Json(std::string_view(oldTargetId))));

  std::weak_ptr<ViewState> weak = weak_from_this();
  browserCommand("Browser.getWindowForTarget",
                 Json::object().set("targetId", Json(std::string_view(newTargetId))),
                 [weak, newTargetId](const Json& result, const std::string& error) {
                   const auto state = weak.lock();
                   if (!state || state->targetId != newTargetId) return;
                   if (!error.empty()) return log("the new window's browser window is unknown: " + error);
                   state->placement.setWindow(static_cast<long long>(result["windowId"].asNumber()));
                   state->applyPlacement();
                 });
  for (const auto& [method, params] : pageSteps())
    command(method, params, [method = method](const Json&, const std::string& error) {
      if (!error.empty()) log("readying the new window failed at " + method + ": " + error);
    });
  for (const DocumentScript& script : documentScripts) {
    command("Page.addScriptToEvaluateOnNewDocument",
            Json::object().set("source", Json(script.source.c_str())),
            [weak, hostId = script.hostId](const Json& result, const std::string& error) {
              const auto state = weak.lock();
              if (!state || !error.empty()) return;
              for (DocumentScript& added : state->documentScripts)
                if (added.hostId == hostId) added.browserId = result["identifier"].asUtf8();
            });
  }
  applyScriptEnabled();
  applyDefaultBackground();
  command("Runtime.runIfWaitingForDebugger", Json::object());
}

}  // namespace devengine
