#include "fake_engine.h"

#include "fake_unexpected_calls.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <functional>
#include <optional>
#include <utility>

#include "common/text.h"
#include "webview/com_object.h"
#include "webview/com_ptr.h"

namespace fake {

using webview::ComPtr;

namespace {

LPWSTR coTaskCopy(const std::wstring& text) {
  const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
  if (copy) std::memcpy(copy, text.c_str(), bytes);
  return copy;
}

constexpr HRESULT kClosed = HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
constexpr UINT_PTR kBrowserExitTimer = 1;

}  // namespace

class NewWindowArgs;

// The handlers of one event, with the tokens they were registered under.
template <class Handler>
class Registered {
 public:
  EventRegistrationToken add(Handler* handler, INT64 token) {
    entries_.push_back({token, ComPtr<Handler>::share(handler)});
    return EventRegistrationToken{token};
  }
  // False when no handler has that token (never given, removed already, or dropped with the engine).
  bool remove(EventRegistrationToken token) {
    const auto found = std::find_if(entries_.begin(), entries_.end(),
                                    [&](const auto& entry) { return entry.first == token.value; });
    if (found == entries_.end()) return false;
    entries_.erase(found);
    return true;
  }
  // A copy to raise the event with: a handler may remove itself or others while it runs.
  std::vector<ComPtr<Handler>> snapshot() const {
    std::vector<ComPtr<Handler>> handlers;
    for (const auto& entry : entries_) handlers.push_back(entry.second);
    return handlers;
  }
  // The same, of the handlers whose token passes.
  std::vector<ComPtr<Handler>> snapshot(const std::function<bool(INT64 token)>& passes) const {
    std::vector<ComPtr<Handler>> handlers;
    for (const auto& entry : entries_)
      if (passes(entry.first)) handlers.push_back(entry.second);
    return handlers;
  }
  std::size_t size() const { return entries_.size(); }
  void clear() { entries_.clear(); }

 private:
  std::vector<std::pair<INT64, ComPtr<Handler>>> entries_;
};

struct Engine::State {
  class Environment;
  class Controller;
  class Core;
  class Settings;

  State();
  ~State();

  void record(const char* method, const std::wstring& argument = L"") {
    calls.push_back({method, wideToUtf8(argument)});
  }
  // The host takes a handler off an event.
  template <class Handler>
  HRESULT removeHandler(const char* method, Registered<Handler>& handlers, EventRegistrationToken token) {
    record(method);
    handlers.remove(token);
    return S_OK;
  }
  // Runs the task later, when the thread's message loop dispatches it.
  void post(std::function<void()> task) {
    tasks.push_back(std::move(task));
    PostMessageW(taskWindow, WM_APP, 0, 0);
  }
  void runOneTask() {
    if (tasks.empty()) return;
    std::function<void()> task = std::move(tasks.front());
    tasks.pop_front();
    task();
  }
  static LRESULT CALLBACK taskProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_APP) {
      if (auto* state = reinterpret_cast<State*>(GetWindowLongPtrW(window, GWLP_USERDATA)))
        state->runOneTask();
      return 0;
    }
    if (message == WM_TIMER && wParam == kBrowserExitTimer) {
      KillTimer(window, kBrowserExitTimer);
      if (auto* state = reinterpret_cast<State*>(GetWindowLongPtrW(window, GWLP_USERDATA)))
        state->raiseBrowserProcessExited();
      return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
  }

  HRESULT createEnvironment(const std::wstring& folder,
                            ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done);

  // What the runtime does when the engine ends: every handler goes, nothing completes.
  void dropHandlers() {
    permissionHandlers.clear();
    messageHandlers.clear();
    processFailedHandlers.clear();
    newWindowHandlers.clear();
    closeRequestHandlers.clear();
    acceleratorKeyHandlers.clear();
    heldScripts.clear();
    tasks.clear();
  }
  // The environment's own event, after every process of the browser has gone.
  void raiseBrowserProcessExited();
  // A new engine after a closed one starts empty.
  void startNewEngine() {
    closed = false;
    documentScripts.clear();
    settingValues.clear();
    source = L"about:blank";
    visible = false;
    backgroundColor.reset();
  }

  std::unique_ptr<Environment> environment;
  std::unique_ptr<Controller> controller;
  std::unique_ptr<Core> core;
  std::unique_ptr<Settings> settings;
  // A popup's view (a controller for an owned window): its own controller and core, with
  // everything else shared, so that a test can tell which view a page call or a post went to.
  struct PopupView {
    std::unique_ptr<Core> core;
    std::unique_ptr<Controller> controller;
  };
  std::map<HWND, PopupView> popupViews;
  HWND mainView = nullptr;  // the window of the last controller for a window of its own
  std::map<INT64, HWND> messageHandlerViews;
  std::map<HWND, std::vector<std::string>> posted;

