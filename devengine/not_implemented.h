#pragma once
// The methods of the controller and the core webview that the engine does not implement, in one
// place: each answers E_NOTIMPL and writes "not implemented: <interface>::<method>" to the
// engine's log. The view's classes derive from these bases and override what they implement.
#include <windows.h>

#include "devengine/engine_log.h"
#include "webview/com_object.h"
#include "webview/webview2.h"

// The slots of ICoreWebView2 after add_WebMessageReceived, which our declaration of the
// interface leaves out. The host never calls those without parameters through this declaration;
// each reports an unexpected call. Their parameters are left out: on x64 the caller owns the
// arguments, so a method that ignores them may declare none.
// clang-format off
#define DEVENGINE_LATER_CORE_SLOTS(X) \
  X(remove_WebMessageReceived) \
  X(CallDevToolsProtocolMethod) \
  X(get_BrowserProcessId) \
  X(get_CanGoBack) \
  X(get_CanGoForward) \
  X(GoBack) \
  X(GoForward) \
  X(GetDevToolsProtocolEventReceiver) \
  X(Stop) \
  X(add_NewWindowRequested) \
  X(remove_NewWindowRequested) \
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
  X(RemoveWebResourceRequestedFilter) \
  X(add_WindowCloseRequested) \
  X(remove_WindowCloseRequested)
// clang-format on

struct CoreWebView2AllSlots : ICoreWebView2 {
#define DEVENGINE_DECLARE_SLOT(name) virtual HRESULT STDMETHODCALLTYPE name() = 0;
  DEVENGINE_LATER_CORE_SLOTS(DEVENGINE_DECLARE_SLOT)
#undef DEVENGINE_DECLARE_SLOT
};

template <>
inline constexpr const IID* kInterfaceId<CoreWebView2AllSlots> = &IID_ICoreWebView2;

namespace devengine {

#define DEVENGINE_NOT_IMPLEMENTED(Interface, name) return notImplemented(#Interface "::" #name)
#define DEVENGINE_EVENT_NOT_IMPLEMENTED(Interface, Event, Handler)                    \
  HRESULT STDMETHODCALLTYPE add_##Event(Handler*, EventRegistrationToken*) override { \
    DEVENGINE_NOT_IMPLEMENTED(Interface, add_##Event);                                \
  }                                                                                   \
  HRESULT STDMETHODCALLTYPE remove_##Event(EventRegistrationToken) override {         \
    DEVENGINE_NOT_IMPLEMENTED(Interface, remove_##Event);                             \
  }

class CoreWebViewNotImplemented : public webview::ComObject<CoreWebView2AllSlots> {
 public:
  DEVENGINE_EVENT_NOT_IMPLEMENTED(ICoreWebView2, NavigationStarting,
                                  ICoreWebView2NavigationStartingEventHandler)
  DEVENGINE_EVENT_NOT_IMPLEMENTED(ICoreWebView2, ContentLoading, ICoreWebView2ContentLoadingEventHandler)
  DEVENGINE_EVENT_NOT_IMPLEMENTED(ICoreWebView2, SourceChanged, ICoreWebView2SourceChangedEventHandler)
  DEVENGINE_EVENT_NOT_IMPLEMENTED(ICoreWebView2, HistoryChanged, ICoreWebView2HistoryChangedEventHandler)
  DEVENGINE_EVENT_NOT_IMPLEMENTED(ICoreWebView2, NavigationCompleted,
                                  ICoreWebView2NavigationCompletedEventHandler)
  DEVENGINE_EVENT_NOT_IMPLEMENTED(ICoreWebView2, FrameNavigationStarting,
                                  ICoreWebView2NavigationStartingEventHandler)
  DEVENGINE_EVENT_NOT_IMPLEMENTED(ICoreWebView2, FrameNavigationCompleted,
                                  ICoreWebView2NavigationCompletedEventHandler)
  DEVENGINE_EVENT_NOT_IMPLEMENTED(ICoreWebView2, ScriptDialogOpening,
                                  ICoreWebView2ScriptDialogOpeningEventHandler)
  HRESULT STDMETHODCALLTYPE CapturePreview(INT32, IStream*, IUnknown*) override {
    DEVENGINE_NOT_IMPLEMENTED(ICoreWebView2, CapturePreview);
  }
#define DEVENGINE_LATER_SLOT(name)                  \
  HRESULT STDMETHODCALLTYPE name() override {       \
    DEVENGINE_NOT_IMPLEMENTED(ICoreWebView2, name); \
  }
  DEVENGINE_LATER_CORE_SLOTS(DEVENGINE_LATER_SLOT)
#undef DEVENGINE_LATER_SLOT
};

class ControllerNotImplemented : public webview::ComObject<ICoreWebView2Controller2> {
 public:
  HRESULT STDMETHODCALLTYPE put_ZoomFactor(double) override {
    DEVENGINE_NOT_IMPLEMENTED(ICoreWebView2Controller, put_ZoomFactor);
  }
  DEVENGINE_EVENT_NOT_IMPLEMENTED(ICoreWebView2Controller, ZoomFactorChanged,
                                  ICoreWebView2ZoomFactorChangedEventHandler)
  HRESULT STDMETHODCALLTYPE SetBoundsAndZoomFactor(RECT, double) override {
    DEVENGINE_NOT_IMPLEMENTED(ICoreWebView2Controller, SetBoundsAndZoomFactor);
  }
  DEVENGINE_EVENT_NOT_IMPLEMENTED(ICoreWebView2Controller, MoveFocusRequested,
                                  ICoreWebView2MoveFocusRequestedEventHandler)
  DEVENGINE_EVENT_NOT_IMPLEMENTED(ICoreWebView2Controller, GotFocus, ICoreWebView2FocusChangedEventHandler)
  DEVENGINE_EVENT_NOT_IMPLEMENTED(ICoreWebView2Controller, LostFocus, ICoreWebView2FocusChangedEventHandler)
  DEVENGINE_EVENT_NOT_IMPLEMENTED(ICoreWebView2Controller, AcceleratorKeyPressed,
                                  ICoreWebView2AcceleratorKeyPressedEventHandler)
};

#undef DEVENGINE_EVENT_NOT_IMPLEMENTED

}  // namespace devengine
