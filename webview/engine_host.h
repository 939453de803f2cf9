#pragma once
// The life of the window's engine: its creation (with one retry), its release, and its restart
// in the same window with every permission handler and document script registered again in
// the order they were first registered. Bound names live on as document scripts.
#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "webview/com_ptr.h"
#include "webview/engine.h"
#include "webview/event_registrations.h"
#include "webview/result.h"
#include "webview/webview2.h"

namespace webview {

// How long a restart waits for the old browser process to exit.
inline constexpr unsigned kBrowserExitWaitMilliseconds = 2000;
// The pause before the one retry of a creation that failed in a way that may pass: time for
// what failed (a profile still locked, a browser still shutting down) to pass.
inline constexpr unsigned kRetryDelayMilliseconds = 500;

struct EngineHooks {
  // The window the engine goes into; nullptr once it was destroyed.
  std::function<HWND()> window;
  // Readies each new engine before anything is registered on it: settings, the host's own event
  // handlers, its place in the window. May throw Exception.
  std::function<void(ICoreWebView2Controller*, ICoreWebView2*)> configure;
  // The engine is about to be let go (released, replaced by a restart, or never finished): the
  // owner takes its handlers off it and drops what it deferred for it. May be empty.
  std::function<void()> releasing;
};

class EngineHost {
 public:
  EngineHost(EnvironmentFactory factory, EngineHooks hooks);
  ~EngineHost();
  EngineHost(const EngineHost&) = delete;
  EngineHost& operator=(const EngineHost&) = delete;

  // Asks for the engine's environment and returns at once: a browser takes a while to start,
  // and the owner readies its window meanwhile. create() takes the answer. Without a runtime it
  // does nothing, and create() says so.
  void startEnvironment();
  // Creates and configures the engine, pumping messages while it waits. A failure that may
  // pass is tried once more from a fresh environment. Throws Exception("WebView2 is
  // unavailable") without a runtime and Exception for every other failure.
  void create();
  // Releases the engine and creates a new one on the same profile, then registers everything
  // again. The old environment is kept until its browser process has exited (bounded by
  // kBrowserExitWaitMilliseconds), since a new browser started on a profile that the old one
  // still holds fails or joins the dying one. Pumps messages while it waits. An error when a
  // restart is under way already (one asked for while this one pumps), the window is gone or
  // the engine could not be created; the engine is then released.
  Result<void> restart();
  void release();

  // Both are kept and registered again on every new engine. A document script applies to every
  // document that the host navigates to after this returns: the engine may still be registering
  // it, and navigate, setHtml, reload and addEverythingOf wait until it has (pumping messages),
  // so that registrations made one after the other cost one wait. An engine's late refusal of
  // a script is not reported.
  Result<void> addDocumentScript(const std::string& script);
  Result<void> addPermissionHandler(ICoreWebView2PermissionRequestedEventHandler* handler);

  // Runs in the document shown now. completed, when given, runs from the message loop once the
  // engine has run the script or given up on it.
  Result<void> executeScript(const std::string& script, std::function<void(HRESULT)> completed = {});
  Result<void> navigate(const std::string& url);
  Result<void> setHtml(const std::string& html);
  Result<void> reload();
  // Posts a message to the document shown now; nothing without an engine.
  void postToPage(const std::wstring& message);
  // The engine's address of the document shown; "" when it cannot say.
  std::string shownDocument() const;
  // Whether this engine was asked to show a document since it was made: navigate, setHtml, or a
  // page handed to it (noteNavigated).
  bool hasNavigated() const { return navigated_; }
  void noteNavigated() { navigated_ = true; }

  // Registers, on this engine, every permission handler and document script that other has, in
  // the same order; they are kept as this engine's own.
  Result<void> addEverythingOf(const EngineHost& other);

  ICoreWebView2Environment* environment() const { return environment_.get(); }
  ICoreWebView2Controller* controller() const { return controller_.get(); }
  ICoreWebView2* core() const { return core_.get(); }
  // The profile folder handed to the engine; "" when the engine chose its own.
  const std::wstring& userDataFolder() const { return userDataFolder_; }

 private:
  // Either a permission handler or a document script, in the order the owner added them: what
  // every new engine gets.
  struct Registration {
    ComPtr<ICoreWebView2PermissionRequestedEventHandler> permissionHandler;
    std::string documentScript;
  };

  // The current engine's registrations of document scripts that it has not answered yet.
  struct ScriptRegistrations {
    int unanswered = 0;
  };

  // An environment asked for and not yet taken by a creation.
  struct EnvironmentRequest {
    std::pair<bool, HRESULT> outcome{false, E_PENDING};
    ComPtr<ICoreWebView2Environment> environment;
  };

  HRESULT tryToCreate();
  void watchBrowserProcess();
  void releaseAndWaitForBrowserExit();
  void waitForCreation(const std::pair<bool, HRESULT>& outcome);
  Result<void> registerPermissionHandler(ICoreWebView2PermissionRequestedEventHandler* handler);
  Result<void> registerDocumentScript(const std::string& script);
  // Pumps messages until the engine has answered every registration of a document script.
  Result<void> awaitDocumentScripts();

  EnvironmentFactory factory_;
  EngineHooks hooks_;
  ComPtr<ICoreWebView2Environment> environment_;
  ComPtr<ICoreWebView2Controller> controller_;
  ComPtr<ICoreWebView2> core_;
  std::wstring userDataFolder_;
  bool navigated_ = false;
  std::shared_ptr<EnvironmentRequest> environmentRequest_;
  std::vector<Registration> registrations_;
  std::shared_ptr<ScriptRegistrations> scriptRegistrations_ = std::make_shared<ScriptRegistrations>();
  // The owner's permission handlers on the current engine.
  EventRegistrations permissionHandlers_;
  // Our handler on the current environment's BrowserProcessExited.
  EventRegistrations browserExitWatch_;
  // Set once the browser process of the current environment has exited; empty when the runtime
  // cannot tell (older than Environment5).
  std::shared_ptr<bool> browserExited_;
  bool restarting_ = false;
};

}  // namespace webview
