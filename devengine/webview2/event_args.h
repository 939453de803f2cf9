#pragma once
// The event arguments that the engine hands to the host's handlers, and the lists of handlers.
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/co_task_text.h"
#include "devengine/protocol/engine_log.h"
#include "devengine/protocol/json.h"
#include "webview/com_object.h"
#include "webview/com_ptr.h"

namespace devengine {

struct ViewState;

// Hands a value to the caller through its out parameter, as every getter of the engine's objects
// does.
template <class T, class Value>
HRESULT copyValueOut(const Value& value, T* out) {
  if (!out) return E_POINTER;
  *out = static_cast<T>(value);
  return S_OK;
}

// Handlers of one event, in the order they were added, each with its registration token.
template <class T>
class Handlers {
 public:
  EventRegistrationToken add(T* handler) {
    EventRegistrationToken token{next_++};
    entries_.emplace_back(token.value, webview::ComPtr<T>::share(handler));
    return token;
  }
  // The body of an add_ method of the engine's objects: the handler kept, its token handed out.
  HRESULT add(T* handler, EventRegistrationToken* token) {
    if (!handler || !token) return E_POINTER;
    *token = add(handler);
    return S_OK;
  }
  void remove(EventRegistrationToken token) {
    for (auto it = entries_.begin(); it != entries_.end(); ++it)
      if (it->first == token.value) {
        entries_.erase(it);
        return;
      }
  }
  void clear() { entries_.clear(); }
  bool empty() const { return entries_.empty(); }
  // A copy: a handler may add or remove handlers while it runs.
  std::vector<webview::ComPtr<T>> snapshot() const {
    std::vector<webview::ComPtr<T>> handlers;
    for (const auto& entry : entries_) handlers.push_back(entry.second);
    return handlers;
  }
  // Calls every handler in turn; the sender stays alive until the last has returned, should a
  // handler release the host's last reference to it.
  template <class Sender, class Args = IUnknown>
  void raise(Sender* sender, Args* args = nullptr) const {
    const auto keepSender = webview::ComPtr<Sender>::share(sender);
    for (const auto& handler : snapshot()) handler->Invoke(sender, args);
  }

 private:
  long long next_ = 1;
  std::vector<std::pair<long long, webview::ComPtr<T>>> entries_;
};

// A message of the page: a string as the page sent it, or the JSON text of any other value.
class MessageArgs final : public webview::ComObject<ICoreWebView2WebMessageReceivedEventArgs> {
 public:
  MessageArgs(std::wstring source, bool isString, std::wstring text)
      : source_(std::move(source)), isString_(isString), text_(std::move(text)) {}
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) override { return copyOut(source_, source); }
  HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* json) override {
    if (!isString_) return copyOut(text_, json);
    return copyOut(utf8ToUtf16(jsonStringLiteral(text_)), json);
  }
  HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* text) override {
    if (!text) return E_POINTER;
    *text = nullptr;
    if (isString_) return copyOut(text_, text);
    const std::optional<Json> message = parseJson(utf16ToUtf8(text_));
    if (!message || !message->isString()) return E_INVALIDARG;
    return copyOut(message->asString(), text);
  }

 private:
  std::wstring source_;
  bool isString_;
  std::wstring text_;
};

class PermissionArgs final : public webview::ComObject<ICoreWebView2PermissionRequestedEventArgs> {
 public:
  PermissionArgs(std::wstring uri, COREWEBVIEW2_PERMISSION_KIND kind) : uri_(std::move(uri)), kind_(kind) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return copyOut(uri_, uri); }
  HRESULT STDMETHODCALLTYPE get_PermissionKind(COREWEBVIEW2_PERMISSION_KIND* kind) override {
    return copyValueOut(kind_, kind);
  }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override { return copyValueOut(FALSE, value); }
  HRESULT STDMETHODCALLTYPE get_State(COREWEBVIEW2_PERMISSION_STATE* state) override {
    return copyValueOut(state_, state);
  }
  HRESULT STDMETHODCALLTYPE put_State(COREWEBVIEW2_PERMISSION_STATE state) override {
    state_ = state;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral**) override {
    return notImplemented("ICoreWebView2PermissionRequestedEventArgs::GetDeferral");
  }
  COREWEBVIEW2_PERMISSION_STATE state() const { return state_; }

 private:
  std::wstring uri_;
  COREWEBVIEW2_PERMISSION_KIND kind_;
  COREWEBVIEW2_PERMISSION_STATE state_ = COREWEBVIEW2_PERMISSION_STATE_DEFAULT;
};

