/*
 * Supplies the bases on which the fake core, controller and environment are built. Each stub class
 * joins FakeObject, which implements the IUnknown methods for one interface, with UnexpectedCalls,
 * which holds the callback given to the constructor. A call on a stubbed method passes its own
 * name to unexpected(), which runs that callback and hands a failure code back to the caller. A
 * derived class gives a method behaviour by overriding it, and the stub is then no longer reached
 * through the interface. Interface methods that stay pure virtual keep a stub class abstract until
 * a derived class implements them.
 */
#pragma once
// The parts of the fake engine's objects that are not its behaviour: the reference counting of a
// runtime object, and the methods that the host never calls. Each of those records its name in
// the fake's log and fails, so that a test sees a call nobody expected; what the fake does lives
// in fake_engine.cpp.
#include <functional>
#include <utility>

#include "webview/com_object.h"
#include "webview/webview2.h"

namespace fake {

// A fake runtime object: counts the references the host takes and is never freed by them.
template <class Interface>
class FakeObject : public Interface {
 public:
  // Interface is passed on as the template argument, so what a fake answers to follows from the
  // interface its stub class names as base, with no override needed there.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    return webview::queryOwnInterface<Interface>(this, riid, object);
  }
  // Pre-increment returns the new count, as COM callers expect: the first AddRef takes 0 to 1 and
  // returns 1. The counter is a plain long without interlocking, which fits the engine's rule of
  // use from one thread.
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++references); }
  // Reaching 0 deletes nothing, so whoever created the object owns it and must keep it alive while
  // the host can still hold a pointer. One Release too many is not stopped: the count goes to -1,
  // which is returned as 4294967295 and stays visible in references.
  ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(--references); }

  // Starts at 0 and not at the usual 1, because the creator's own hold is not counted. After
  // AddRef, AddRef, Release it reads 1, so one reference is still out; a balanced host brings it
  // back to 0.
  long references = 0;
};

// The one way an unexpected call is answered.
class UnexpectedCalls {
 public:
  using Recorder = std::function<void(const char* method)>;

 protected:
  // The callback must not be empty, since calling an empty std::function throws
  // std::bad_function_call, here in the middle of a COM call.
  explicit UnexpectedCalls(Recorder record) : record_(std::move(record)) {}
  // The name is written by hand in each stub, so it has to be kept equal to the method's name for
  // the record to be right. The stubs pass string literals, so the pointer stays valid after the
  // call.
  HRESULT unexpected(const char* method) const {
    record_(method);
    // E_NOTIMPL is a failure HRESULT, so FAILED() is true for it. Output parameters are left as
    // the caller had them, not cleared, so a caller must check the result before reading them.
    return E_NOTIMPL;
  }

 private:
  // Lives as long as the stub object and may run on any late call, so whatever it captures must
  // live at least as long.
  Recorder record_;
};

// Protected inheritance of UnexpectedCalls lets a derived fake call unexpected() itself, for
// instance for arguments it does not support, while outside code cannot. The interface side is
// public, so the object converts to the COM pointer that the host uses.
class CoreStubs : public FakeObject<ICoreWebView2WithWindowClose>, protected UnexpectedCalls {
 public:
  explicit CoreStubs(Recorder record) : UnexpectedCalls(std::move(record)) {}

  HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler*,
                                                   EventRegistrationToken*) override {
    return unexpected("add_NavigationStarting");
  }
  HRESULT STDMETHODCALLTYPE remove_NavigationStarting(EventRegistrationToken) override {
    return unexpected("remove_NavigationStarting");
  }
  // Like the other add_ stubs, this neither keeps the handler nor writes the token. A derived fake
  // that wants to raise the event has to override it and store the handler.
  HRESULT STDMETHODCALLTYPE add_ContentLoading(ICoreWebView2ContentLoadingEventHandler*,
                                               EventRegistrationToken*) override {
    return unexpected("add_ContentLoading");
  }
  HRESULT STDMETHODCALLTYPE remove_ContentLoading(EventRegistrationToken) override {
    return unexpected("remove_ContentLoading");
  }
  HRESULT STDMETHODCALLTYPE add_SourceChanged(ICoreWebView2SourceChangedEventHandler*,
                                              EventRegistrationToken*) override {
    return unexpected("add_SourceChanged");
  }
  HRESULT STDMETHODCALLTYPE remove_SourceChanged(EventRegistrationToken) override {
    return unexpected("remove_SourceChanged");
  }
  HRESULT STDMETHODCALLTYPE add_HistoryChanged(ICoreWebView2HistoryChangedEventHandler*,
                                               EventRegistrationToken*) override {
    return unexpected("add_HistoryChanged");
  }
  HRESULT STDMETHODCALLTYPE remove_HistoryChanged(EventRegistrationToken) override {
    return unexpected("remove_HistoryChanged");
  }
  HRESULT STDMETHODCALLTYPE add_NavigationCompleted(ICoreWebView2NavigationCompletedEventHandler*,
                                                    EventRegistrationToken*) override {
    return unexpected("add_NavigationCompleted");
  }
  HRESULT STDMETHODCALLTYPE remove_NavigationCompleted(EventRegistrationToken) override {
    return unexpected("remove_NavigationCompleted");
  }
  HRESULT STDMETHODCALLTYPE add_FrameNavigationStarting(ICoreWebView2NavigationStartingEventHandler*,
                                                        EventRegistrationToken*) override {
    return unexpected("add_FrameNavigationStarting");
  }
  HRESULT STDMETHODCALLTYPE remove_FrameNavigationStarting(EventRegistrationToken) override {
    return unexpected("remove_FrameNavigationStarting");
  }
  HRESULT STDMETHODCALLTYPE add_FrameNavigationCompleted(ICoreWebView2NavigationCompletedEventHandler*,
                                                         EventRegistrationToken*) override {
    return unexpected("add_FrameNavigationCompleted");
  }
  HRESULT STDMETHODCALLTYPE remove_FrameNavigationCompleted(EventRegistrationToken) override {
    return unexpected("remove_FrameNavigationCompleted");
  }
  HRESULT STDMETHODCALLTYPE add_ScriptDialogOpening(ICoreWebView2ScriptDialogOpeningEventHandler*,
                                                    EventRegistrationToken*) override {
    return unexpected("add_ScriptDialogOpening");
  }
  HRESULT STDMETHODCALLTYPE remove_ScriptDialogOpening(EventRegistrationToken) override {
    return unexpected("remove_ScriptDialogOpening");
  }
  // Unlike the events above, this one has only its removal stubbed: add_PermissionRequested is
  // left to the derived class. Unless that class overrides the removal too, taking a handler off
  // fails and the registration stays. The same holds for ProcessFailed, WebMessageReceived,
  // NewWindowRequested and WindowCloseRequested below.
  HRESULT STDMETHODCALLTYPE remove_PermissionRequested(EventRegistrationToken) override {
    return unexpected("remove_PermissionRequested");
  }
  HRESULT STDMETHODCALLTYPE remove_ProcessFailed(EventRegistrationToken) override {
    return unexpected("remove_ProcessFailed");
  }
  HRESULT STDMETHODCALLTYPE RemoveScriptToExecuteOnDocumentCreated(LPCWSTR) override {
    return unexpected("RemoveScriptToExecuteOnDocumentCreated");
  }
  // The last argument is the completion handler. It is not kept or invoked, so the returned
  // failure is the only answer and a caller must not wait for the completion.
  HRESULT STDMETHODCALLTYPE CapturePreview(INT32, IStream*, IUnknown*) override {
    return unexpected("CapturePreview");
  }
  // Only the JSON form of posting is stubbed; PostWebMessageAsString is left to the derived class.
  // A host that switched to this form would get a failure and its message would go nowhere.
  HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR) override {
    return unexpected("PostWebMessageAsJson");
  }
  HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(EventRegistrationToken) override {
    return unexpected("remove_WebMessageReceived");
  }
  // Fails at once and never runs the completion handler passed as the last argument, so a host
  // with a fallback has to start it from the returned HRESULT.
  HRESULT STDMETHODCALLTYPE CallDevToolsProtocolMethod(LPCWSTR, LPCWSTR, IUnknown*) override {
    return unexpected("CallDevToolsProtocolMethod");
  }
  HRESULT STDMETHODCALLTYPE get_BrowserProcessId(UINT32*) override {
    return unexpected("get_BrowserProcessId");
  }
  HRESULT STDMETHODCALLTYPE get_CanGoBack(BOOL*) override { return unexpected("get_CanGoBack"); }
  HRESULT STDMETHODCALLTYPE get_CanGoForward(BOOL*) override { return unexpected("get_CanGoForward"); }
  HRESULT STDMETHODCALLTYPE GoBack() override { return unexpected("GoBack"); }
  HRESULT STDMETHODCALLTYPE GoForward() override { return unexpected("GoForward"); }
  HRESULT STDMETHODCALLTYPE GetDevToolsProtocolEventReceiver(LPCWSTR, IUnknown**) override {
    return unexpected("GetDevToolsProtocolEventReceiver");
  }
  HRESULT STDMETHODCALLTYPE Stop() override { return unexpected("Stop"); }
  HRESULT STDMETHODCALLTYPE remove_NewWindowRequested(EventRegistrationToken) override {
    return unexpected("remove_NewWindowRequested");
  }
  // The empty parameter list has to match the interface's declaration, as for the other stubs
  // without parameters: with override, a signature that differs from the base does not compile. If
  // the interface gains parameters, the stub must change with it.
  HRESULT STDMETHODCALLTYPE add_DocumentTitleChanged() override {
    return unexpected("add_DocumentTitleChanged");
  }
  HRESULT STDMETHODCALLTYPE remove_DocumentTitleChanged() override {
    return unexpected("remove_DocumentTitleChanged");
  }
  HRESULT STDMETHODCALLTYPE get_DocumentTitle() override { return unexpected("get_DocumentTitle"); }
  HRESULT STDMETHODCALLTYPE AddHostObjectToScript() override { return unexpected("AddHostObjectToScript"); }
  HRESULT STDMETHODCALLTYPE RemoveHostObjectFromScript() override {
    return unexpected("RemoveHostObjectFromScript");
  }
  HRESULT STDMETHODCALLTYPE OpenDevToolsWindow() override { return unexpected("OpenDevToolsWindow"); }
  HRESULT STDMETHODCALLTYPE add_ContainsFullScreenElementChanged() override {
    return unexpected("add_ContainsFullScreenElementChanged");
  }
  HRESULT STDMETHODCALLTYPE remove_ContainsFullScreenElementChanged() override {
    return unexpected("remove_ContainsFullScreenElementChanged");
  }
  HRESULT STDMETHODCALLTYPE get_ContainsFullScreenElement() override {
    return unexpected("get_ContainsFullScreenElement");
  }
  HRESULT STDMETHODCALLTYPE add_WebResourceRequested() override {
    return unexpected("add_WebResourceRequested");
  }
  HRESULT STDMETHODCALLTYPE remove_WebResourceRequested() override {
    return unexpected("remove_WebResourceRequested");
  }
  HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter() override {
    return unexpected("AddWebResourceRequestedFilter");
  }
  HRESULT STDMETHODCALLTYPE RemoveWebResourceRequestedFilter() override {
    return unexpected("RemoveWebResourceRequestedFilter");
  }
  HRESULT STDMETHODCALLTYPE remove_WindowCloseRequested(EventRegistrationToken) override {
    return unexpected("remove_WindowCloseRequested");
  }
};