  HWND taskWindow = nullptr;
  std::deque<std::function<void()>> tasks;
  std::vector<Call> calls;
  std::vector<std::string> documentScripts;
  std::map<std::string, BOOL> settingValues;
  Registered<ICoreWebView2PermissionRequestedEventHandler> permissionHandlers;
  Registered<ICoreWebView2WebMessageReceivedEventHandler> messageHandlers;
  Registered<ICoreWebView2ProcessFailedEventHandler> processFailedHandlers;
  Registered<ICoreWebView2NewWindowRequestedEventHandler> newWindowHandlers;
  Registered<ICoreWebView2WindowCloseRequestedEventHandler> closeRequestHandlers;
  Registered<ICoreWebView2AcceleratorKeyPressedEventHandler> acceleratorKeyHandlers;
  Registered<ICoreWebView2ContentLoadingEventHandler> contentLoadingHandlers;
  Registered<ICoreWebView2BrowserProcessExitedEventHandler> browserExitedHandlers;
  std::vector<ComPtr<ICoreWebView2ExecuteScriptCompletedHandler>> heldScripts;
  // Requests whose event has returned, kept while the host may still hold them.
  std::vector<std::shared_ptr<NewWindowArgs>> newWindowRequests;
  bool pageBusy = false;
  DWORD browserExitDelay = 0;
  std::optional<UINT32> backgroundColor;
  std::map<int, std::string> replies;
  std::map<int, std::string> rejections;
  std::wstring userDataFolder;
  std::wstring source = L"about:blank";
  HWND parentWindow = nullptr;
  RECT bounds{};
  bool visible = false;
  bool closed = false;
  bool insideMessageEvent = false;
  int lastCallId = 0;
  struct Failure {
    HRESULT result = S_OK;
    Delivery delivery = Delivery::Synchronous;
    Times times = Times::Always;

    // The failure for this attempt; one that happens once is used up by it.
    std::pair<HRESULT, Delivery> take() {
      const std::pair<HRESULT, Delivery> now{result, delivery};
      if (times == Times::Once) result = S_OK;
      return now;
    }
  };
  Failure environmentFailure;
  Failure controllerFailure;
  INT64 lastToken = 0;
};

// Unexpected calls go into the log like any other.
UnexpectedCalls::Recorder recorderOf(Engine::State& state) {
  return [&state](const char* method) { state.record(method); };
}

class Engine::State::Settings final : public FakeObject<ICoreWebView2Settings> {
 public:
  explicit Settings(State& state) : state_(state) {}

#define FAKE_SETTING(Name)                                               \
  HRESULT STDMETHODCALLTYPE get_##Name(BOOL* value) override {           \
    if (!value) return E_POINTER;                                        \
    auto found = state_.settingValues.find(#Name);                       \
    *value = found == state_.settingValues.end() ? TRUE : found->second; \
    return S_OK;                                                         \
  }                                                                      \
  HRESULT STDMETHODCALLTYPE put_##Name(BOOL value) override {            \
    state_.settingValues[#Name] = value;                                 \
    return S_OK;                                                         \
  }
  FAKE_SETTING(IsScriptEnabled)
  FAKE_SETTING(IsWebMessageEnabled)
  FAKE_SETTING(AreDefaultScriptDialogsEnabled)
  FAKE_SETTING(IsStatusBarEnabled)
  FAKE_SETTING(AreDevToolsEnabled)
  FAKE_SETTING(AreDefaultContextMenusEnabled)
  FAKE_SETTING(AreHostObjectsAllowed)
  FAKE_SETTING(IsZoomControlEnabled)
  FAKE_SETTING(IsBuiltInErrorPageEnabled)
#undef FAKE_SETTING

 private:
  State& state_;
};

class Engine::State::Core final : public CoreStubs {
 public:
  explicit Core(State& state, HWND view = nullptr)
      : CoreStubs(recorderOf(state)), state_(state), view_(view) {}
  HWND view() const { return view_ ? view_ : state_.mainView; }

  HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) override {
    if (!settings) return E_POINTER;
    if (state_.closed) return kClosed;
    *settings = state_.settings.get();
    (*settings)->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) override {
    if (!uri) return E_POINTER;
    *uri = coTaskCopy(state_.source);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
    state_.record("Navigate", uri ? uri : L"");
    if (state_.closed) return kClosed;
    if (!uri || !*uri) return E_INVALIDARG;
    state_.source = uri;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR html) override {
    state_.record("NavigateToString", html ? html : L"");
    if (state_.closed) return kClosed;
    if (!html) return E_INVALIDARG;
    state_.source = L"about:blank";
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_PermissionRequested(ICoreWebView2PermissionRequestedEventHandler* handler,
                                                    EventRegistrationToken* token) override {
    state_.record("add_PermissionRequested");
    if (!handler || !token) return E_POINTER;
    if (state_.closed) return kClosed;
    *token = state_.permissionHandlers.add(handler, ++state_.lastToken);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* handler,
                                              EventRegistrationToken* token) override {
    state_.record("add_ProcessFailed");
    if (!handler || !token) return E_POINTER;
    if (state_.closed) return kClosed;
    *token = state_.processFailedHandlers.add(handler, ++state_.lastToken);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Reload() override {
    state_.record("Reload");
    return state_.closed ? kClosed : S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* handler,
                                                   EventRegistrationToken* token) override {
    state_.record("add_WebMessageReceived");
    if (!handler || !token) return E_POINTER;
    if (state_.closed) return kClosed;
    *token = state_.messageHandlers.add(handler, ++state_.lastToken);
    state_.messageHandlerViews[token->value] = view();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) override {
    state_.record("AddScriptToExecuteOnDocumentCreated", script ? script : L"");
    if (!script) return E_INVALIDARG;
    if (state_.closed) return kClosed;
    auto held = ComPtr<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>::share(handler);
    std::string text = wideToUtf8(script);
    State& state = state_;
    state_.post([&state, held, text] {
      state.documentScripts.push_back(text);
      const std::wstring id = std::to_wstring(state.documentScripts.size());
      if (held) held->Invoke(S_OK, id.c_str());
    });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR script,
                                          ICoreWebView2ExecuteScriptCompletedHandler* handler) override {
    state_.record("ExecuteScript", script ? script : L"");
    if (!script) return E_INVALIDARG;
    if (state_.closed) return kClosed;
    auto held = ComPtr<ICoreWebView2ExecuteScriptCompletedHandler>::share(handler);
    // A busy page runs no script until it is free again.
    if (state_.pageBusy) {
      state_.heldScripts.push_back(held);
      return S_OK;
    }
    state_.post([held] {
      if (held) held->Invoke(S_OK, L"null");
    });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* handler,
                                                   EventRegistrationToken* token) override {
    state_.record("add_NewWindowRequested");
    if (!handler || !token) return E_POINTER;
    if (state_.closed) return kClosed;
    *token = state_.newWindowHandlers.add(handler, ++state_.lastToken);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_ContentLoading(ICoreWebView2ContentLoadingEventHandler* handler,
                                               EventRegistrationToken* token) override {
    state_.record("add_ContentLoading");
    if (!handler || !token) return E_POINTER;
    if (state_.closed) return kClosed;
    *token = state_.contentLoadingHandlers.add(handler, ++state_.lastToken);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_WindowCloseRequested(ICoreWebView2WindowCloseRequestedEventHandler* handler,
                                                     EventRegistrationToken* token) override {
    state_.record("add_WindowCloseRequested");
    if (!handler || !token) return E_POINTER;
    if (state_.closed) return kClosed;
    *token = state_.closeRequestHandlers.add(handler, ++state_.lastToken);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE remove_ContentLoading(EventRegistrationToken token) override {
    return state_.removeHandler("remove_ContentLoading", state_.contentLoadingHandlers, token);
  }
  HRESULT STDMETHODCALLTYPE remove_PermissionRequested(EventRegistrationToken token) override {
    return state_.removeHandler("remove_PermissionRequested", state_.permissionHandlers, token);
  }
  HRESULT STDMETHODCALLTYPE remove_ProcessFailed(EventRegistrationToken token) override {
    return state_.removeHandler("remove_ProcessFailed", state_.processFailedHandlers, token);
  }
  HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(EventRegistrationToken token) override {
    return state_.removeHandler("remove_WebMessageReceived", state_.messageHandlers, token);
  }
  HRESULT STDMETHODCALLTYPE remove_NewWindowRequested(EventRegistrationToken token) override {
    return state_.removeHandler("remove_NewWindowRequested", state_.newWindowHandlers, token);
  }
  HRESULT STDMETHODCALLTYPE remove_WindowCloseRequested(EventRegistrationToken token) override {
    return state_.removeHandler("remove_WindowCloseRequested", state_.closeRequestHandlers, token);
  }
  HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR message) override {
    state_.record("PostWebMessageAsString", message ? message : L"");
    if (!message) return E_INVALIDARG;
    if (state_.closed) return kClosed;
    const std::wstring text = message;
    state_.posted[view()].push_back(wideToUtf8(text));
    // Page events ("@name detail") answer no call.
    if (text.starts_with(L'@')) return S_OK;
    const bool refused = text.starts_with(L'!');
    const std::size_t space = text.find(L' ');
    if (space != std::wstring::npos && space > (refused ? 1u : 0u))
      (refused ? state_.rejections : state_.replies)[std::stoi(text.substr(refused ? 1 : 0, space))] =
          wideToUtf8(text.substr(space + 1));
    return S_OK;
  }

 private:
  State& state_;
  HWND view_;
};

class Engine::State::Controller final : public ControllerStubs {
 public:
  explicit Controller(State& state, Core* core = nullptr)
      : ControllerStubs(recorderOf(state)), state_(state), core_(core) {}

  // The first controller interface as well as its extension.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (object && IsEqualIID(riid, IID_ICoreWebView2Controller)) {
      *object = static_cast<ICoreWebView2Controller*>(this);
      AddRef();
      return S_OK;
    }
    return ControllerStubs::QueryInterface(riid, object);
  }
  HRESULT STDMETHODCALLTYPE get_DefaultBackgroundColor(COREWEBVIEW2_COLOR* color) override {
    if (!color) return E_POINTER;
    const UINT32 argb = state_.backgroundColor.value_or(0xFFFFFFFF);
    *color = {static_cast<BYTE>(argb >> 24), static_cast<BYTE>(argb >> 16), static_cast<BYTE>(argb >> 8),
              static_cast<BYTE>(argb)};
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(COREWEBVIEW2_COLOR color) override {
    const UINT32 argb = (UINT32{color.A} << 24) | (UINT32{color.R} << 16) | (UINT32{color.G} << 8) | color.B;
    wchar_t text[16];
    swprintf(text, 16, L"%08X", argb);
    state_.record("put_DefaultBackgroundColor", text);
    if (state_.closed) return kClosed;
    // Like the runtime: only opaque or fully transparent.
    if (color.A != 0 && color.A != 255) return E_INVALIDARG;
    state_.backgroundColor = argb;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* visible) override {
    if (!visible) return E_POINTER;
    *visible = state_.visible;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) override {
    state_.record("put_IsVisible", visible ? L"TRUE" : L"FALSE");
    state_.visible = visible;
    return state_.closed ? kClosed : S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Bounds(RECT* bounds) override {
    if (!bounds) return E_POINTER;
    *bounds = state_.bounds;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) override {
    state_.record("put_Bounds", std::to_wstring(bounds.left) + L"," + std::to_wstring(bounds.top) + L"," +
                                    std::to_wstring(bounds.right) + L"," + std::to_wstring(bounds.bottom));
    state_.bounds = bounds;
    return state_.closed ? kClosed : S_OK;
  }
  HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) override {
    state_.record("MoveFocus", std::to_wstring(reason));
    return state_.closed ? kClosed : S_OK;
  }
  HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override {
    state_.record("NotifyParentWindowPositionChanged");
    return state_.closed ? kClosed : S_OK;
  }
  // Like the runtime: synchronous, and every event handler is released.
  HRESULT STDMETHODCALLTYPE Close() override {
    state_.record("Close");
    if (state_.closed) return kClosed;
    state_.closed = true;
    state_.dropHandlers();  // completions still waiting are dropped with their handlers
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** core) override {
    if (!core) return E_POINTER;
    if (state_.closed) {
      *core = nullptr;
      return kClosed;
    }
    *core = core_ ? core_ : state_.core.get();
    (*core)->AddRef();
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE add_AcceleratorKeyPressed(ICoreWebView2AcceleratorKeyPressedEventHandler* handler,
                                                      EventRegistrationToken* token) override {
    state_.record("add_AcceleratorKeyPressed");
    if (!handler || !token) return E_POINTER;
    if (state_.closed) return kClosed;
    *token = state_.acceleratorKeyHandlers.add(handler, ++state_.lastToken);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE remove_AcceleratorKeyPressed(EventRegistrationToken token) override {
    return state_.removeHandler("remove_AcceleratorKeyPressed", state_.acceleratorKeyHandlers, token);
  }

  HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND* parent) override {
    if (!parent) return E_POINTER;
    *parent = state_.parentWindow;
    return S_OK;
  }

 private:
  State& state_;
  Core* core_;
};

class Engine::State::Environment final : public EnvironmentStubs {
 public:
  explicit Environment(State& state) : EnvironmentStubs(recorderOf(state)), state_(state) {}

  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override {
    state_.record("CreateCoreWebView2Controller");
    if (!handler) return E_POINTER;
    state_.parentWindow = parent;
    Controller* controller = state_.controller.get();
    if (parent && GetWindow(parent, GW_OWNER)) {
      State::PopupView& view = state_.popupViews[parent];
      if (!view.controller) {
        view.core = std::make_unique<Core>(state_, parent);
        view.controller = std::make_unique<Controller>(state_, view.core.get());
      }
      controller = view.controller.get();
    } else {
      state_.mainView = parent;
    }
    const auto [failure, delivery] = state_.controllerFailure.take();
    if (FAILED(failure) && delivery == Delivery::Synchronous) return failure;
    auto held = ComPtr<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>::share(handler);
    state_.post([held, failure, controller] {
      if (FAILED(failure)) {
        held->Invoke(failure, nullptr);
      } else {
        held->Invoke(S_OK, controller);
      }
    });
    return S_OK;
  }
  // Answers the declared interface too, as the runtime does for the newer one it is.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (object && IsEqualIID(riid, IID_ICoreWebView2Environment)) {
      *object = static_cast<ICoreWebView2Environment*>(this);
      AddRef();
      return S_OK;
    }
    return EnvironmentStubs::QueryInterface(riid, object);
  }
  HRESULT STDMETHODCALLTYPE add_BrowserProcessExited(ICoreWebView2BrowserProcessExitedEventHandler* handler,
                                                     EventRegistrationToken* token) override {
    state_.record("add_BrowserProcessExited");
    if (!handler || !token) return E_POINTER;
    *token = state_.browserExitedHandlers.add(handler, ++state_.lastToken);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE remove_BrowserProcessExited(EventRegistrationToken token) override {
    return state_.removeHandler("remove_BrowserProcessExited", state_.browserExitedHandlers, token);
  }
  HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* version) override {
    if (!version) return E_POINTER;
    *version = coTaskCopy(L"120.0.0.0 fake");
    return S_OK;
  }

 private:
  State& state_;
};

// The event arguments of one message from the page.
class WebMessage final : public FakeObject<ICoreWebView2WebMessageReceivedEventArgs> {
 public:
  WebMessage(std::shared_ptr<const std::wstring> text, std::wstring source)
      : text_(std::move(text)), source_(std::move(source)) {}

  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) override {
    if (!source) return E_POINTER;
    *source = coTaskCopy(source_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* json) override {
    if (!json) return E_POINTER;
    std::wstring quoted = L"\"";
    for (wchar_t c : *text_) {
      if (c == L'"' || c == L'\\') quoted += L'\\';
      quoted += c;
    }
    *json = coTaskCopy(quoted + L"\"");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* text) override {
    if (!text) return E_POINTER;
    *text = coTaskCopy(*text_);
    return *text ? S_OK : E_OUTOFMEMORY;
  }

 private:
  std::shared_ptr<const std::wstring> text_;  // shared with a prepared call: a bench times the host alone
  std::wstring source_;
};

// The event arguments of one process failure; they answer the newer interface too.
class ProcessFailedArgs final : public FakeObject<ICoreWebView2ProcessFailedEventArgs2> {
 public:
  ProcessFailedArgs(COREWEBVIEW2_PROCESS_FAILED_KIND kind, COREWEBVIEW2_PROCESS_FAILED_REASON reason)
      : kind_(kind), reason_(reason) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (object && IsEqualIID(riid, IID_ICoreWebView2ProcessFailedEventArgs)) {
      *object = static_cast<ICoreWebView2ProcessFailedEventArgs*>(this);
      AddRef();
      return S_OK;
    }
    return FakeObject::QueryInterface(riid, object);
  }
  HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* kind) override {
    if (!kind) return E_POINTER;
    *kind = kind_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Reason(COREWEBVIEW2_PROCESS_FAILED_REASON* reason) override {
    if (!reason) return E_POINTER;
    *reason = reason_;
    return S_OK;
  }
  // As the runtime reports them: 1 for the browser process, STILL_ACTIVE for a hung renderer.
  HRESULT STDMETHODCALLTYPE get_ExitCode(int* exitCode) override {
    if (!exitCode) return E_POINTER;
    *exitCode = kind_ == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED        ? 1
                : kind_ == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE ? STILL_ACTIVE
                                                                                        : -1;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ProcessDescription(LPWSTR* description) override {
    if (!description) return E_POINTER;
    *description = nullptr;  // the runtime names only some processes
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE
  get_FrameInfosForFailedProcess(ICoreWebView2FrameInfoCollection** frames) override {
    if (!frames) return E_POINTER;
    *frames = nullptr;
    return S_OK;
  }

 private:
  COREWEBVIEW2_PROCESS_FAILED_KIND kind_;
  COREWEBVIEW2_PROCESS_FAILED_REASON reason_;
};

// The event arguments of one request for a new window.
class FrameInfo final : public FakeObject<ICoreWebView2FrameInfo> {
 public:
  explicit FrameInfo(std::wstring source) : source_(std::move(source)) {}
  HRESULT STDMETHODCALLTYPE get_Name(LPWSTR* name) override {
    if (!name) return E_POINTER;
    *name = coTaskCopy(L"");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) override {
    if (!source) return E_POINTER;
    *source = coTaskCopy(source_);
    return S_OK;
  }

 private:
  std::wstring source_;
};

// Without a frame the runtime is one older than NewWindowRequestedEventArgs3. Like the runtime,
// a request under a deferral is decided when the deferral completes: into the view the host set,
// or, unhandled, into a popup of the engine's own.
class NewWindowArgs final : public FakeObject<ICoreWebView2NewWindowRequestedEventArgs3> {
 public:
  NewWindowArgs(Engine::State& state, std::wstring uri, bool userInitiated, std::optional<std::wstring> frame)
      : state_(state), uri_(std::move(uri)), userInitiated_(userInitiated), deferral_(*this) {
    if (frame) frame_.emplace(std::move(*frame));
  }

  // The engine's decision once the event has returned and no deferral is open.
  void decide() {
    if (decided_ || deferrals_ > 0) return;
    decided_ = true;
    if (newWindow_) {
      state_.record("OpenInView", uri_);
    } else if (!handled) {
      state_.record("OpenPopup", uri_);
    }
  }
  bool decided() const { return decided_; }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    const bool newer = IsEqualIID(riid, IID_ICoreWebView2NewWindowRequestedEventArgs2) ||
                       IsEqualIID(riid, IID_ICoreWebView2NewWindowRequestedEventArgs3);
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_ICoreWebView2NewWindowRequestedEventArgs) ||
        (newer && frame_)) {
      *object = static_cast<ICoreWebView2NewWindowRequestedEventArgs3*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT STDMETHODCALLTYPE get_Name(LPWSTR* name) override {
    if (!name) return E_POINTER;
    *name = coTaskCopy(L"");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_OriginalSourceFrameInfo(ICoreWebView2FrameInfo** frame) override {
    if (!frame) return E_POINTER;
    *frame = frame_ ? &*frame_ : nullptr;
    if (*frame) (*frame)->AddRef();
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
    if (!uri) return E_POINTER;
    *uri = coTaskCopy(uri_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2* view) override {
    state_.record("put_NewWindow");
    if (decided_) return kClosed;
    newWindow_ = view != nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NewWindow(ICoreWebView2** window) override {
    if (!window) return E_POINTER;
    *window = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override {
    handled = value != FALSE;
    ++handledWrites;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* value) override {
    if (!value) return E_POINTER;
    *value = handled ? TRUE : FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override {
    if (!value) return E_POINTER;
    *value = userInitiated_ ? TRUE : FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) override {
    if (!deferral) return E_POINTER;
    state_.record("GetDeferral");
    if (decided_) return kClosed;
    ++deferrals_;
    *deferral = &deferral_;
    deferral_.AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_WindowFeatures(ICoreWebView2WindowFeatures**) override { return E_NOTIMPL; }

  bool handled = false;
  int handledWrites = 0;

 private:
  class Deferral final : public FakeObject<ICoreWebView2Deferral> {
   public:
    explicit Deferral(NewWindowArgs& args) : args_(args) {}
    HRESULT STDMETHODCALLTYPE Complete() override {
      args_.state_.record("Deferral.Complete");
      if (args_.deferrals_ == 0) return kClosed;
      --args_.deferrals_;
      args_.decide();
      return S_OK;
    }

   private:
    NewWindowArgs& args_;
  };

  Engine::State& state_;
  std::wstring uri_;
  bool userInitiated_;
  std::optional<FrameInfo> frame_;
  Deferral deferral_;
  int deferrals_ = 0;
  bool newWindow_ = false;
  bool decided_ = false;
};

void Engine::State::raiseBrowserProcessExited() {
  record("BrowserProcessExited");
  const auto handlers = browserExitedHandlers.snapshot();
  browserExitedHandlers.clear();
  for (const auto& handler : handlers) handler->Invoke(environment.get(), nullptr);
}

Engine::State::State()
    : environment(std::make_unique<Environment>(*this)),
      controller(std::make_unique<Controller>(*this)),
      core(std::make_unique<Core>(*this)),
      settings(std::make_unique<Settings>(*this)) {
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = taskProcedure;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = L"FakeWebView2Tasks";
  RegisterClassW(&windowClass);
  taskWindow = CreateWindowExW(0, windowClass.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                               windowClass.hInstance, nullptr);
  SetWindowLongPtrW(taskWindow, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

Engine::State::~State() {
  SetWindowLongPtrW(taskWindow, GWLP_USERDATA, 0);
  DestroyWindow(taskWindow);
  tasks.clear();
}

HRESULT Engine::State::createEnvironment(const std::wstring& folder,
                                         ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done) {
  record("CreateEnvironment", folder);
  userDataFolder = folder;
  if (!done) return E_POINTER;
  if (closed) startNewEngine();
  const auto [failure, delivery] = environmentFailure.take();
  if (FAILED(failure) && delivery == Delivery::Synchronous) return failure;
  auto held = ComPtr<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>::share(done);
  post([this, held, failure] {
    if (FAILED(failure)) {
      held->Invoke(failure, nullptr);
    } else {
      held->Invoke(S_OK, environment.get());
    }
  });
  return S_OK;
}

Engine::Engine() : state_(std::make_unique<State>()) {}
Engine::~Engine() = default;

webview::EnvironmentFactory Engine::factory() {
  State* state = state_.get();
  return
      [state](const std::wstring& folder, ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done) {
        return state->createEnvironment(folder, done);
      };
}

void Engine::failEnvironment(HRESULT result, Delivery delivery, Times times) {
  state_->environmentFailure = {result, delivery, times};
}
void Engine::failController(HRESULT result, Delivery delivery, Times times) {
  state_->controllerFailure = {result, delivery, times};
}

void Engine::raiseProcessFailed(COREWEBVIEW2_PROCESS_FAILED_KIND kind,
                                COREWEBVIEW2_PROCESS_FAILED_REASON reason) {
  ProcessFailedArgs args(kind, reason);
  args.references = 1;  // the fake's own
  const auto handlers = state_->processFailedHandlers.snapshot();
  for (const auto& handler : handlers) handler->Invoke(state_->core.get(), &args);
  if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED) {
    state_->closed = true;
    state_->dropHandlers();
    if (state_->browserExitDelay != INFINITE)
      SetTimer(state_->taskWindow, kBrowserExitTimer, std::max<DWORD>(state_->browserExitDelay, 1), nullptr);
  }
}

void Engine::setBrowserProcessExitDelay(DWORD milliseconds) {
  state_->browserExitDelay = milliseconds;
}

void Engine::setPageBusy(bool busy) {
  state_->pageBusy = busy;
  if (busy) return;
  for (auto& held : std::exchange(state_->heldScripts, {}))
    state_->post([held] { held->Invoke(S_OK, L"null"); });
}

void Engine::raiseWindowCloseRequested() {
  const auto handlers = state_->closeRequestHandlers.snapshot();
  for (const auto& handler : handlers) handler->Invoke(state_->core.get(), nullptr);
}

bool Engine::pressKey(COREWEBVIEW2_KEY_EVENT_KIND kind, UINT virtualKey) {
  struct Args final : FakeObject<ICoreWebView2AcceleratorKeyPressedEventArgs> {
    COREWEBVIEW2_KEY_EVENT_KIND kind{};
    UINT virtualKey = 0;
    BOOL handled = FALSE;
    HRESULT STDMETHODCALLTYPE get_KeyEventKind(COREWEBVIEW2_KEY_EVENT_KIND* value) override {
      *value = kind;
      return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_VirtualKey(UINT* value) override {
      *value = virtualKey;
      return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_KeyEventLParam(INT* value) override {
      *value = 1;
      return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_PhysicalKeyStatus(COREWEBVIEW2_PHYSICAL_KEY_STATUS* value) override {
      *value = COREWEBVIEW2_PHYSICAL_KEY_STATUS{1, 0, FALSE, FALSE, FALSE, FALSE};
      return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Handled(BOOL* value) override {
      *value = handled;
      return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override {
      handled = value;
      return S_OK;
    }
  } args;
  args.references = 1;  // the fake's own
  args.kind = kind;
  args.virtualKey = virtualKey;
  const auto handlers = state_->acceleratorKeyHandlers.snapshot();
  for (const auto& handler : handlers) handler->Invoke(state_->controller.get(), &args);
  return args.handled != FALSE;
}

void Engine::raiseContentLoading() {
  struct Args final : FakeObject<ICoreWebView2ContentLoadingEventArgs> {
    HRESULT STDMETHODCALLTYPE get_IsErrorPage(BOOL* isErrorPage) override {
      *isErrorPage = FALSE;
      return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* navigationId) override {
      *navigationId = 1;
      return S_OK;
    }
  } args;
  args.references = 1;  // the fake's own
  const auto handlers = state_->contentLoadingHandlers.snapshot();
  for (const auto& handler : handlers) handler->Invoke(state_->core.get(), &args);
}

NewWindowOutcome Engine::requestNewWindow(const std::wstring& uri, bool userInitiated,
                                          std::optional<std::wstring> frame) {
  auto args = std::make_shared<NewWindowArgs>(*state_, uri, userInitiated, std::move(frame));
  args->references = 1;  // the fake's own
  const auto handlers = state_->newWindowHandlers.snapshot();
  for (const auto& handler : handlers) handler->Invoke(state_->core.get(), args.get());
  // Like the runtime: without Handled, the engine opens a popup window of its own.
  args->decide();
  state_->newWindowRequests.push_back(args);
  return {args->handled, args->handledWrites, !args->decided()};
}

std::vector<std::string> Engine::log() const {
  std::vector<std::string> lines;
  for (const Call& call : state_->calls)
    lines.push_back(call.argument.empty() ? call.method : call.method + " " + call.argument);
  return lines;
}

std::vector<std::string> Engine::documentScripts() const {
  return state_->documentScripts;
}

std::vector<ICoreWebView2PermissionRequestedEventHandler*> Engine::permissionHandlers() const {
  std::vector<ICoreWebView2PermissionRequestedEventHandler*> handlers;
  for (const auto& handler : state_->permissionHandlers.snapshot()) handlers.push_back(handler.get());
  return handlers;
}

std::wstring Engine::userDataFolder() const {
  return state_->userDataFolder;
}
HWND Engine::parentWindow() const {
  return state_->parentWindow;
}
RECT Engine::bounds() const {
  return state_->bounds;
}
bool Engine::visible() const {
  return state_->visible;
}
bool Engine::closed() const {
  return state_->closed;
}
std::optional<UINT32> Engine::backgroundColor() const {
  return state_->backgroundColor;
}

std::optional<BOOL> Engine::setting(const std::string& name) const {
  const auto found = state_->settingValues.find(name);
  if (found == state_->settingValues.end()) return std::nullopt;
  return found->second;
}

std::map<std::string, long> Engine::references() const {
  return {{"ICoreWebView2Environment", state_->environment->references},
          {"ICoreWebView2Controller", state_->controller->references},
          {"ICoreWebView2", state_->core->references},
          {"ICoreWebView2Settings", state_->settings->references}};
}

int Engine::registeredHandlers(const std::string& event) const {
  const std::map<std::string, std::size_t> counts = {
      {"ContentLoading", state_->contentLoadingHandlers.size()},
      {"PermissionRequested", state_->permissionHandlers.size()},
      {"ProcessFailed", state_->processFailedHandlers.size()},
      {"WebMessageReceived", state_->messageHandlers.size()},
      {"NewWindowRequested", state_->newWindowHandlers.size()},
      {"WindowCloseRequested", state_->closeRequestHandlers.size()},
      {"AcceleratorKeyPressed", state_->acceleratorKeyHandlers.size()},
      {"BrowserProcessExited", state_->browserExitedHandlers.size()}};
  const auto found = counts.find(event);
  return found == counts.end() ? -1 : static_cast<int>(found->second);
}

int Engine::heldHandlers() const {
  int queued = 0;
  // Pending completions hold their handlers until they run.
  queued += static_cast<int>(state_->tasks.size());
  return queued + static_cast<int>(state_->permissionHandlers.size() + state_->messageHandlers.size() +
                                   state_->processFailedHandlers.size());
}

int Engine::callBinding(const std::string& name, const std::string& argumentsJson) {
  return callBinding(name, argumentsJson, wideToUtf8(state_->source));
}

int Engine::callBinding(const std::string& name, const std::string& argumentsJson,
                        const std::string& senderAddress) {
  const PreparedCall call = prepareCall(name, argumentsJson, senderAddress);
  deliver(call);
  return call.id;
}

Engine::PreparedCall Engine::prepareCall(const std::string& name, const std::string& argumentsJson) {
  return prepareCall(name, argumentsJson, wideToUtf8(state_->source));
}

Engine::PreparedCall Engine::prepareCall(const std::string& name, const std::string& argumentsJson,
                                         const std::string& senderAddress) {
  const int id = ++state_->lastCallId;
  const std::wstring wideName = utf8ToWide(name);
  auto message = std::make_shared<std::wstring>(std::to_wstring(id) + L" " +
                                                std::to_wstring(wideName.size()) + L" " + wideName);
  *message += utf8ToWide(argumentsJson);
  return PreparedCall{id, std::move(message), utf8ToWide(senderAddress)};
}

int Engine::callBinding(const std::string& name, const std::string& argumentsJson,
                        const std::string& senderAddress, HWND view) {
  const PreparedCall call = prepareCall(name, argumentsJson, senderAddress);
  deliver(call, view);
  return call.id;
}

std::vector<std::string> Engine::postedTo(HWND view) const {
  const auto found = state_->posted.find(view);
  return found == state_->posted.end() ? std::vector<std::string>{} : found->second;
}

void Engine::deliver(const PreparedCall& call, HWND view) {
  WebMessage args(call.message, call.sender);
  args.references = 1;  // the fake's own
  // The handlers may go away while one of them runs.
  const auto handlers = state_->messageHandlers.snapshot([&](INT64 token) {
    const auto found = state_->messageHandlerViews.find(token);
    return !view || (found != state_->messageHandlerViews.end() && found->second == view);
  });
  state_->insideMessageEvent = true;
  for (const auto& handler : handlers) handler->Invoke(state_->core.get(), &args);
  state_->insideMessageEvent = false;
}

std::optional<std::string> Engine::reply(int callId) const {
  const auto found = state_->replies.find(callId);
  if (found == state_->replies.end()) return std::nullopt;
  return found->second;
}

std::optional<std::string> Engine::rejection(int callId) const {
  const auto found = state_->rejections.find(callId);
  if (found == state_->rejections.end()) return std::nullopt;
  return found->second;
}

std::optional<std::string> Engine::waitForReply(int callId, DWORD timeoutMilliseconds) {
  waitFor([&] { return reply(callId).has_value() || rejection(callId).has_value(); }, timeoutMilliseconds);
  return reply(callId);
}

bool Engine::waitFor(const std::function<bool()>& done, DWORD timeoutMilliseconds) {
  const ULONGLONG deadline = GetTickCount64() + timeoutMilliseconds;
  while (!done()) {
    const ULONGLONG now = GetTickCount64();
    if (now >= deadline) return false;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(deadline - now), QS_ALLINPUT);
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT) {
        PostQuitMessage(static_cast<int>(message.wParam));
        return done();
      }
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
  return true;
}

bool Engine::insideWebMessageEvent() const {
  return state_->insideMessageEvent;
}

PermissionRequest::PermissionRequest(COREWEBVIEW2_PERMISSION_KIND kind, HRESULT kindResult)
    : kind_(kind), kindResult_(kindResult) {}
PermissionRequest::PermissionRequest(COREWEBVIEW2_PERMISSION_KIND kind, std::wstring uri)
    : kind_(kind), kindResult_(S_OK), uri_(std::move(uri)) {}

HRESULT STDMETHODCALLTYPE PermissionRequest::QueryInterface(REFIID riid, void** object) {
  return webview::queryOwnInterface<ICoreWebView2PermissionRequestedEventArgs>(this, riid, object);
}
ULONG STDMETHODCALLTYPE PermissionRequest::AddRef() {
  return static_cast<ULONG>(++references_);
}
ULONG STDMETHODCALLTYPE PermissionRequest::Release() {
  return static_cast<ULONG>(--references_);
}
HRESULT STDMETHODCALLTYPE PermissionRequest::get_Uri(LPWSTR* uri) {
  if (!uri) return E_POINTER;
  *uri = coTaskCopy(uri_);
  return S_OK;
}
HRESULT STDMETHODCALLTYPE PermissionRequest::get_PermissionKind(COREWEBVIEW2_PERMISSION_KIND* kind) {
  if (!kind) return E_POINTER;
  if (SUCCEEDED(kindResult_)) *kind = kind_;
  return kindResult_;
}
HRESULT STDMETHODCALLTYPE PermissionRequest::get_IsUserInitiated(BOOL* isUserInitiated) {
  if (!isUserInitiated) return E_POINTER;
  *isUserInitiated = TRUE;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE PermissionRequest::get_State(COREWEBVIEW2_PERMISSION_STATE* state) {
  if (!state) return E_POINTER;
  *state = state_;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE PermissionRequest::put_State(COREWEBVIEW2_PERMISSION_STATE state) {
  state_ = state;
  ++stateWrites_;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE PermissionRequest::GetDeferral(ICoreWebView2Deferral** deferral) {
  if (deferral) *deferral = nullptr;
  return E_NOTIMPL;
}

}  // namespace fake
