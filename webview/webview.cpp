#include "webview/webview.h"

#include <commctrl.h>
#include <shlobj.h>

#include <cstdint>
#include <deque>
#include <exception>
#include <map>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "common/module_path.h"
#include "common/text.h"
#include "webview/bridge_script.h"
#include "webview/call_message.h"
#include "webview/com_object.h"
#include "webview/com_ptr.h"
#include "webview/creation_errors.h"
#include "webview/dpi.h"
#include "webview/runtime_location.h"
#include "webview/theme.h"

namespace webview {

namespace {

constexpr const wchar_t* kWindowClass = L"webview";
// Posted while bound calls wait; the window procedure runs the oldest waiting call.
constexpr UINT kRunBoundCall = WM_APP + 0x2C5;
// Posted once per process failure that the engine reported.
constexpr UINT kHandleProcessFailure = WM_APP + 0x2C6;
constexpr SIZE kDefaultClientSize = {640, 480};

// An exception from code that the window procedure ran; rethrown once DispatchMessageW has
// returned, so that it leaves the message loop without crossing the system's frames.
thread_local std::exception_ptr pendingException;
// Top-level windows of this layer that exist on this thread; the last one ends the loop.
thread_local int liveTopLevelWindows = 0;

void rethrowPendingException() {
  if (pendingException) std::rethrow_exception(std::exchange(pendingException, nullptr));
}

Exception creationFailure(HRESULT result) {
  if (meansNoRuntime(result)) return Exception("WebView2 is unavailable");
  return Exception("WebView2 could not be started (" + hresultText(result) + ")");
}

ErrorInfo engineError(const char* operation, HRESULT result) {
  return ErrorInfo{std::string(operation) + " failed (" + hresultText(result) + ")"};
}

// Pumps messages until done() holds. False when WM_QUIT came first (it is posted again for
// the outer loop) or the queue failed.
template <class Done>
bool pumpUntil(Done done) {
  MSG message;
  while (!done()) {
    const BOOL got = GetMessageW(&message, nullptr, 0, 0);
    if (got == 0) {
      PostQuitMessage(static_cast<int>(message.wParam));
      return false;
    }
    if (got == -1) return false;
    TranslateMessage(&message);
    DispatchMessageW(&message);
    rethrowPendingException();
  }
  return true;
}

std::wstring engineUserDataFolder() {
  wchar_t appData[MAX_PATH] = L"";
  if (FAILED(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, appData))) return L"";
  const std::wstring modulePath = executablePath();
  if (modulePath.empty()) return L"";
  return userDataFolderFor(appData, modulePath);
}

// A call as it waits in the queue: the message's content and the engine's report of its sender.
struct QueuedCall {
  BoundCall call;
  std::string sender;
};

}  // namespace

class Window::Host {
 public:
  Host() = default;
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  ~Host() {
    destroying_ = true;
    pendingCalls_.clear();
    failures_.clear();
    releaseEngine();
    registrations_.clear();
    if (parent_) RemoveWindowSubclass(parent_, followParent, reinterpret_cast<UINT_PTR>(this));
    if (window_) DestroyWindow(window_);
    if (backgroundBrush_) DeleteObject(backgroundBrush_);
    if (comInitialized_) CoUninitialize();
  }

  void create(DevTools devTools, HWND parent, EnvironmentFactory engine, std::optional<COLORREF> background) {
    devTools_ = devTools;
    engine_ = std::move(engine);
    background_ = background;
    if (background) backgroundBrush_ = CreateSolidBrush(*background);
    makeProcessDpiAware();
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (com == RPC_E_CHANGED_MODE)
      throw Exception("WebView2 needs a single-threaded apartment, and this thread is in another one");
    if (FAILED(com)) throw Exception("COM could not be initialised (" + hresultText(com) + ")");
    comInitialized_ = true;

    createWindow(parent);
    createEngine();
    const Result<void> bridge = addInitScript(kBridgeScript);
    if (!bridge.ok()) throw Exception("WebView2 could not be started: " + bridge.error().message);
  }

  HWND topLevel() const { return parent_ ? parent_ : window_; }
  ICoreWebView2Controller* controller() const { return controller_.get(); }
  const std::wstring& userDataFolder() const { return userDataFolder_; }

  void setTrustedDocuments(DocumentFilter filter) { trustedDocuments_ = std::move(filter); }

