#pragma once
// The whole table of ICoreWebView2 as the engine implements it: our declaration of the interface
// stops where the host's calls stop, and the engine fills every slot after it.
#include <windows.h>

#include "webview/webview2.h"

// The slots of ICoreWebView2 after add_WebMessageReceived, which our declaration of the
// interface leaves out. The host never calls those without parameters through this declaration;
// each reports an unexpected call. Their parameters are left out: on x64 the caller owns the
// arguments, so a method that ignores them may declare none.
// clang-format off
#define DEVENGINE_CORE_SLOTS_BEFORE_EVENT_RECEIVER(X) \
  X(get_BrowserProcessId) \
  X(get_CanGoBack) \
  X(get_CanGoForward) \
  X(GoBack) \
  X(GoForward)
#define DEVENGINE_CORE_SLOTS_BEFORE_NEW_WINDOW(X) \
  X(Stop)
#define DEVENGINE_CORE_SLOTS_AFTER_NEW_WINDOW(X) \
  X(add_DocumentTitleChanged) \
  X(remove_DocumentTitleChanged) \
  X(get_DocumentTitle) \
  X(AddHostObjectToScript) \
  X(RemoveHostObjectFromScript) \
  X(OpenDevToolsWindow) \
  X(add_ContainsFullScreenElementChanged) \
  X(remove_ContainsFullScreenElementChanged) \
  X(get_ContainsFullScreenElement) \
  X(add_WebResourceRequested) \
  X(remove_WebResourceRequested) \
  X(AddWebResourceRequestedFilter) \
  X(RemoveWebResourceRequestedFilter)
// clang-format on

struct CoreWebView2AllSlots : ICoreWebView2 {
#define DEVENGINE_DECLARE_SLOT(name) virtual HRESULT STDMETHODCALLTYPE name() = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE CallDevToolsProtocolMethod(LPCWSTR methodName, LPCWSTR parametersAsJson,
                                                               IUnknown* handler) = 0;
  DEVENGINE_CORE_SLOTS_BEFORE_EVENT_RECEIVER(DEVENGINE_DECLARE_SLOT)
  virtual HRESULT STDMETHODCALLTYPE GetDevToolsProtocolEventReceiver(LPCWSTR eventName,
                                                                     IUnknown** receiver) = 0;
  DEVENGINE_CORE_SLOTS_BEFORE_NEW_WINDOW(DEVENGINE_DECLARE_SLOT)
  virtual HRESULT STDMETHODCALLTYPE add_NewWindowRequested(
      ICoreWebView2NewWindowRequestedEventHandler* handler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_NewWindowRequested(EventRegistrationToken token) = 0;
  DEVENGINE_CORE_SLOTS_AFTER_NEW_WINDOW(DEVENGINE_DECLARE_SLOT)
  virtual HRESULT STDMETHODCALLTYPE add_WindowCloseRequested(
      ICoreWebView2WindowCloseRequestedEventHandler* handler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_WindowCloseRequested(EventRegistrationToken token) = 0;
#undef DEVENGINE_DECLARE_SLOT
};

template <>
inline constexpr const IID* kInterfaceId<CoreWebView2AllSlots> = &IID_ICoreWebView2;
