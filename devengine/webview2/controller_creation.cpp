/*
 * Builds a view as a chain of protocol answers and hands the host a finished controller.
 * createController checks its arguments and starts the chain: a page target is found or made,
 * attached to, prepared with its scripts and domains, and at last placed over the parent. A
 * ViewState collects the target, session, window and main frame on the way, and later steps rely
 * on what earlier ones stored. The host's handler hears the outcome, either from finish or from
 * fail.
 */
#include "devengine/webview2/controller_creation.h"

#include <string>
#include <utility>
#include <vector>

#include "devengine/protocol/engine_log.h"
#include "devengine/protocol/page_script.h"
#include "devengine/webview2/controller.h"
#include "devengine/webview2/view_state.h"

namespace devengine {

namespace {

using webview::ComPtr;

using ControllerHandler = ComPtr<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>;

// The steps of making a view, one protocol answer after the other.
class ControllerCreation : public std::enable_shared_from_this<ControllerCreation> {
 public:
  // The object must already belong to a shared_ptr when start is called, because the steps use
  // shared_from_this.
  ControllerCreation(std::shared_ptr<ViewState> state, ControllerHandler handler)
      : state_(std::move(state)), handler_(std::move(handler)) {}

  // The browser's first view takes the window the browser opened at its start; every later
  // view gets a new window of its own.
  void start() {
    if (state_->browser->openViews().empty())
      findPage();
    else
      makePage();
  }

 private:
  static constexpr int kPageLookups = 100;  // ten seconds

  void fail(const std::string& step, const std::string& error) {
    log("making the view failed at " + step + ": " + error);
    // The state is closed and its listener gone before the handler runs, so host code called from
    // there meets a view that has ended.
    state_->closed = true;
    // A failure before attach comes here with no listener registered.
    if (state_->listener) state_->protocol().unlisten(state_->listener);
    handler_->Invoke(E_FAIL, nullptr);
  }

  // The app window that the browser opened at its start.
  void findPage() {
    auto self = shared_from_this();
    state_->protocol().send("Target.getTargets", Json::object(), "",
                            [self](const Json& result, const std::string& error) {
                              if (!error.empty()) return self->fail("Target.getTargets", error);
                              const Json& targets = result["targetInfos"];
                              for (std::size_t i = 0; i < targets.size(); ++i) {
                                const Json& target = targets.at(i);
                                // Other kinds of target, and pages that a session already holds,
                                // are passed over: of a worker, an attached page and a free page,
                                // the third is taken.
                                if (target["type"].asUtf8() == "page" && !target["attached"].asBool()) {
                                  self->state_->targetId = target["targetId"].asUtf8();
                                  log("start: the browser's page found");
                                  return self->attach();
                                }
                              }
                              // The first answer without a free page makes the count 1 and waits
                              // 100 ms. The hundredth reaches kPageLookups and fails, after 99
                              // waits: 9.9 seconds plus the time the answers took.
                              if (++self->lookups_ >= kPageLookups)
                                return self->fail("Target.getTargets", "the browser shows no page");
                              self->state_->protocol().after(100, [self] { self->findPage(); });
                            });
  }

  // Needs no repeated lookups as findPage does: the answer itself names the new target.
  void makePage() {
    auto self = shared_from_this();
    state_->protocol().send("Target.createTarget",
                            Json::object().set("url", "about:blank").set("newWindow", Json(true)), "",
                            [self](const Json& result, const std::string& error) {
                              if (!error.empty()) return self->fail("Target.createTarget", error);
                              self->state_->targetId = result["targetId"].asUtf8();
                              self->attach();
                            });
  }

  void attach() {
    auto self = shared_from_this();
    // Weak, because the protocol keeps the callback until unlisten: a strong reference would hold
    // the state alive after its controller let go of it.
    std::weak_ptr<ViewState> weak = state_;
    // Registered before the commands below are sent, so that events they set off find the listener
    // in place.
    state_->listener = state_->protocol().listen(
        [weak](const std::string& method, const Json& params, const std::string& session) {
          if (const auto state = weak.lock()) state->onEvent(method, params, session);
        });
    // Before the page's history is read: the browser starts the page's entry anew when it first
    // holds the browser's pages.
    holdNewPages(state_->browser);
    state_->protocol().send("Target.setDiscoverTargets", Json::object().set("discover", Json(true)), "",
                            nullptr);
    // The session and the window need only the target: both are asked at once, and the page is
    // prepared once both answered.
    auto answers = std::make_shared<int>(0);
    auto failed = std::make_shared<bool>(false);
    const auto answered = [self, answers, failed](const char* step, const std::string& error) {
      if (*failed) return;
      if (!error.empty()) {
        *failed = true;
        return self->fail(step, error);
      }
      if (++*answers == 2) self->preparePage();
    };
    const Json target = Json::object().set("targetId", Json(std::string_view(state_->targetId)));
    // The flag is set on a copy, so the window request below sends the target id alone. A
    // flattened session shares this connection, its messages told apart by their session id.
    state_->protocol().send("Target.attachToTarget", Json(target).set("flatten", Json(true)), "",
                            [self, answered](const Json& result, const std::string& error) {
                              // Stored before the answer is counted: the second answer runs
                              // preparePage at once, and that needs the session id.
                              if (error.empty()) self->state_->sessionId = result["sessionId"].asUtf8();
                              answered("Target.attachToTarget", error);
                            });
    state_->protocol().send(
        "Browser.getWindowForTarget", target, "",
        [self, answered](const Json& result, const std::string& error) {
          if (error.empty())
            self->state_->placement.setWindow(static_cast<long long>(result["windowId"].asNumber()));
          answered("Browser.getWindowForTarget", error);
        });
  }