  void setMinSize(SIZE size) { minSize_ = size; }

  Result<void> addInitScript(const std::string& script) {
    const Result<void> added = registerDocumentScript(script);
    if (added.ok()) registrations_.push_back({{}, script});
    return added;
  }

  Result<void> addPermissionHandler(ICoreWebView2PermissionRequestedEventHandler* handler) {
    if (!handler) return ErrorInfo{"A permission handler is needed"};
    const Result<void> added = registerPermissionHandler(handler);
    if (added.ok())
      registrations_.push_back({ComPtr<ICoreWebView2PermissionRequestedEventHandler>::share(handler), {}});
    return added;
  }

  void onProcessFailed(ProcessFailedHandler handler) { processFailedHandler_ = std::move(handler); }

  Result<void> restartEngine() {
    if (restarting_) return ErrorInfo{"The engine is being restarted already"};
    if (!window_) return ErrorInfo{"The window is gone"};
    restarting_ = true;
    // Calls and failures of the old engine's documents have no one left to answer.
    pendingCalls_.clear();
    failures_.clear();
    releaseEngine();
    Result<void> outcome;
    try {
      createEngine();
      for (const Registration& registration : registrations_) {
        outcome = registration.permissionHandler
                      ? registerPermissionHandler(registration.permissionHandler.get())
                      : registerDocumentScript(registration.documentScript);
        if (!outcome.ok()) break;
      }
    } catch (const Exception& error) {
      outcome = ErrorInfo{error.what()};
    }
    if (!outcome.ok()) releaseEngine();
    restarting_ = false;
    return outcome;
  }

  Result<void> reload() {
    if (!core_) return ErrorInfo{"The engine is gone"};
    const HRESULT result = core_->Reload();
    if (FAILED(result)) return engineError("Reload", result);
    return {};
  }

  Result<void> executeScript(const std::string& script) {
    if (!core_) return ErrorInfo{"The engine is gone"};
    const ComPtr<ICoreWebView2ExecuteScriptCompletedHandler> ignored =
        ScriptExecutedHandler::make([](HRESULT, LPCWSTR) { return S_OK; });
    const HRESULT result = core_->ExecuteScript(utf8ToWide(script).c_str(), ignored.get());
    if (FAILED(result)) return engineError("ExecuteScript", result);
    return {};
  }

  Result<void> bind(const std::string& name, SenderAwareBindingHandler handler) {
    if (name.empty()) return ErrorInfo{"A binding needs a name"};
    if (bindings_.count(name)) return ErrorInfo{"A binding named \"" + name + "\" already exists"};
    bindings_.emplace(name, std::move(handler));
    const std::string script = bindingScript(name);
    const Result<void> added = addInitScript(script);
    if (!added.ok()) {
      bindings_.erase(name);
      return added;
    }
    // The document shown now gets the name as well; if it cannot, every later document still does.
    (void)executeScript(script);
    return {};
  }

  Result<void> navigate(const std::string& url) {
    if (!core_) return ErrorInfo{"The engine is gone"};
    const HRESULT result = core_->Navigate(url.empty() ? L"about:blank" : utf8ToWide(url).c_str());
    if (FAILED(result)) return engineError("Navigate", result);
    return {};
  }

  Result<void> setHtml(const std::string& html) {
    if (!core_) return ErrorInfo{"The engine is gone"};
    const HRESULT result = core_->NavigateToString(utf8ToWide(html).c_str());
    if (FAILED(result)) return engineError("NavigateToString", result);
    return {};
  }

 private:
  // Either a permission handler or a document script, in the order the owner added them.
  struct Registration {
    ComPtr<ICoreWebView2PermissionRequestedEventHandler> permissionHandler;
    std::string documentScript;
  };

  Result<void> registerPermissionHandler(ICoreWebView2PermissionRequestedEventHandler* handler) {
    if (!core_) return ErrorInfo{"The engine is gone"};
    EventRegistrationToken token{};
    const HRESULT result = core_->add_PermissionRequested(handler, &token);
    if (FAILED(result)) return engineError("add_PermissionRequested", result);
    return {};
  }

