#include "webview/webview.h"

#include <functional>
#include <map>
#include <memory>
#include <utility>

#include "webview/bridge_script.h"
#include "webview/com_object.h"
#include "webview/creation_errors.h"
#include "webview/deferred_work.h"
#include "webview/dpi.h"
#include "webview/engine_host.h"
#include "webview/event_registrations.h"
#include "webview/message_loop.h"
#include "webview/page_background.h"
#include "webview/page_close.h"
#include "webview/page_event.h"
#include "webview/window_frame.h"

namespace webview {

// Wires the window frame, the engine, the call queue and the deferred work together.
class Window::Host {
 public:
  explicit Host(Window& self)
      : self_(self),
        calls_({[this](std::function<void()> task) {
                  work_.defer(work_.engineGeneration(), std::move(task), Nesting::OneAtATime);
                },
                [this](const std::wstring& message) {
                  if (engine_) engine_->postToPage(message);
                },
                [this](const std::string& address) { return trusted(address); },
                [this] { return engine_ ? engine_->shownDocument() : std::string(); }}) {}
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  ~Host() {
    selfReference_.reset();
    work_.clear();
    engine_.reset();
    frame_.reset();
    if (comInitialized_) CoUninitialize();
  }

  // A window with an engine of its own.
  void create(DevTools devTools, HWND parent, EnvironmentFactory factory, std::optional<COLORREF> background,
              const std::function<void()>& whileEngineStarts) {
    devTools_ = devTools;
    start(std::move(factory), parent, nullptr, background, whileEngineStarts);
    const Result<void> bridge = engine_->addDocumentScript(kBridgeScript);
    if (!bridge.ok()) throw Exception("WebView2 could not be started: " + bridge.error().message);
  }

  // The window for a page that opener's page opens: opener's environment, and everything
  // registered on opener registered again here.
  void createFor(Host& opener, std::optional<COLORREF> background,
                 const std::function<void()>& whileEngineStarts) {
    devTools_ = opener.devTools_;
    trustedDocuments_ = opener.trustedDocuments_;
    newWindowHandler_ = opener.newWindowHandler_;
    ownWindowMaker_ = opener.ownWindowMaker_;
    // The same handlers, called with this window as the caller; the names are in opener's scripts.
    for (const auto& [name, handler] : opener.bindings_) addCall(name, handler);
    for (const auto& [name, handler] : opener.asyncBindings_) addCall(name, handler);

    const ComPtr<ICoreWebView2Environment> environment =
        ComPtr<ICoreWebView2Environment>::share(opener.engine_->environment());
    if (!environment) throw Exception("WebView2 could not be started: the opener's engine is gone");
    EnvironmentFactory sameEnvironment =
        [environment](const std::wstring&,
                      ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* completed) {
          return completed->Invoke(S_OK, environment.get());
        };
    // Owned, not a child: a window of its own above its opener, gone when the opener goes.
    start(std::move(sameEnvironment), nullptr, opener.frame_->topLevel(), background, whileEngineStarts);
    const Result<void> registered = engine_->addEverythingOf(*opener.engine_);
    if (!registered.ok()) throw Exception("WebView2 could not be started: " + registered.error().message);
  }

  // The page that the opener's page opened goes into this window's engine, which has shown nothing yet.
  void takeNewPage(PendingNewWindow& pending) {
    engine_->noteNavigated();
    if (FAILED(pending.handTo(engine_->core())) && frame_->window()) frame_->close();
  }

  WindowFrame& frame() { return *frame_; }
  EngineHost& engine() { return *engine_; }
  const EngineHost& engine() const { return *engine_; }

  void setTrustedDocuments(DocumentFilter filter) { trustedDocuments_ = std::move(filter); }
  void onProcessFailed(ProcessFailedHandler handler) { failureHandler_ = std::move(handler); }
  void onNewWindowRequested(NewWindowHandler handler, OwnWindowMaker makeOwnWindow) {
    newWindowHandler_ = std::move(handler);
    ownWindowMaker_ = std::move(makeOwnWindow);
  }
  void onClosed(std::function<void()> closed) { closed_ = std::move(closed); }
  void onCloseRequested(std::function<bool()> mayClose) { mayClose_ = std::move(mayClose); }

