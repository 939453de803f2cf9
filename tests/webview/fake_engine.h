#pragma once
// An in-process stand-in for the WebView2 runtime, so that tests run the real window and engine
// host of the webview layer without an installed engine.
//
//   fake::Engine engine;  // on the test's (user-interface) thread
//   webview::Window window(webview::DevTools::Off, nullptr, engine.factory());
//
// Like the runtime, the fake answers its asynchronous operations (environment, controller,
// script registration, script execution) later, from the thread's message loop: a completion
// handler runs only while the host pumps messages. The Engine must outlive every Window built
// on it, and it is used from one thread.
//
// What a test can read:
//   log()                    every method the host called on the core, controller and
//                            environment, in call order, as "Method argument" texts
//                            (e.g. "Navigate http://x/", "NavigateToString <p>hi",
//                            "AddScriptToExecuteOnDocumentCreated <script>",
//                            "add_PermissionRequested", "ExecuteScript <script>", "Close").
//   documentScripts()        scripts whose registration the fake has completed, in order.
//   permissionHandlers()     the handlers registered with add_PermissionRequested that the fake
//                            still holds; a test may Invoke them with a fake::PermissionRequest.
//   userDataFolder(), parentWindow(), bounds(), visible(), setting("AreDevToolsEnabled"), closed()
//   backgroundColor()        what the host set as the engine's default background, as ARGB.
//   references()             the references the host holds on each fake object, by interface
//                            name; all zero once the host has released everything.
//   heldHandlers()           the host's handler objects that the fake still holds (event
//                            handlers and completions not yet run); Close() drops them all.
//   registeredHandlers(event)  the handlers registered on that event ("WebMessageReceived",
//                            "BrowserProcessExited", ...) that the host has not taken off again
//                            with its token and the engine has not dropped; -1 for an event
//                            the fake does not know. Taking a handler off is logged as
//                            "remove_<event>".
//
// What a test can do as the page:
//   callBinding(name, json)  raises WebMessageReceived with exactly the message that the page's
//                            bridge script posts for a call of name with that argument array
//                            (JSON.stringify text); returns the call id. The event's sender
//                            (get_Source) is the document shown, or the sender address given.
//   reply(id)                the result text that the host sent back for that call, if any.
//   rejection(id)            the reason the host gave when it refused the call, if it did.
//   callBinding(name, json, sender, view)  the same call from the page in that view's window
//                            only (the main window's or a popup's); postedTo(view) what the host
//                            posted to that view's page.
//   waitForReply(id, ms)     pumps messages until the reply or a refusal arrives or the time
//                            runs out.
//   waitFor(done, ms)        pumps messages until done() holds; false when the time ran out.
//   insideWebMessageEvent()  true while the fake is inside the WebMessageReceived event.
//
// Failures: failEnvironment / failController make creation fail with an HRESULT, either at
// once (the call returns it) or later (the completion handler receives it with a null object),
// on every attempt or on the next one only. HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) is what a
// missing runtime gives.
//   raiseProcessFailed(kind, reason)  raises ProcessFailed on the host's handlers, with event
//                            arguments that answer the reason as well. For the browser process
//                            the engine is gone afterwards, as with the runtime: it is closed
//                            and drops every handler; the next environment the host creates
//                            is a new engine (no scripts, settings or handlers, about:blank).
//                            The environment's BrowserProcessExited follows after
//                            setBrowserProcessExitDelay(ms) (at once by default; INFINITE: never),
//                            logged as "BrowserProcessExited".
//   setPageBusy(true)        the page's main thread is busy: ExecuteScript completes only once
//                            setPageBusy(false) frees it.
//   requestNewWindow(uri, userInitiated, frame)  raises NewWindowRequested from the frame at that
//                            address; without one, as a runtime that cannot name the frame;
//                            without Handled the engine opens a popup, logged as "OpenPopup uri".
//                            A deferral (GetDeferral) holds the decision until its Complete;
//                            a view set with put_NewWindow then takes the page ("OpenInView uri").
//                            A controller for a window of its own is the one view again; one for
//                            an owned window (a popup of the program's own) has a core of its
//                            own, sharing everything else, so that the calls of its page and
//                            what the host posts to it can be told apart (see below).
//   raiseWindowCloseRequested()  raises WindowCloseRequested, as the page's allowed window.close().
//   pressKey(kind, key)          raises AcceleratorKeyPressed; gives the host's Handled.
//   raiseContentLoading()        raises ContentLoading, as a new top-level document arrives.
//                            The fake runs no DevTools methods: the host's Page.close is refused.
#include <windows.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "webview/engine.h"
#include "webview/webview2.h"