  Result<void> registerDocumentScript(const std::string& script) {
    if (!core_) return ErrorInfo{"The engine is gone"};
    auto outcome = std::make_shared<std::pair<bool, HRESULT>>(false, E_PENDING);
    const ComPtr<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler> completed =
        ScriptAddedHandler::make([outcome](HRESULT result, LPCWSTR) {
          *outcome = {true, result};
          return S_OK;
        });
    const HRESULT started =
        core_->AddScriptToExecuteOnDocumentCreated(utf8ToWide(script).c_str(), completed.get());
    if (FAILED(started)) return engineError("AddScriptToExecuteOnDocumentCreated", started);
    // Only a completed registration applies to the next document.
    if (!pumpUntil([&] { return outcome->first; })) return ErrorInfo{"The message loop ended"};
    if (FAILED(outcome->second)) return engineError("AddScriptToExecuteOnDocumentCreated", outcome->second);
    return {};
  }

  static void registerWindowClass() {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = windowProcedure;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    windowClass.lpszClassName = kWindowClass;
    RegisterClassExW(&windowClass);  // fails harmlessly when an earlier window registered it
  }

  void createWindow(HWND parent) {
    registerWindowClass();
    parent_ = parent;
    HINSTANCE instance = GetModuleHandleW(nullptr);
    if (parent) {
      RECT client{};
      GetClientRect(parent, &client);
      window_ = CreateWindowExW(0, kWindowClass, L"", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0,
                                client.right, client.bottom, parent, nullptr, instance, this);
    } else {
      window_ =
          CreateWindowExW(0, kWindowClass, L"", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, CW_USEDEFAULT,
                          CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, instance, this);
    }
    if (!window_)
      throw Exception("The window could not be created (error " + std::to_string(GetLastError()) + ")");
    // Inside someone else's window the engine's window follows that window's client area.
    if (parent) SetWindowSubclass(parent, followParent, reinterpret_cast<UINT_PTR>(this), 0);
    if (!parent) {
      ++liveTopLevelWindows;
      ownsTopLevel_ = true;
      const UINT dpi = windowDpi(window_);
      const SIZE outer = outerSizeForClientArea(window_, scaleForDpi(kDefaultClientSize, dpi), dpi);
      SetWindowPos(window_, nullptr, 0, 0, outer.cx, outer.cy, SWP_NOZORDER | SWP_NOMOVE | SWP_NOACTIVATE);
      applyThemeToCaption(window_);
    }
    ShowWindow(window_, SW_SHOW);
    UpdateWindow(window_);
    SetFocus(window_);
  }

  // One retry, from a fresh environment, for a failure that may pass (an engine that was still
  // shutting down, a profile folder briefly locked).
  void createEngine() {
    if (!engine_) throw Exception("WebView2 is unavailable");
    HRESULT failure = tryToCreateEngine();
    if (FAILED(failure) && mayPassOnRetry(failure)) {
      releaseEngine();
      failure = tryToCreateEngine();
    }
    if (FAILED(failure)) {
      releaseEngine();
      throw creationFailure(failure);
    }
    configure();
  }

  void releaseEngine() {
    if (controller_) controller_->Close();
    core_.reset();
    controller_.reset();
    environment_.reset();
  }

  // The failure of the attempt, or S_OK with the environment, controller and core in place.
  // Throws only when the window went away meanwhile.
  HRESULT tryToCreateEngine() {
    auto environmentOutcome = std::make_shared<std::pair<bool, HRESULT>>(false, E_PENDING);
    auto environment = std::make_shared<ComPtr<ICoreWebView2Environment>>();
    const ComPtr<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler> environmentCompleted =
        EnvironmentCompletedHandler::make(
            [environmentOutcome, environment](HRESULT result, ICoreWebView2Environment* created) {
              // Borrowed, and possibly a newer interface of the same object: ask for the one
              // we declared, which also gives us a reference of our own.
              if (created)
                created->QueryInterface(IID_ICoreWebView2Environment,
                                        reinterpret_cast<void**>(environment->put()));
              *environmentOutcome = {true, result};
              return S_OK;
            });
    userDataFolder_ = engineUserDataFolder();
    HRESULT result = engine_(userDataFolder_, environmentCompleted.get());
    if (FAILED(result)) return result;
    waitForCreation(*environmentOutcome);
    if (FAILED(environmentOutcome->second)) return environmentOutcome->second;
    if (!*environment) return E_POINTER;
    environment_ = std::move(*environment);

    auto controllerOutcome = std::make_shared<std::pair<bool, HRESULT>>(false, E_PENDING);
    auto controller = std::make_shared<ComPtr<ICoreWebView2Controller>>();
    const ComPtr<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler> controllerCompleted =
        ControllerCompletedHandler::make(
            [controllerOutcome, controller](HRESULT result, ICoreWebView2Controller* created) {
              *controller = ComPtr<ICoreWebView2Controller>::share(created);
              *controllerOutcome = {true, result};
              return S_OK;
            });
    if (!window_) throw Exception("WebView2 could not be started: the window was closed");
    result = environment_->CreateCoreWebView2Controller(window_, controllerCompleted.get());
    if (FAILED(result)) return result;
    waitForCreation(*controllerOutcome);
    if (FAILED(controllerOutcome->second)) return controllerOutcome->second;
    if (!*controller) return E_POINTER;
    controller_ = std::move(*controller);

    result = controller_->get_CoreWebView2(core_.put());
    if (FAILED(result)) return result;
    return core_ ? S_OK : E_POINTER;
  }