  // The page script goes first, so that it stands before every script the host adds.
  void preparePage() {
    auto self = shared_from_this();
    const std::string script = pageScript(state_->bindingName, state_->deliverName, state_->closeBindingName);
    std::vector<std::pair<std::string, Json>> steps = state_->pageSteps();
    // Runs the script in the document that is already there, which scripts registered for new
    // documents do not reach.
    steps.emplace_back("Runtime.evaluate", Json::object().set("expression", Json(std::string_view(script))));
    steps.emplace_back("Page.getFrameTree", Json::object());
    // The commands go out in order without waiting for each other, and this counts the answers
    // still due. If pageSteps gives five steps, it starts at 7 with the two added here, and the
    // seventh good answer calls finish.
    auto remaining = std::make_shared<std::size_t>(steps.size());
    auto failed = std::make_shared<bool>(false);
    for (const auto& [method, params] : steps) {
      // The method name is copied into the callback, since the list of steps is gone by the time
      // the answers come.
      state_->command(
          method, params,
          [self, method = method, remaining, failed](const Json& result, const std::string& error) {
            if (*failed) return;
            if (!error.empty()) {
              *failed = true;
              return self->fail(method, error);
            }
            // Recorded before the countdown, so the main frame is known when finish runs.
            // CoreWebView later reads its address as the source and uses its id to find where
            // messages go.
            if (method == "Page.getFrameTree") {
              const Json& frame = result["frameTree"]["frame"];
              self->state_->mainFrameId = frame["id"].asUtf8();
              self->state_->mainFrameUrl = frame["url"].asUtf8();
              self->state_->newWindows->recordFrameTree(result["frameTree"], self->state_->sessionId);
            }
            if (--*remaining == 0) self->finish();
          });
    }
  }

  void finish() {
    // The view starts out filling the parent: a client area of 800 by 600 gives bounds of 0, 0,
    // 800, 600. If the parent is gone by now, the call fails and the bounds stay as they were.
    if (RECT client{}; state_->parent && GetClientRect(state_->parent, &client))
      state_->placement.setBounds(client);
    state_->applyPlacement();
    // Only a view that is ready joins the browser's list, where Close of another view looks to
    // decide whether the browser stays.
    state_->browser->views.push_back(state_);
    // Weak, as the protocol belongs to the browser and a strong reference in its callback would
    // keep its own owner alive. The views are looked up when the connection closes, not now.
    std::weak_ptr<Browser> browser = state_->browser;
    state_->protocol().onClosed([browser] {
      if (const auto owner = browser.lock())
        for (const auto& view : owner->openViews()) view->browserEnded();
    });
    state_->responsiveness->start();
    log("start: the view is ready");
    ComPtr<Controller> controller;
    // The local pointer lets go of the controller when this method returns. A host that wants to
    // keep it must add a reference inside the handler, or the destructor closes the new view.
    controller.attach(new Controller(state_));
    handler_->Invoke(S_OK, controller.get());
  }

  std::shared_ptr<ViewState> state_;
  ControllerHandler handler_;
  int lookups_ = 0;
};

}  // namespace

HRESULT createController(const std::shared_ptr<Browser>& browser, HWND parent,
                         ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) {
  // A failure returned from these checks is the whole answer, and the handler is not called. S_OK
  // says only that the work has begun.
  if (!handler) return E_POINTER;
  if (!IsWindow(parent)) return E_INVALIDARG;
  if (!browser->protocol || !browser->protocol->open()) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
  auto creation = std::make_shared<ControllerCreation>(ViewState::make(browser, parent),
                                                       ControllerHandler::share(handler));
  // The local pointer ends with this call; from then on the waiting callbacks keep the creation
  // alive, each through its own copy of self.
  creation->start();
  return S_OK;
}

}  // namespace devengine