namespace fake {

struct Call {
  std::string method;
  std::string argument;  // UTF-8; empty for calls without a text argument
};

enum class Delivery { Synchronous, Asynchronous };
enum class Times { Once, Always };

// When the event returned.
struct NewWindowOutcome {
  bool handled = false;
  int handledWrites = 0;
  bool deferred = false;  // a deferral is still open: the log tells the end ("OpenInView uri")
};

class Engine {
 public:
  Engine();
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  webview::EnvironmentFactory factory();

  void failEnvironment(HRESULT result, Delivery delivery, Times times = Times::Always);
  void failController(HRESULT result, Delivery delivery, Times times = Times::Always);
  void raiseProcessFailed(
      COREWEBVIEW2_PROCESS_FAILED_KIND kind,
      COREWEBVIEW2_PROCESS_FAILED_REASON reason = COREWEBVIEW2_PROCESS_FAILED_REASON_UNEXPECTED);

  void setBrowserProcessExitDelay(DWORD milliseconds);
  void setPageBusy(bool busy);
  NewWindowOutcome requestNewWindow(const std::wstring& uri, bool userInitiated = true,
                                    std::optional<std::wstring> frame = std::nullopt);
  void raiseWindowCloseRequested();
  // Raises AcceleratorKeyPressed, as the engine does before the page gets the key; whether the
  // host handled it.
  bool pressKey(COREWEBVIEW2_KEY_EVENT_KIND kind, UINT virtualKey);
  // A new top-level document arrived.
  void raiseContentLoading();

  std::vector<std::string> log() const;
  std::vector<std::string> documentScripts() const;
  std::vector<ICoreWebView2PermissionRequestedEventHandler*> permissionHandlers() const;
  std::wstring userDataFolder() const;
  HWND parentWindow() const;
  RECT bounds() const;
  bool visible() const;
  std::optional<BOOL> setting(const std::string& name) const;
  bool closed() const;
  std::optional<UINT32> backgroundColor() const;
  std::map<std::string, long> references() const;
  int heldHandlers() const;
  int registeredHandlers(const std::string& event) const;

  int callBinding(const std::string& name, const std::string& argumentsJson);
  int callBinding(const std::string& name, const std::string& argumentsJson,
                  const std::string& senderAddress);
  // The same call in two steps, so that a bench can time the host's side alone: the message is
  // made first, and delivering it raises the event.
  struct PreparedCall {
    int id = 0;
    std::shared_ptr<const std::wstring> message;
    std::wstring sender;
  };
  PreparedCall prepareCall(const std::string& name, const std::string& argumentsJson);
  PreparedCall prepareCall(const std::string& name, const std::string& argumentsJson,
                           const std::string& senderAddress);
  void deliver(const PreparedCall& call, HWND view = nullptr);
  // The same, from the page of one view only (the window the host made it in).
  int callBinding(const std::string& name, const std::string& argumentsJson, const std::string& senderAddress,
                  HWND view);
  // What the host posted to the page of one view, in order.
  std::vector<std::string> postedTo(HWND view) const;
  std::optional<std::string> reply(int callId) const;
  std::optional<std::string> rejection(int callId) const;
  std::optional<std::string> waitForReply(int callId, DWORD timeoutMilliseconds = 5000);
  bool waitFor(const std::function<bool()>& done, DWORD timeoutMilliseconds = 5000);
  bool insideWebMessageEvent() const;

  struct State;

 private:
  std::unique_ptr<State> state_;
};

// Event arguments of one permission request, for Invoking permission handlers directly.
class PermissionRequest final : public ICoreWebView2PermissionRequestedEventArgs {
 public:
  // kindResult is what get_PermissionKind returns; on failure it leaves the kind untouched.
  explicit PermissionRequest(COREWEBVIEW2_PERMISSION_KIND kind, HRESULT kindResult = S_OK);
  // A request from the document at uri (what get_Uri reports).
  PermissionRequest(COREWEBVIEW2_PERMISSION_KIND kind, std::wstring uri);

  COREWEBVIEW2_PERMISSION_STATE state() const { return state_; }
  int stateWrites() const { return stateWrites_; }
  long references() const { return references_; }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override;
  HRESULT STDMETHODCALLTYPE get_PermissionKind(COREWEBVIEW2_PERMISSION_KIND* kind) override;
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* isUserInitiated) override;
  HRESULT STDMETHODCALLTYPE get_State(COREWEBVIEW2_PERMISSION_STATE* state) override;
  HRESULT STDMETHODCALLTYPE put_State(COREWEBVIEW2_PERMISSION_STATE state) override;
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) override;

 private:
  COREWEBVIEW2_PERMISSION_KIND kind_;
  HRESULT kindResult_;
  std::wstring uri_ = L"http://127.0.0.1/";
  COREWEBVIEW2_PERMISSION_STATE state_ = COREWEBVIEW2_PERMISSION_STATE_DEFAULT;
  int stateWrites_ = 0;
  long references_ = 1;  // the caller's
};

}  // namespace fake