  void waitForCreation(const std::pair<bool, HRESULT>& outcome) {
    if (!pumpUntil([&] { return outcome.first; }))
      throw Exception("WebView2 could not be started: the window was closed");
  }

  void configure() {
    // As soon as the controller exists: the engine paints this colour until a document paints.
    if (background_) {
      ComPtr<ICoreWebView2Controller2> controller2;
      if (SUCCEEDED(controller_->QueryInterface(IID_ICoreWebView2Controller2,
                                                reinterpret_cast<void**>(controller2.put()))) &&
          controller2) {
        controller2->put_DefaultBackgroundColor(
            {255, GetRValue(*background_), GetGValue(*background_), GetBValue(*background_)});
      }
    }
    ComPtr<ICoreWebView2Settings> settings;
    HRESULT result = core_->get_Settings(settings.put());
    if (FAILED(result) || !settings) throw creationFailure(FAILED(result) ? result : E_POINTER);
    settings->put_IsScriptEnabled(TRUE);
    settings->put_IsWebMessageEnabled(TRUE);
    settings->put_AreDefaultScriptDialogsEnabled(TRUE);
    settings->put_IsStatusBarEnabled(FALSE);
    settings->put_AreDevToolsEnabled(devTools_ == DevTools::On ? TRUE : FALSE);
    settings->put_AreDefaultContextMenusEnabled(TRUE);

    // Reading the clipboard is granted to trusted documents; every other request keeps the
    // engine's own handling.
    const ComPtr<ICoreWebView2PermissionRequestedEventHandler> clipboard =
        PermissionHandler::make([this](ICoreWebView2*, ICoreWebView2PermissionRequestedEventArgs* args) {
          COREWEBVIEW2_PERMISSION_KIND kind = COREWEBVIEW2_PERMISSION_KIND_UNKNOWN_PERMISSION;
          if (args && SUCCEEDED(args->get_PermissionKind(&kind)) &&
              kind == COREWEBVIEW2_PERMISSION_KIND_CLIPBOARD_READ &&
              permissionRequesterTrusted(args, trustedDocuments_))
            args->put_State(COREWEBVIEW2_PERMISSION_STATE_ALLOW);
          return S_OK;
        });
    EventRegistrationToken token{};
    result = core_->add_PermissionRequested(clipboard.get(), &token);
    if (FAILED(result)) throw creationFailure(result);

    const ComPtr<ICoreWebView2WebMessageReceivedEventHandler> messages =
        WebMessageHandler::make([this](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
          receiveMessage(args);
          return S_OK;
        });
    result = core_->add_WebMessageReceived(messages.get(), &token);
    if (FAILED(result)) throw creationFailure(result);

    const ComPtr<ICoreWebView2ProcessFailedEventHandler> failures =
        ProcessFailedEventHandler::make([this](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
          receiveProcessFailure(args);
          return S_OK;
        });
    // Recovery is an extra: an engine that cannot report its failures still shows the page.
    (void)core_->add_ProcessFailed(failures.get(), &token);

    fitEngineToClientArea();
    controller_->put_IsVisible(TRUE);
    controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
  }

  bool trusted(const std::string& documentAddress) const {
    return !trustedDocuments_ || trustedDocuments_(documentAddress);
  }

  // The engine's address of the document shown; "" when it cannot say.
  std::string shownDocument() const {
    CoTaskString address;
    if (!core_ || FAILED(core_->get_Source(address.put())) || !address.get()) return {};
    return wideToUtf8(address.get());
  }