  Result<void> setHtml(const std::string& html) {
    if (const std::optional<COLORREF> colour = pageBackground_.textDocumentComing()) showBackground(*colour);
    return engine_->setHtml(html);
  }
  // The program's own close, once its reason to hold the window is gone: the page is still asked.
  void closeAskingPage() {
    if (!closing_.inProgress()) apply(closing_.requested());
  }

  void dispatch(std::function<void()> task) {
    if (frame_->window()) work_.defer(std::move(task));
  }

  Result<void> raisePageEvent(const std::string& name, const std::string& detailJson) {
    const std::optional<std::wstring> message = pageEventMessage(name, detailJson);
    if (!message) return ErrorInfo{"\"" + name + "\" cannot be the name of a page event"};
    if (!engine_->core()) return ErrorInfo{"The engine is gone"};
    if (trusted(engine_->shownDocument())) engine_->postToPage(*message);
    return {};
  }

  std::weak_ptr<Window> weakReference() const { return selfReference_; }

  // The old engine's calls and failures go with it (see engineReleasing).
  Result<void> restartEngine() { return engine_->restart(); }

  template <class Handler>
  Result<void> bind(const std::string& name, Handler handler) {
    if (name.empty()) return ErrorInfo{"A binding needs a name"};
    if (calls_.has(name)) return ErrorInfo{"A binding named \"" + name + "\" already exists"};
    addCall(name, std::move(handler));
    return defineInPage(name);
  }

 private:
  // Either kind of window: COM, the engine's environment asked for, the window made (owned by
  // owner when given), dressed and shown, and the engine created in it.
  void start(EnvironmentFactory factory, HWND parent, HWND owner, std::optional<COLORREF> background,
             const std::function<void()>& whileEngineStarts) {
    pageBackground_ = PageBackground(background);
    makeProcessDpiAware();
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (com == RPC_E_CHANGED_MODE)
      throw Exception("WebView2 needs a single-threaded apartment, and this thread is in another one");
    if (FAILED(com)) throw Exception("COM could not be initialised (" + hresultText(com) + ")");
    comInitialized_ = true;

    engine_ = std::make_unique<EngineHost>(
        std::move(factory), EngineHooks{[this] { return frame_ ? frame_->window() : nullptr; },
                                        [this](ICoreWebView2Controller* controller, ICoreWebView2* core) {
                                          configure(controller, core);
                                        },
                                        [this] { engineReleasing(); }});
    // The browser starts while the window is made and readied.
    engine_->startEnvironment();
    frame_ = std::make_unique<WindowFrame>(parent, background, frameEvents());
    if (owner) SetWindowLongPtrW(frame_->window(), GWLP_HWNDPARENT, reinterpret_cast<LONG_PTR>(owner));
    whileEngineStarts();
    frame_->show();
    engine_->create();
  }

  // Our handlers come off the engine before it goes, and what its documents and its failures
  // left waiting has no one left to answer.
  void engineReleasing() {
    engineEvents_.clear();
    watchingDialogs_ = false;
    work_.engineGone();
  }

  // The queue calls the handler with this window; the handler is kept as given, for the windows
  // that this one's pages open.
  void addCall(const std::string& name, CallerAwareBindingHandler handler) {
    calls_.add(name, [this, handler](const std::string& arguments, const std::string& sender) {
      return handler(arguments, sender, self_);
    });
    bindings_[name] = std::move(handler);
  }
  void addCall(const std::string& name, CallerAwareAsyncBindingHandler handler) {
    calls_.addAsync(
        name, [this, handler](const std::string& arguments, const std::string& sender, BindingReply reply) {
          handler(arguments, sender, self_, std::move(reply));
        });
    asyncBindings_[name] = std::move(handler);
  }

  Result<void> defineInPage(const std::string& name) {
    const std::string script = bindingScript(name);
    const Result<void> added = engine_->addDocumentScript(script);
    if (!added.ok()) {
      calls_.remove(name);
      bindings_.erase(name);
      asyncBindings_.erase(name);
      return added;
    }
    // The document shown now gets the name as well; if it cannot, every later document still does.
    // Before the first navigation the engine shows its own empty document, which none of ours
    // replaces in place: nothing to define there.
    if (engine_->hasNavigated()) (void)engine_->executeScript(script);
    return {};
  }