// Covers zoom, focus events and reparenting. Bounds, visibility and Close have no stub here, so
// they are for the derived class to implement.
class ControllerStubs : public FakeObject<ICoreWebView2Controller2>, protected UnexpectedCalls {
 public:
  explicit ControllerStubs(Recorder record) : UnexpectedCalls(std::move(record)) {}

  HRESULT STDMETHODCALLTYPE get_ZoomFactor(double*) override { return unexpected("get_ZoomFactor"); }
  HRESULT STDMETHODCALLTYPE put_ZoomFactor(double) override { return unexpected("put_ZoomFactor"); }
  HRESULT STDMETHODCALLTYPE add_ZoomFactorChanged(ICoreWebView2ZoomFactorChangedEventHandler*,
                                                  EventRegistrationToken*) override {
    return unexpected("add_ZoomFactorChanged");
  }
  HRESULT STDMETHODCALLTYPE remove_ZoomFactorChanged(EventRegistrationToken) override {
    return unexpected("remove_ZoomFactorChanged");
  }
  // Fails as a whole: the rectangle is dropped along with the zoom factor, so a host that resized
  // its view through this call would leave the bounds unchanged.
  HRESULT STDMETHODCALLTYPE SetBoundsAndZoomFactor(RECT, double) override {
    return unexpected("SetBoundsAndZoomFactor");
  }
  HRESULT STDMETHODCALLTYPE add_MoveFocusRequested(ICoreWebView2MoveFocusRequestedEventHandler*,
                                                   EventRegistrationToken*) override {
    return unexpected("add_MoveFocusRequested");
  }
  HRESULT STDMETHODCALLTYPE remove_MoveFocusRequested(EventRegistrationToken) override {
    return unexpected("remove_MoveFocusRequested");
  }
  HRESULT STDMETHODCALLTYPE add_GotFocus(ICoreWebView2FocusChangedEventHandler*,
                                         EventRegistrationToken*) override {
    return unexpected("add_GotFocus");
  }
  HRESULT STDMETHODCALLTYPE remove_GotFocus(EventRegistrationToken) override {
    return unexpected("remove_GotFocus");
  }
  HRESULT STDMETHODCALLTYPE add_LostFocus(ICoreWebView2FocusChangedEventHandler*,
                                          EventRegistrationToken*) override {
    return unexpected("add_LostFocus");
  }
  HRESULT STDMETHODCALLTYPE remove_LostFocus(EventRegistrationToken) override {
    return unexpected("remove_LostFocus");
  }
  // A view cannot be moved to another window through this stub; it stays with the parent it was
  // created for.
  HRESULT STDMETHODCALLTYPE put_ParentWindow(HWND) override { return unexpected("put_ParentWindow"); }
};