// What the host learns of a failed process. The engine knows no description of its processes
// and no frames of a failed renderer.
class ProcessFailedArgs final : public webview::ComObject<ICoreWebView2ProcessFailedEventArgs2> {
 public:
  ProcessFailedArgs(COREWEBVIEW2_PROCESS_FAILED_KIND kind, COREWEBVIEW2_PROCESS_FAILED_REASON reason,
                    int exitCode)
      : kind_(kind), reason_(reason), exitCode_(exitCode) {}
  // The first version of the interface is the base of the second: both are this object.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (object && IsEqualIID(riid, IID_ICoreWebView2ProcessFailedEventArgs)) {
      *object = static_cast<ICoreWebView2ProcessFailedEventArgs*>(this);
      AddRef();
      return S_OK;
    }
    return ComObject::QueryInterface(riid, object);
  }
  HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* kind) override {
    return copyValueOut(kind_, kind);
  }
  HRESULT STDMETHODCALLTYPE get_Reason(COREWEBVIEW2_PROCESS_FAILED_REASON* reason) override {
    return copyValueOut(reason_, reason);
  }
  HRESULT STDMETHODCALLTYPE get_ExitCode(int* exitCode) override { return copyValueOut(exitCode_, exitCode); }
  HRESULT STDMETHODCALLTYPE get_ProcessDescription(LPWSTR* description) override {
    return copyOut(L"", description);
  }
  HRESULT STDMETHODCALLTYPE get_FrameInfosForFailedProcess(ICoreWebView2FrameInfoCollection**) override {
    return notImplemented("ICoreWebView2ProcessFailedEventArgs2::get_FrameInfosForFailedProcess");
  }

 private:
  COREWEBVIEW2_PROCESS_FAILED_KIND kind_;
  COREWEBVIEW2_PROCESS_FAILED_REASON reason_;
  int exitCode_;
};

// The frame that asked for a new window, as it was when it asked.
class FrameInfo final : public webview::ComObject<ICoreWebView2FrameInfo> {
 public:
  FrameInfo(std::wstring name, std::wstring source) : name_(std::move(name)), source_(std::move(source)) {}
  HRESULT STDMETHODCALLTYPE get_Name(LPWSTR* name) override { return copyOut(name_, name); }
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) override { return copyOut(source_, source); }

 private:
  std::wstring name_;
  std::wstring source_;
};

// What the request asked for, read by the host's handlers.
struct NewWindowFacts {
  std::wstring uri;
  std::wstring name;  // the window name the page gave; "" for a new unnamed window
  bool userInitiated = false;
  webview::ComPtr<ICoreWebView2FrameInfo> sourceFrame;  // null when the engine cannot say
};

// A page's request for a new window. The new page waits, not yet loading, until every handler
// has returned and every deferral taken has completed; then settle runs once with the host's
// decision. put_NewWindow takes a view of the same browser that has shown nothing yet: the
// request's page goes into it.
class NewWindowArgs final : public webview::ComObject<ICoreWebView2NewWindowRequestedEventArgs3> {
 public:
  // The view behind a core the host hands over, if it may take the new page (ERROR_INVALID_STATE
  // when it has navigated already, E_INVALIDARG for a core not of this browser).
  using ViewLookup = std::function<HRESULT(ICoreWebView2* core, std::shared_ptr<ViewState>& view)>;
  using Settle = std::function<void(NewWindowArgs& args)>;

  NewWindowArgs(NewWindowFacts facts, ViewLookup lookup, Settle settle)
      : facts_(std::move(facts)), lookup_(std::move(lookup)), settle_(std::move(settle)) {}

