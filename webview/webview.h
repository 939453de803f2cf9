#pragma once
// A top-level window with an embedded WebView2 engine, init scripts, bound native functions,
// navigation and a message loop. Everything runs on the thread that creates the window.
#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "webview/call_queue.h"
#include "webview/document_filter.h"
#include "webview/engine.h"
#include "webview/engine_settings.h"
#include "webview/new_windows.h"
#include "webview/process_failures.h"
#include "webview/result.h"
#include "webview/webview2.h"

namespace webview {

class Window;

// Makes the window that takes a page opened by opener's page (see NewWindowChoice::OwnWindow),
// from the message loop; nullptr when it cannot, and then nothing opens.
using OwnWindowMaker = std::function<Window*(Window& opener, const NewWindowRequest& request)>;

// The bound handlers' forms that are told also which of the program's windows called: the one
// whose page made the call (a popup's page calls with the popup, though the handler was bound on
// its opener), there to own a dialog or to hear of work that goes on.
using CallerAwareBindingHandler = std::function<std::string(
    const std::string& argumentsJson, const std::string& senderAddress, Window& caller)>;
using CallerAwareAsyncBindingHandler = std::function<void(
    const std::string& argumentsJson, const std::string& senderAddress, Window& caller, BindingReply reply)>;

class Window {
 public:
  // Creates and shows the window (class "webview") and waits, pumping messages, until the
  // engine is ready. Throws Exception("WebView2 is unavailable") when no runtime is installed
  // and Exception for every other failure, leaving no window behind. The thread becomes a
  // single-threaded COM apartment; one already in another apartment model makes it throw.
  // A failure to start the engine that may pass is tried once more with a fresh environment.
  // With a background colour, the window and the engine show it, instead of white, until the
  // first document of a navigation arrives; the engine then shows white, as a browser does,
  // under documents that paint no background, except under those given to setHtml.
  // whileEngineStarts runs once the window exists, while the engine is still starting: the
  // place to dress the window (title, size, icons), which then costs no time of the start; the
  // engine's functions answer with an error until it is ready.
  explicit Window(DevTools devTools, HWND parent = nullptr, EnvironmentFactory engine = installedRuntime(),
                  std::optional<COLORREF> background = std::nullopt,
                  const std::function<void(Window&)>& whileEngineStarts = {});
  // A window for a page that opener's page opens: a top-level window of its own, owned by
  // opener's (it stays above it and goes with it), with an engine on opener's environment. It
  // starts with everything opener has registered: its trust filter, permission handlers, init
  // scripts and bindings (the same handlers, which learn that the call came from this window),
  // its new-window handler and maker, so that the same rules hold in it. Process failures and
  // closing are its owner's to wire, as for any window. Its engine cannot be restarted on its
  // own: it lives and dies with opener's browser. whileEngineStarts as above. Throws Exception as
  // the other constructor does.
  Window(Window& opener, std::optional<COLORREF> background,
         const std::function<void(Window&)>& whileEngineStarts = {});
  // Releases the engine and destroys the window if it still exists.
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  // UTF-8 in.
  Result<void> setTitle(const std::string& utf8);
  // A client-area size at 96 DPI, scaled by the window's DPI; the window stays where it is.
  Result<void> setSize(int width, int height);
  // The smallest outer size, in pixels, that the user can drag the window to.
  Result<void> setMinSize(int width, int height);
  Result<HWND> nativeWindow() const;
  // Expires when this window object is destroyed: for whoever keeps a window past the call that
  // named it. Locking it does not keep the window alive; use what it gives on the window's
  // thread, at once.
  std::weak_ptr<Window> weakReference() const;
  // Registers a handler for the engine's permission requests, after the layer's own. The window
  // keeps a reference until it is destroyed.
  Result<void> addPermissionHandler(ICoreWebView2PermissionRequestedEventHandler* handler);
  // Runs at the creation of every document that the window shows after this returns, before its
  // own scripts. The engine may still be registering it on return; navigate, setHtml and reload
  // wait until it has, so that scripts added one after the other cost one wait.
  Result<void> addInitScript(const std::string& script);
  // Defines the name in the document shown now (not the engine's own empty first one, before the
  // window's first navigation) and every later one. A call from the page is posted to the
  // message loop and runs there; its result text settles the page's promise.
  // Calls run one at a time, in the order they came: one that arrives while another is still
  // running (say, inside a modal dialog's loop) waits until that one has answered. A handler
  // that runs out of memory (std::bad_alloc) gets its call rejected, and the window stays.
  // A name can be bound once. Windows made for this window's pages (see the opener's
  // constructor) call the same handlers; the caller-aware forms learn which window called.
  Result<void> bind(const std::string& name, BindingHandler handler);
  Result<void> bind(const std::string& name, SenderAwareBindingHandler handler);
  Result<void> bind(const std::string& name, CallerAwareBindingHandler handler);
  // A function that answers later: the handler starts the work and returns, and the page's
  // promise settles when the handler's reply is called (from the message loop, for instance
  // from a task given to dispatch). The call counts as run once the handler returns, so the
  // page's other calls, and further calls of the same name, run meanwhile; the handler decides
  // what a call made while its work runs gets. Trust is checked as for the others, when the call
  // comes and again when the reply is sent.
  Result<void> bind(const std::string& name, AsyncBindingHandler handler);
  Result<void> bind(const std::string& name, CallerAwareAsyncBindingHandler handler);
  // Only documents that the filter trusts get answers from bound functions (the calls of the
  // others are rejected, and no handler runs) and this layer's own permission grants. The
  // engine's report of the sender decides, never anything the page writes. Without a filter
  // every document is trusted.
  void setTrustedDocuments(DocumentFilter filter);
  // The engine's profile folder, as handed to the engine; "" when the engine chose its own.
  std::wstring userDataFolder() const;
  // An empty address loads about:blank.
  Result<void> navigate(const std::string& url);
  Result<void> setHtml(const std::string& html);
  // Loads the current document again.
  Result<void> reload();