  FrameEvents frameEvents() {
    FrameEvents events;
    events.deferredWorkDue = [this] { work_.runNext(); };
    events.closeRequested = [this] { userClose(); };
    events.closeTimeUp = [this] { apply(closing_.timeUp()); };
    events.destroyed = [this] {
      if (closed_) closed_();
    };
    events.resized = [this](bool minimized) {
      if (ICoreWebView2Controller* controller = engineController()) {
        fitEngineToClientArea();
        controller->put_IsVisible(minimized ? FALSE : TRUE);
      }
    };
    events.moved = [this] {
      if (ICoreWebView2Controller* controller = engineController())
        controller->NotifyParentWindowPositionChanged();
    };
    // Windows may hand focus to the engine's own child directly; after alt-tab the page only
    // takes keys when focus is moved into it.
    events.activated = [this] {
      if (ICoreWebView2Controller* controller = engineController())
        controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
    };
    return events;
  }

  // Nothing while the engine is being created, released or was never made.
  ICoreWebView2Controller* engineController() const { return engine_ ? engine_->controller() : nullptr; }

  void configure(ICoreWebView2Controller* controller, ICoreWebView2* core) {
    // As soon as the controller exists: the engine paints this colour until a document paints.
    if (const std::optional<COLORREF> colour = pageBackground_.engineCreated())
      applyBackground(controller, *colour);
    applySettings(core, devTools_);

    // Tasks deferred by this engine's events are its own: dropped once it is gone.
    const EngineGeneration engine = work_.engineGeneration();
    // An engine that cannot report new documents keeps the window's colour under every page.
    (void)engineEvents_.add(
        core, &ICoreWebView2::add_ContentLoading, &ICoreWebView2::remove_ContentLoading,
        ContentLoadingHandler::make([this](ICoreWebView2*, ICoreWebView2ContentLoadingEventArgs*) {
          if (const std::optional<COLORREF> colour = pageBackground_.documentArrived())
            showBackground(*colour);
          return S_OK;
        }).get());
    HRESULT result = engineEvents_.add(core, &ICoreWebView2::add_PermissionRequested,
                                       &ICoreWebView2::remove_PermissionRequested,
                                       clipboardGrant(trustedDocuments_).get());
    if (FAILED(result)) throw creationFailure(result);

    // The same object and table as ICoreWebView2, declared further.
    auto* wholeCore = static_cast<ICoreWebView2WithWindowClose*>(core);
    result = engineEvents_.add(
        wholeCore, &ICoreWebView2::add_WebMessageReceived,
        &ICoreWebView2WithNewWindows::remove_WebMessageReceived,
        WebMessageHandler::make([this](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
          receiveMessage(args);
          return S_OK;
        }).get());
    if (FAILED(result)) throw creationFailure(result);

    // Recovery is an extra: an engine that cannot report its failures still shows the page.
    (void)engineEvents_.add(
        core, &ICoreWebView2::add_ProcessFailed, &ICoreWebView2::remove_ProcessFailed,
        ProcessFailedEventHandler::make([this, engine](ICoreWebView2*,
                                                       ICoreWebView2ProcessFailedEventArgs* args) {
          if (!frame_->window()) return S_OK;
          // The owner's handler may restart the engine, which it must not do inside the engine's event.
          if (std::optional<ProcessFailure> failure = readProcessFailure(args))
            work_.defer(engine, [this, failure = std::move(*failure)] { handleProcessFailure(failure); });
          return S_OK;
        }).get());

    // An engine that cannot report the requests opens its own popups, as it did before anyone asked.
    (void)engineEvents_.add(wholeCore, &ICoreWebView2WithNewWindows::add_NewWindowRequested,
                            &ICoreWebView2WithNewWindows::remove_NewWindowRequested,
                            newWindowListener(newWindowHandler_, keepPendingWindow_).get());

    // An engine without the event never raises it; the user's close asks the page all the same.
    (void)engineEvents_.add(wholeCore, &ICoreWebView2WithWindowClose::add_WindowCloseRequested,
                            &ICoreWebView2WithWindowClose::remove_WindowCloseRequested,
                            WindowCloseRequestedHandler::make([this](ICoreWebView2*, IUnknown*) {
                              // The window goes from the message loop, not inside the engine's event.
                              if (frame_->window()) work_.defer([this] { pageAskedToClose(); });
                              return S_OK;
                            }).get());

    // The engine asks about key combinations before the page gets them: Alt+F4 closes the window
    // even while the page is stuck and never returns a key, and the close asks the page as the
    // caption's button does. An engine without the event leaves the key to the page.
    (void)engineEvents_.add(
        controller, &ICoreWebView2Controller::add_AcceleratorKeyPressed,
        &ICoreWebView2Controller::remove_AcceleratorKeyPressed,
        AcceleratorKeyHandler::make([this](ICoreWebView2Controller*,
                                           ICoreWebView2AcceleratorKeyPressedEventArgs* args) {
          COREWEBVIEW2_KEY_EVENT_KIND kind{};
          UINT key = 0;
          if (FAILED(args->get_KeyEventKind(&kind)) || FAILED(args->get_VirtualKey(&key))) return S_OK;
          if (kind != COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN || key != VK_F4) return S_OK;
          args->put_Handled(TRUE);
          // From the message loop, not inside the engine's event.
          if (frame_->window()) PostMessageW(frame_->window(), WM_CLOSE, 0, 0);
          return S_OK;
        }).get());

    controller->put_Bounds(frame_->clientArea());
    controller->put_IsVisible(TRUE);
    controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
  }

