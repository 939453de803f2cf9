#pragma once
// Host-side COM objects: a reference count and a QueryInterface that answers IUnknown and the
// one interface the object implements, handing out the interface's own sub-object pointer.
#include <atomic>
#include <functional>
#include <utility>

#include "webview/com_ptr.h"
#include "webview/webview2.h"

namespace webview {

// QueryInterface of an object that implements one interface: IUnknown and that interface give
// the object itself, with a reference added; anything else gives E_NOINTERFACE.
template <class Interface>
HRESULT queryOwnInterface(Interface* self, REFIID riid, void** object) {
  if (!object) return E_POINTER;
  if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, *kInterfaceId<Interface>)) {
    *object = self;
    self->AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

template <class Interface>
class ComObject : public Interface {
 public:
  ComObject(const ComObject&) = delete;
  ComObject& operator=(const ComObject&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    return queryOwnInterface<Interface>(this, riid, object);
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG remaining = --references_;
    if (remaining == 0) delete this;
    return remaining;
  }

 protected:
  ComObject() = default;
  // Lies after the interface's slots in the table, so the interface layout is unchanged.
  virtual ~ComObject() = default;

 private:
  // The runtime may release a handler from one of its own threads.
  std::atomic<ULONG> references_{1};
};

// A handler interface whose Invoke runs a function.
template <class Interface, class... Args>
class Handler final : public ComObject<Interface> {
 public:
  using Function = std::function<HRESULT(Args...)>;

  // The new object's one reference belongs to the returned pointer.
  static ComPtr<Interface> make(Function function) {
    ComPtr<Interface> handler;
    handler.attach(new Handler(std::move(function)));
    return handler;
  }

  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return function_(args...); }

 private:
  explicit Handler(Function function) : function_(std::move(function)) {}

  Function function_;
};

using EnvironmentCompletedHandler =
    Handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT, ICoreWebView2Environment*>;
using ControllerCompletedHandler =
    Handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT, ICoreWebView2Controller*>;
using ScriptAddedHandler =
    Handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, HRESULT, LPCWSTR>;
using ScriptExecutedHandler = Handler<ICoreWebView2ExecuteScriptCompletedHandler, HRESULT, LPCWSTR>;
using WebMessageHandler = Handler<ICoreWebView2WebMessageReceivedEventHandler, ICoreWebView2*,
                                  ICoreWebView2WebMessageReceivedEventArgs*>;
using PermissionHandler = Handler<ICoreWebView2PermissionRequestedEventHandler, ICoreWebView2*,
                                  ICoreWebView2PermissionRequestedEventArgs*>;
using ProcessFailedEventHandler =
    Handler<ICoreWebView2ProcessFailedEventHandler, ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs*>;

using NewWindowEventHandler = Handler<ICoreWebView2NewWindowRequestedEventHandler, ICoreWebView2*,
                                      ICoreWebView2NewWindowRequestedEventArgs*>;
using WindowCloseRequestedHandler =
    Handler<ICoreWebView2WindowCloseRequestedEventHandler, ICoreWebView2*, IUnknown*>;
using DevToolsMethodCompletedHandler =
    Handler<ICoreWebView2CallDevToolsProtocolMethodCompletedHandler, HRESULT, LPCWSTR>;
using DevToolsEventHandler = Handler<ICoreWebView2DevToolsProtocolEventReceivedEventHandler, ICoreWebView2*,
                                     ICoreWebView2DevToolsProtocolEventReceivedEventArgs*>;
using ContentLoadingHandler =
    Handler<ICoreWebView2ContentLoadingEventHandler, ICoreWebView2*, ICoreWebView2ContentLoadingEventArgs*>;
using AcceleratorKeyHandler = Handler<ICoreWebView2AcceleratorKeyPressedEventHandler,
                                      ICoreWebView2Controller*, ICoreWebView2AcceleratorKeyPressedEventArgs*>;
using BrowserProcessExitedHandler =
    Handler<ICoreWebView2BrowserProcessExitedEventHandler, ICoreWebView2Environment*,
            ICoreWebView2BrowserProcessExitedEventArgs*>;

// A string that the engine allocated with CoTaskMemAlloc; freed by this holder.
class CoTaskString {
 public:
  CoTaskString() = default;
  CoTaskString(const CoTaskString&) = delete;
  CoTaskString& operator=(const CoTaskString&) = delete;
  ~CoTaskString() { CoTaskMemFree(text_); }

  LPWSTR* put() {
    CoTaskMemFree(std::exchange(text_, nullptr));
    return &text_;
  }
  const wchar_t* get() const { return text_; }

 private:
  LPWSTR text_ = nullptr;
};

}  // namespace webview