  // The older versions of the interface are bases of the newest: all are this object.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (object && (IsEqualIID(riid, IID_ICoreWebView2NewWindowRequestedEventArgs) ||
                   IsEqualIID(riid, IID_ICoreWebView2NewWindowRequestedEventArgs2))) {
      *object = static_cast<ICoreWebView2NewWindowRequestedEventArgs3*>(this);
      AddRef();
      return S_OK;
    }
    return ComObject::QueryInterface(riid, object);
  }
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return copyOut(facts_.uri, uri); }
  HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2* window) override {
    if (settled_) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    if (!window) {
      newWindow_.reset();
      newWindowCore_.reset();
      return S_OK;
    }
    std::shared_ptr<ViewState> view;
    const HRESULT found = lookup_(window, view);
    if (FAILED(found)) return found;
    newWindow_ = std::move(view);
    newWindowCore_ = webview::ComPtr<ICoreWebView2>::share(window);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NewWindow(ICoreWebView2** window) override {
    if (!window) return E_POINTER;
    *window = newWindowCore_.get();
    if (*window) (*window)->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override {
    handled_ = handled != FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) override { return copyValueOut(handled_, handled); }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* userInitiated) override {
    return copyValueOut(facts_.userInitiated, userInitiated);
  }
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) override;
  HRESULT STDMETHODCALLTYPE get_WindowFeatures(ICoreWebView2WindowFeatures**) override {
    return notImplemented("ICoreWebView2NewWindowRequestedEventArgs::get_WindowFeatures");
  }
  HRESULT STDMETHODCALLTYPE get_Name(LPWSTR* name) override { return copyOut(facts_.name, name); }
  HRESULT STDMETHODCALLTYPE get_OriginalSourceFrameInfo(ICoreWebView2FrameInfo** frame) override {
    if (!frame) return E_POINTER;
    *frame = facts_.sourceFrame.get();
    if (*frame) (*frame)->AddRef();
    return S_OK;
  }

  // The handlers have all returned: the decision is made now, or once the deferrals complete.
  void handlersReturned() {
    handlersReturned_ = true;
    settleWhenDecided();
  }
  void deferralCompleted() {
    --deferrals_;
    settleWhenDecided();
  }
  bool handled() const { return handled_; }
  const std::shared_ptr<ViewState>& newWindow() const { return newWindow_; }
  const NewWindowFacts& facts() const { return facts_; }

 private:
  void settleWhenDecided() {
    if (settled_ || !handlersReturned_ || deferrals_ > 0) return;
    settled_ = true;
    if (settle_) settle_(*this);
  }

  NewWindowFacts facts_;
  ViewLookup lookup_;
  Settle settle_;
  std::shared_ptr<ViewState> newWindow_;
  webview::ComPtr<ICoreWebView2> newWindowCore_;
  bool handled_ = false;
  bool handlersReturned_ = false;
  bool settled_ = false;
  int deferrals_ = 0;
  friend class NewWindowDeferral;
};

// Completing it more than once changes nothing; a deferral released without completing leaves
// the new page waiting, as WebView2's does.
class NewWindowDeferral final : public webview::ComObject<ICoreWebView2Deferral> {
 public:
  explicit NewWindowDeferral(webview::ComPtr<NewWindowArgs> args) : args_(std::move(args)) {
    ++args_->deferrals_;
  }
  HRESULT STDMETHODCALLTYPE Complete() override {
    if (!args_) return S_OK;
    const webview::ComPtr<NewWindowArgs> args = std::move(args_);
    args->deferralCompleted();
    return S_OK;
  }

 private:
  webview::ComPtr<NewWindowArgs> args_;
};

inline HRESULT STDMETHODCALLTYPE NewWindowArgs::GetDeferral(ICoreWebView2Deferral** deferral) {
  if (!deferral) return E_POINTER;
  if (settled_) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
  webview::ComPtr<NewWindowDeferral> made;
  made.attach(new NewWindowDeferral(webview::ComPtr<NewWindowArgs>::share(this)));
  *deferral = made.get();
  made->AddRef();
  return S_OK;
}

// A key taken before the page saw it; Handled is the host's answer.
class AcceleratorKeyArgs final : public webview::ComObject<ICoreWebView2AcceleratorKeyPressedEventArgs> {
 public:
  AcceleratorKeyArgs(COREWEBVIEW2_KEY_EVENT_KIND kind, UINT virtualKey, INT lParam,
                     COREWEBVIEW2_PHYSICAL_KEY_STATUS status)
      : kind_(kind), virtualKey_(virtualKey), lParam_(lParam), status_(status) {}
  HRESULT STDMETHODCALLTYPE get_KeyEventKind(COREWEBVIEW2_KEY_EVENT_KIND* kind) override {
    return copyValueOut(kind_, kind);
  }
  HRESULT STDMETHODCALLTYPE get_VirtualKey(UINT* virtualKey) override {
    return copyValueOut(virtualKey_, virtualKey);
  }
  HRESULT STDMETHODCALLTYPE get_KeyEventLParam(INT* lParam) override { return copyValueOut(lParam_, lParam); }
  HRESULT STDMETHODCALLTYPE get_PhysicalKeyStatus(COREWEBVIEW2_PHYSICAL_KEY_STATUS* status) override {
    return copyValueOut(status_, status);
  }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) override { return copyValueOut(handled_, handled); }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override {
    handled_ = handled;
    return S_OK;
  }
  bool handled() const { return handled_ != FALSE; }

 private:
  COREWEBVIEW2_KEY_EVENT_KIND kind_;
  UINT virtualKey_;
  INT lParam_;
  COREWEBVIEW2_PHYSICAL_KEY_STATUS status_;
  BOOL handled_ = FALSE;
};

}  // namespace devengine