  // The user's close: the program's own reason first, then the page.
  void userClose() {
    if (closing_.inProgress()) return;  // the page is being asked; its answer or the time limit decides
    if (mayClose_ && !mayClose_()) return;
    apply(closing_.requested());
  }

  // The page's window.close(), as far as the engine allows it: a close of the user's while none is
  // under way, and the page's letting go while one is.
  void pageAskedToClose() {
    if (closing_.inProgress()) return apply(closing_.pageLetGo());
    userClose();
  }

  void apply(CloseAction action) {
    switch (action) {
      case CloseAction::None:
        return;
      case CloseAction::AskPage:
        if (!askPageToClose()) return apply(closing_.pageLetGo());
        frame_->startCloseTimer(kPageCloseAnswerMilliseconds);
        return;
      case CloseAction::StartTimer:
        frame_->startCloseTimer(kPageCloseAnswerMilliseconds);
        return;
      case CloseAction::StopTimer:
        frame_->stopCloseTimer();
        return;
      case CloseAction::CloseWindow:
        frame_->close();
        return;
    }
  }

  // The engine closes the page as a browser closes a tab: beforeunload runs, the engine's own
  // question appears when the page asks for it, and WindowCloseRequested follows once the page
  // has let go. The engine's reports of its dialogs tell that a question is on screen, which
  // nothing else does while the engine shows its own dialogs. False when the page cannot be asked.
  bool askPageToClose() {
    ICoreWebView2* core = engine_ ? engine_->core() : nullptr;
    if (!core) return false;
    auto* devTools = static_cast<ICoreWebView2WithNewWindows*>(core);
    if (!watchingDialogs_) {
      watchingDialogs_ = true;
      (void)devTools->CallDevToolsProtocolMethod(L"Page.enable", L"{}", nullptr);
      watchDialogs(devTools, L"Page.javascriptDialogOpening", [this](const std::wstring& json) {
        if (isLeavingQuestion(json)) apply(closing_.questionShown());
      });
      watchDialogs(devTools, L"Page.javascriptDialogClosed", [this](const std::wstring& json) {
        if (const std::optional<bool> leave = dialogChoice(json)) apply(closing_.questionAnswered(*leave));
      });
    }
    const ComPtr<ICoreWebView2CallDevToolsProtocolMethodCompletedHandler> closed =
        DevToolsMethodCompletedHandler::make([this](HRESULT result, LPCWSTR) {
          // An engine that cannot run the page's close has nothing to ask: the window goes.
          if (FAILED(result) && frame_->window()) work_.defer([this] { pageAskedToClose(); });
          return S_OK;
        });
    return SUCCEEDED(devTools->CallDevToolsProtocolMethod(L"Page.close", L"{}", closed.get()));
  }

  void watchDialogs(ICoreWebView2WithNewWindows* devTools, const wchar_t* event,
                    std::function<void(const std::wstring&)> react) {
    ComPtr<ICoreWebView2DevToolsProtocolEventReceiver> receiver;
    if (FAILED(devTools->GetDevToolsProtocolEventReceiver(event,
                                                          reinterpret_cast<IUnknown**>(receiver.put()))) ||
        !receiver)
      return;
    (void)engineEvents_.add(
        receiver.get(), &ICoreWebView2DevToolsProtocolEventReceiver::add_DevToolsProtocolEventReceived,
        &ICoreWebView2DevToolsProtocolEventReceiver::remove_DevToolsProtocolEventReceived,
        DevToolsEventHandler::make([react = std::move(react)](
                                       ICoreWebView2*,
                                       ICoreWebView2DevToolsProtocolEventReceivedEventArgs* args) {
          CoTaskString json;
          if (args && SUCCEEDED(args->get_ParameterObjectAsJson(json.put())) && json.get()) react(json.get());
          return S_OK;
        }).get());
  }