  // Runs inside the engine's event: the call only queues and is run from the message loop,
  // so a handler may open modal windows without holding the engine's event.
  void receiveMessage(ICoreWebView2WebMessageReceivedEventArgs* args) {
    if (!args || !window_) return;
    CoTaskString text;
    if (FAILED(args->TryGetWebMessageAsString(text.put())) || !text.get()) return;
    // The engine's own account of the sender; a document cannot write it.
    CoTaskString source;
    const bool sourceKnown = SUCCEEDED(args->get_Source(source.put())) && source.get();
    try {
      std::optional<BoundCall> call = parseCallMessage(text.get());
      if (!call) return;
      pendingCalls_.push_back(QueuedCall{std::move(*call), sourceKnown ? wideToUtf8(source.get()) : ""});
    } catch (const std::bad_alloc&) {
      // Too big to keep: the page learns at once instead of waiting for ever.
      try {
        if (const std::optional<std::wstring> id = callIdOf(text.get()))
          refuse(*id, "Not enough memory for the call");
      } catch (const std::bad_alloc&) {
        // Nothing more can be done inside the engine's event; the window stays.
      }
      return;
    }
    scheduleNextCall();
  }

  // Inside the engine's event, like a message: the owner's handler runs from the message loop,
  // where it may restart the engine without re-entering the engine from its own event.
  void receiveProcessFailure(ICoreWebView2ProcessFailedEventArgs* args) {
    if (!args || !window_) return;
    ProcessFailure failure;
    if (FAILED(args->get_ProcessFailedKind(&failure.kind))) return;
    ComPtr<ICoreWebView2ProcessFailedEventArgs2> details;
    if (SUCCEEDED(args->QueryInterface(IID_ICoreWebView2ProcessFailedEventArgs2,
                                       reinterpret_cast<void**>(details.put()))) &&
        details) {
      COREWEBVIEW2_PROCESS_FAILED_REASON reason{};
      if (SUCCEEDED(details->get_Reason(&reason))) failure.reason = reason;
      details->get_ExitCode(&failure.exitCode);
      CoTaskString description;
      if (SUCCEEDED(details->get_ProcessDescription(description.put())) && description.get())
        failure.description = wideToUtf8(description.get());
    }
    failures_.push_back(std::move(failure));
    PostMessageW(window_, kHandleProcessFailure, 0, 0);
  }

  void handleProcessFailure() {
    if (failures_.empty()) return;
    const ProcessFailure failure = std::move(failures_.front());
    failures_.pop_front();
    if (!processFailedHandler_) return;
    const ProcessFailedHandler handler = processFailedHandler_;  // it may replace itself
    handler(failure);
  }

  void scheduleNextCall() {
    if (callScheduled_ || pendingCalls_.empty() || !window_) return;
    callScheduled_ = PostMessageW(window_, kRunBoundCall, 0, 0) != FALSE;
  }

  // One call at a time: a modal loop inside a running call (a Save dialog) dispatches this
  // message too, and then the next call waits until the running one has answered.
  void runNextCall() {
    callScheduled_ = false;
    if (callRunning_ || pendingCalls_.empty()) return;
    QueuedCall queued = std::move(pendingCalls_.front());
    pendingCalls_.pop_front();
    {
      callRunning_ = true;
      const struct Done {
        bool& running;
        ~Done() { running = false; }
      } done{callRunning_};
      answer(queued);
    }
    scheduleNextCall();
  }

  void answer(QueuedCall& queued) {
    BoundCall& call = queued.call;
    try {
      if (!trusted(queued.sender)) {
        refuse(call.id, call.name + " is not available to this document");
        return;
      }
      const auto binding = bindings_.find(call.name);
      // A name without a binding gets no answer, so the page's promise stays pending.
      if (binding == bindings_.end()) return;
      const SenderAwareBindingHandler handler = binding->second;  // the handler may bind further names
      const std::string result = handler(call.argumentsJson, queued.sender);
      // An answer goes to whatever document the window shows now. When the page has moved on to
      // a stranger's document while the call ran (a Save dialog stays open as long as the user
      // likes), the caller is gone and the answer is not the stranger's to read.
      if (core_ && trusted(shownDocument()))
        core_->PostWebMessageAsString(replyMessage(call.id, result).c_str());
    } catch (const std::bad_alloc&) {
      std::string().swap(call.argumentsJson);  // give back what we can before answering
      try {
        refuse(call.id, "Not enough memory for " + call.name);
      } catch (const std::bad_alloc&) {
        // Not even the refusal fits: the promise stays pending, the window stays.
      }
    }
  }