  // Raises an event on the window object of the document shown now, when the filter trusts it
  // (by the engine's account of the document): a CustomEvent whose detail is the JSON text
  // given, or null for none. Frames never get it. An error for a name outside a-z, 0-9, "-"
  // and "_", and without an engine.
  Result<void> raisePageEvent(const std::string& name, const std::string& detailJson = {});

  // Decides where the page's requests for a new window end. Without a handler the engine opens
  // its own popup windows. A request the handler keeps for a window of the program's own
  // (NewWindowChoice::OwnWindow) waits, under the engine's deferral, until makeOwnWindow has made
  // that window from the message loop; the new page then goes into it. Without a maker, or when
  // it makes none, nothing opens.
  void onNewWindowRequested(NewWindowHandler handler, OwnWindowMaker makeOwnWindow = {});
  // Runs while the window is being destroyed (closed by the user, the page, the program or with
  // its owner), never from the destructor. The Window object must not be destroyed inside it:
  // dispatch that to another window.
  void onClosed(std::function<void()> closed);
  // A user's close of the window (its caption button, Alt+F4, the taskbar, or the page's own
  // window.close() where the engine allows it) first asks mayClose, when given: false keeps the
  // window, for a reason of the program's own (it may ask the user meanwhile and close the window
  // itself later). Then the page is asked: its beforeunload runs, and when it asks, the engine's
  // own question decides; a page that gives no sign within kPageCloseAnswerMilliseconds (a stuck
  // one) does not hold the window. Windows' shutdown and log-off close the window unasked.
  void onCloseRequested(std::function<bool()> mayClose);
  // Closes as the user's close does, without asking mayClose: the page is still asked.
  void close();
  // Runs task from the message loop, once the engine's event that asked for it has returned.
  // Tasks run in the order they were given; none runs once the window is gone. Any thread may
  // dispatch while the window object lives.
  void dispatch(std::function<void()> task);
  // Runs a trivial script in the document shown. done runs from the message loop with true once
  // the page has run it, or with false when the engine gave up on it (the document is gone, or
  // the engine's own time limit ran out). A page whose main thread is busy answers when it is
  // free again. An error without an engine.
  Result<void> probePage(std::function<void(bool answered)> done);

  // Without a handler, failures are left to the engine.
  void onProcessFailed(ProcessFailedHandler handler);
  // Releases the engine and creates a new one in the same window (as at creation, with one
  // retry), then registers the permission handlers, init scripts and bindings again in the
  // order they were first registered. Loads no document. Pumps messages while it waits; an
  // error when the window was closed meanwhile or the engine could not be created.
  Result<void> restartEngine();
  // The message loop; ends when the last window is destroyed (exit code 0) or on an error
  // (-1). An exception from a bound handler leaves it.
  int run();

 private:
  class Host;
  std::unique_ptr<Host> host_;
};

}  // namespace webview