  // From the message loop: the maker makes the window, and the new page goes into it. A request
  // that no window takes is answered with nothing opened when the last reference goes.
  void openOwnWindow(const std::shared_ptr<PendingNewWindow>& pending) {
    if (!ownWindowMaker_) return;
    if (Window* made = ownWindowMaker_(self_, pending->request())) made->host_->takeNewPage(*pending);
  }

  void handleProcessFailure(const ProcessFailure& failure) {
    if (!failureHandler_) return;
    const ProcessFailedHandler handler = failureHandler_;  // it may replace itself
    handler(failure);
  }

  bool trusted(const std::string& documentAddress) const {
    return !trustedDocuments_ || trustedDocuments_(documentAddress);
  }

  void receiveMessage(ICoreWebView2WebMessageReceivedEventArgs* args) {
    if (!args || !frame_->window()) return;
    CoTaskString text;
    if (FAILED(args->TryGetWebMessageAsString(text.put())) || !text.get()) return;
    CoTaskString source;
    const bool sourceKnown = SUCCEEDED(args->get_Source(source.put())) && source.get();
    calls_.receive(text.get(), sourceKnown ? source.get() : L"");
  }

  void showBackground(COLORREF colour) {
    if (ICoreWebView2Controller* controller = engineController()) applyBackground(controller, colour);
  }

  void fitEngineToClientArea() {
    if (ICoreWebView2Controller* controller = engineController(); controller && frame_ && frame_->window())
      controller->put_Bounds(frame_->clientArea());
  }