  void refuse(const std::wstring& callId, const std::string& reason) {
    if (core_) core_->PostWebMessageAsString(rejectionMessage(callId, reason).c_str());
  }

  void fitEngineToClientArea() {
    if (!controller_ || !window_) return;
    RECT client{};
    GetClientRect(window_, &client);
    controller_->put_Bounds(client);
  }

  LRESULT handle(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
      case kRunBoundCall:
        runNextCall();
        return 0;
      case kHandleProcessFailure:
        handleProcessFailure();
        return 0;
      case WM_ERASEBKGND:
        if (backgroundBrush_) {
          RECT client{};
          GetClientRect(window, &client);
          FillRect(reinterpret_cast<HDC>(wParam), &client, backgroundBrush_);
          return 1;
        }
        break;
      case WM_SIZE:
        if (controller_) {
          fitEngineToClientArea();
          controller_->put_IsVisible(wParam == SIZE_MINIMIZED ? FALSE : TRUE);
        }
        break;
      case WM_MOVE:
      case WM_MOVING:
        if (controller_) controller_->NotifyParentWindowPositionChanged();
        break;
      case WM_ACTIVATE:
        // Windows may hand focus to the engine's own child directly; after alt-tab the page
        // only takes keys when focus is moved into it.
        if (LOWORD(wParam) != WA_INACTIVE && controller_)
          controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
        break;
      case WM_GETMINMAXINFO:
        if (minSize_.cx > 0 || minSize_.cy > 0) {
          auto* limits = reinterpret_cast<MINMAXINFO*>(lParam);
          limits->ptMinTrackSize = {minSize_.cx, minSize_.cy};
          return 0;
        }
        break;
      case WM_DPICHANGED: {
        const RECT* suggested = reinterpret_cast<const RECT*>(lParam);
        SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                     suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
      }
      case WM_SETTINGCHANGE:
        if (ownsTopLevel_ && isColourThemeChange(message, lParam)) applyThemeToCaption(window);
        break;
      case WM_CLOSE:
        DestroyWindow(window);
        return 0;
      case WM_DESTROY:
        window_ = nullptr;
        if (ownsTopLevel_ && --liveTopLevelWindows == 0 && !destroying_) PostQuitMessage(0);
        break;
      default:
        break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
  }

  static LRESULT CALLBACK followParent(HWND parent, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                       DWORD_PTR) {
    auto* host = reinterpret_cast<Host*>(id);
    if (message == WM_SIZE && host->window_) {
      RECT client{};
      GetClientRect(parent, &client);
      SetWindowPos(host->window_, nullptr, 0, 0, client.right, client.bottom, SWP_NOZORDER | SWP_NOACTIVATE);
    }
    return DefSubclassProc(parent, message, wParam, lParam);
  }

  static LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
      auto* host = static_cast<Host*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
      SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(host));
    }
    auto* host = reinterpret_cast<Host*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!host || message == WM_NCCREATE) return DefWindowProcW(window, message, wParam, lParam);
    try {
      return host->handle(window, message, wParam, lParam);
    } catch (...) {
      if (!pendingException) pendingException = std::current_exception();
      return 0;
    }
  }

  HWND window_ = nullptr;
  HWND parent_ = nullptr;
  bool ownsTopLevel_ = false;
  bool destroying_ = false;
  bool comInitialized_ = false;
  bool restarting_ = false;
  DevTools devTools_ = DevTools::Off;
  EnvironmentFactory engine_;
  std::optional<COLORREF> background_;
  HBRUSH backgroundBrush_ = nullptr;
  SIZE minSize_{0, 0};
  ComPtr<ICoreWebView2Environment> environment_;
  ComPtr<ICoreWebView2Controller> controller_;
  ComPtr<ICoreWebView2> core_;
  std::wstring userDataFolder_;
  DocumentFilter trustedDocuments_;
  std::map<std::string, SenderAwareBindingHandler> bindings_;
  std::vector<Registration> registrations_;
  ProcessFailedHandler processFailedHandler_;
  std::deque<ProcessFailure> failures_;
  std::deque<QueuedCall> pendingCalls_;
  bool callScheduled_ = false;
  bool callRunning_ = false;
};