// Creating a controller and add_BrowserProcessExited are not stubbed, so the derived class has to
// supply them; what stands here are the environment calls that fail by default.
class EnvironmentStubs : public FakeObject<ICoreWebView2Environment5>, protected UnexpectedCalls {
 public:
  explicit EnvironmentStubs(Recorder record) : UnexpectedCalls(std::move(record)) {}

  // The response pointer is not set to null on this path, so a caller that ignores the result
  // would go on with whatever the variable held before.
  HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream*, int, LPCWSTR, LPCWSTR,
                                                      ICoreWebView2WebResourceResponse**) override {
    return unexpected("CreateWebResourceResponse");
  }
  HRESULT STDMETHODCALLTYPE add_NewBrowserVersionAvailable(
      ICoreWebView2NewBrowserVersionAvailableEventHandler*, EventRegistrationToken*) override {
    return unexpected("add_NewBrowserVersionAvailable");
  }
  HRESULT STDMETHODCALLTYPE remove_NewBrowserVersionAvailable(EventRegistrationToken) override {
    return unexpected("remove_NewBrowserVersionAvailable");
  }
  HRESULT STDMETHODCALLTYPE CreateWebResourceRequest() override {
    return unexpected("CreateWebResourceRequest");
  }
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2CompositionController() override {
    return unexpected("CreateCoreWebView2CompositionController");
  }
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2PointerInfo() override {
    return unexpected("CreateCoreWebView2PointerInfo");
  }
  HRESULT STDMETHODCALLTYPE GetAutomationProviderForWindow() override {
    return unexpected("GetAutomationProviderForWindow");
  }
  // Its add_ counterpart is left to the derived class, so a fake that lets the host take this
  // handler off by its token must override the removal as well.
  HRESULT STDMETHODCALLTYPE remove_BrowserProcessExited(EventRegistrationToken) override {
    return unexpected("remove_BrowserProcessExited");
  }
};

}  // namespace fake