  Window& self_;
  // Owns nothing: it only expires with the host (see weakReference).
  std::shared_ptr<Window> selfReference_{&self_, [](Window*) {}};
  bool comInitialized_ = false;
  DevTools devTools_ = DevTools::Off;
  PageBackground pageBackground_{std::nullopt};
  // Read by the engine's clipboard grant, so it outlives every engine.
  DocumentFilter trustedDocuments_;
  // Everything that runs later from the message loop: the page's calls, the engine's failures,
  // the page's own close, and the tasks given to dispatch.
  DeferredWork work_{[this] { return frame_ && frame_->postDeferredWork(); }};
  CallQueue calls_;
  // Every binding as it was given, for the windows that this one's pages open.
  std::map<std::string, CallerAwareBindingHandler> bindings_;
  std::map<std::string, CallerAwareAsyncBindingHandler> asyncBindings_;
  ProcessFailedHandler failureHandler_;
  // Read by the engine's new-window listener, so it outlives every engine.
  NewWindowHandler newWindowHandler_;
  OwnWindowMaker ownWindowMaker_;
  // Read by the engine's new-window listener as well. Without a maker, the request is answered as
  // it goes: nothing opens.
  const PendingNewWindowKeeper keepPendingWindow_ = [this](std::shared_ptr<PendingNewWindow> pending) {
    if (ownWindowMaker_) dispatch([this, pending = std::move(pending)] { openOwnWindow(pending); });
  };
  std::function<void()> closed_;
  std::function<bool()> mayClose_;
  PageClose closing_;
  // Whether this engine reports its dialogs to us already.
  bool watchingDialogs_ = false;
  // Our handlers on the current engine's events; they come off when it goes.
  EventRegistrations engineEvents_;
  std::unique_ptr<WindowFrame> frame_;
  std::unique_ptr<EngineHost> engine_;
};

Window::Window(DevTools devTools, HWND parent, EnvironmentFactory engine, std::optional<COLORREF> background,
               const std::function<void(Window&)>& whileEngineStarts)
    : host_(std::make_unique<Host>(*this)) {
  // On a throw, the host's destructor undoes what was done.
  host_->create(devTools, parent, std::move(engine), background, [&] {
    if (whileEngineStarts) whileEngineStarts(*this);
  });
}

Window::Window(Window& opener, std::optional<COLORREF> background,
               const std::function<void(Window&)>& whileEngineStarts)
    : host_(std::make_unique<Host>(*this)) {
  host_->createFor(*opener.host_, background, [&] {
    if (whileEngineStarts) whileEngineStarts(*this);
  });
}

Window::~Window() = default;

Result<void> Window::setTitle(const std::string& utf8) {
  return host_->frame().setTitle(utf8);
}

Result<void> Window::setSize(int width, int height) {
  return host_->frame().setSize(width, height);
}

Result<void> Window::setMinSize(int width, int height) {
  return host_->frame().setMinSize(width, height);
}

Result<HWND> Window::nativeWindow() const {
  const HWND window = host_->frame().topLevel();
  if (!window) return ErrorInfo{"The window is gone"};
  return window;
}

std::weak_ptr<Window> Window::weakReference() const {
  return host_->weakReference();
}

Result<void> Window::addPermissionHandler(ICoreWebView2PermissionRequestedEventHandler* handler) {
  return host_->engine().addPermissionHandler(handler);
}

Result<void> Window::addInitScript(const std::string& script) {
  return host_->engine().addDocumentScript(script);
}

Result<void> Window::bind(const std::string& name, BindingHandler handler) {
  if (!handler) return ErrorInfo{"A binding needs a handler"};
  return host_->bind(name, CallerAwareBindingHandler([handler = std::move(handler)](
                                                         const std::string& arguments, const std::string&,
                                                         Window&) { return handler(arguments); }));
}

Result<void> Window::bind(const std::string& name, SenderAwareBindingHandler handler) {
  if (!handler) return ErrorInfo{"A binding needs a handler"};
  return host_->bind(
      name, CallerAwareBindingHandler(
                [handler = std::move(handler)](const std::string& arguments, const std::string& sender,
                                               Window&) { return handler(arguments, sender); }));
}

Result<void> Window::bind(const std::string& name, CallerAwareBindingHandler handler) {
  if (!handler) return ErrorInfo{"A binding needs a handler"};
  return host_->bind(name, std::move(handler));
}

Result<void> Window::bind(const std::string& name, AsyncBindingHandler handler) {
  if (!handler) return ErrorInfo{"A binding needs a handler"};
  return host_->bind(name, CallerAwareAsyncBindingHandler(
                               [handler = std::move(handler)](
                                   const std::string& arguments, const std::string& sender, Window&,
                                   BindingReply reply) { handler(arguments, sender, std::move(reply)); }));
}

Result<void> Window::bind(const std::string& name, CallerAwareAsyncBindingHandler handler) {
  if (!handler) return ErrorInfo{"A binding needs a handler"};
  return host_->bind(name, std::move(handler));
}

Result<void> Window::raisePageEvent(const std::string& name, const std::string& detailJson) {
  return host_->raisePageEvent(name, detailJson);
}

void Window::setTrustedDocuments(DocumentFilter filter) {
  host_->setTrustedDocuments(std::move(filter));
}

std::wstring Window::userDataFolder() const {
  return host_->engine().userDataFolder();
}

Result<void> Window::navigate(const std::string& url) {
  return host_->engine().navigate(url);
}

Result<void> Window::setHtml(const std::string& html) {
  return host_->setHtml(html);
}

Result<void> Window::reload() {
  return host_->engine().reload();
}

void Window::onProcessFailed(ProcessFailedHandler handler) {
  host_->onProcessFailed(std::move(handler));
}

Result<void> Window::restartEngine() {
  return host_->restartEngine();
}

void Window::onNewWindowRequested(NewWindowHandler handler, OwnWindowMaker makeOwnWindow) {
  host_->onNewWindowRequested(std::move(handler), std::move(makeOwnWindow));
}

void Window::onClosed(std::function<void()> closed) {
  host_->onClosed(std::move(closed));
}

void Window::onCloseRequested(std::function<bool()> mayClose) {
  host_->onCloseRequested(std::move(mayClose));
}

void Window::close() {
  host_->closeAskingPage();
}

void Window::dispatch(std::function<void()> task) {
  host_->dispatch(std::move(task));
}

Result<void> Window::probePage(std::function<void(bool answered)> done) {
  return host_->engine().executeScript("0", [done = std::move(done)](HRESULT result) {
    if (done) done(SUCCEEDED(result));
  });
}

int Window::run() {
  return runMessageLoop();
}

}  // namespace webview