Window::Window(DevTools devTools, HWND parent, EnvironmentFactory engine,
               std::optional<COLORREF> background) {
  auto host = std::make_unique<Host>();
  // On a throw, the host's destructor undoes what was done.
  host->create(devTools, parent, std::move(engine), background);
  host_ = std::move(host);
}

Window::~Window() = default;

Result<void> Window::setTitle(const std::string& utf8) {
  const HWND window = host_->topLevel();
  if (!window) return ErrorInfo{"The window is gone"};
  if (!SetWindowTextW(window, utf8ToWide(utf8).c_str()))
    return ErrorInfo{"SetWindowTextW failed (error " + std::to_string(GetLastError()) + ")"};
  return {};
}

namespace {

void addResizableStyle(HWND window) {
  const LONG_PTR style = GetWindowLongPtrW(window, GWL_STYLE);
  SetWindowLongPtrW(window, GWL_STYLE, style | WS_THICKFRAME | WS_MAXIMIZEBOX);
}

}  // namespace

Result<void> Window::setSize(int width, int height) {
  const HWND window = host_->topLevel();
  if (!window) return ErrorInfo{"The window is gone"};
  if (width <= 0 || height <= 0) return ErrorInfo{"A window size must be positive"};
  addResizableStyle(window);
  const UINT dpi = windowDpi(window);
  const SIZE outer = outerSizeForClientArea(window, scaleForDpi({width, height}, dpi), dpi);
  if (!SetWindowPos(window, nullptr, 0, 0, outer.cx, outer.cy,
                    SWP_NOZORDER | SWP_NOMOVE | SWP_NOACTIVATE | SWP_FRAMECHANGED))
    return ErrorInfo{"SetWindowPos failed (error " + std::to_string(GetLastError()) + ")"};
  return {};
}

Result<void> Window::setMinSize(int width, int height) {
  const HWND window = host_->topLevel();
  if (!window) return ErrorInfo{"The window is gone"};
  addResizableStyle(window);
  SetWindowPos(window, nullptr, 0, 0, 0, 0,
               SWP_NOZORDER | SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  host_->setMinSize({width, height});
  return {};
}

Result<HWND> Window::nativeWindow() const {
  const HWND window = host_->topLevel();
  if (!window) return ErrorInfo{"The window is gone"};
  return window;
}

Result<ICoreWebView2Controller*> Window::browserController() const {
  ICoreWebView2Controller* controller = host_->controller();
  if (!controller) return ErrorInfo{"There is no browser controller"};
  return controller;
}

Result<void> Window::addPermissionHandler(ICoreWebView2PermissionRequestedEventHandler* handler) {
  return host_->addPermissionHandler(handler);
}

Result<void> Window::addInitScript(const std::string& script) {
  return host_->addInitScript(script);
}

Result<void> Window::bind(const std::string& name, BindingHandler handler) {
  if (!handler) return ErrorInfo{"A binding needs a handler"};
  return host_->bind(name, [handler = std::move(handler)](const std::string& arguments, const std::string&) {
    return handler(arguments);
  });
}

Result<void> Window::bind(const std::string& name, SenderAwareBindingHandler handler) {
  if (!handler) return ErrorInfo{"A binding needs a handler"};
  return host_->bind(name, std::move(handler));
}

void Window::setTrustedDocuments(DocumentFilter filter) {
  host_->setTrustedDocuments(std::move(filter));
}

std::wstring Window::userDataFolder() const {
  return host_->userDataFolder();
}

Result<void> Window::navigate(const std::string& url) {
  return host_->navigate(url);
}

Result<void> Window::setHtml(const std::string& html) {
  return host_->setHtml(html);
}

Result<void> Window::reload() {
  return host_->reload();
}

void Window::onProcessFailed(ProcessFailedHandler handler) {
  host_->onProcessFailed(std::move(handler));
}

Result<void> Window::restartEngine() {
  return host_->restartEngine();
}

int Window::run() {
  MSG message;
  BOOL got;
  while ((got = GetMessageW(&message, nullptr, 0, 0)) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
    rethrowPendingException();
  }
  return got == 0 ? static_cast<int>(message.wParam) : -1;
}

}  // namespace webview
