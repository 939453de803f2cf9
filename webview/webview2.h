/*
 * Gives the host the C++ view of the WebView2 runtime's COM tables. A macro pairs most interface
 * types with their ids, which queries look up through kInterfaceId; enums, structs and abstract
 * interfaces follow. Control runs from an environment to a controller to the core, each step
 * asynchronous and ending in the Invoke of a handler that the host implements. Events then arrive
 * the same way, with an argument object that the handler reads and sometimes answers. Later
 * interface versions derive from earlier ones, so the tables grow only at the end. No type has
 * data or a virtual destructor, so lifetime goes through AddRef and Release.
 */
#pragma once
// Our own declarations of the few WebView2 interfaces that the host calls or implements.
//
// The layouts are binary contracts with the runtime: every method sits at a fixed slot of its
// interface's table, so the methods stand in exactly the runtime's order, interfaces derive
// from IUnknown alone, and no interface has a virtual destructor (g++ would add two slots).
// Runtime-implemented interfaces stop after the last method the host calls; host-implemented
// ones (handlers, options) are complete, because the runtime may call any of their slots.
#include <windows.h>

#include <eventtoken.h>
#include <objidl.h>
#include <unknwn.h>

// kInterfaceId, the interface id of an interface type: for QueryInterface on host objects and
// ComPtr's query.
#include "webview/com_ptr.h"

// Each use declares the type, defines its id and ties the two together through kInterfaceId, so a
// query cannot pair a type with another's id. The forward declaration lets the interfaces below
// name each other in any order. The constants are inline, so including the header in several
// sources still gives one definition of each. The last line ends in a semicolon already, so uses
// need none.
#define WEBVIEW2_INTERFACE_ID(Interface, d1, d2, d3, b0, b1, b2, b3, b4, b5, b6, b7)     \
  struct Interface;                                                                      \
  inline constexpr IID IID_##Interface = {d1, d2, d3, {b0, b1, b2, b3, b4, b5, b6, b7}}; \
  template <>                                                                            \
  inline constexpr const IID* kInterfaceId<Interface> = &IID_##Interface;

// The arguments are the groups of the textual id in order, with the last two groups split into
// bytes: this one reads b96d755e-0319-4e92-a296-23436f46a1fc. A wrong digit compiles, but
// QueryInterface then answers E_NOINTERFACE, or a host object fails to recognise the runtime's
// query.
WEBVIEW2_INTERFACE_ID(ICoreWebView2Environment, 0xb96d755e, 0x0319, 0x4e92, 0xa2, 0x96, 0x23, 0x43, 0x6f,
                      0x46, 0xa1, 0xfc)
WEBVIEW2_INTERFACE_ID(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, 0x4e8a3389, 0xc9d8, 0x4bd2,
                      0xb6, 0xb5, 0x12, 0x4f, 0xee, 0x6c, 0xc1, 0x4d)
WEBVIEW2_INTERFACE_ID(ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, 0x6c4819f3, 0xc9b7, 0x4260,
                      0x81, 0x27, 0xc9, 0xf5, 0xbd, 0xe7, 0xf6, 0x8c)
WEBVIEW2_INTERFACE_ID(ICoreWebView2Controller, 0x4d00c0d1, 0x9434, 0x4eb6, 0x80, 0x78, 0x86, 0x97, 0xa5, 0x60,
                      0x33, 0x4f)
WEBVIEW2_INTERFACE_ID(ICoreWebView2, 0x76eceacb, 0x0462, 0x4d94, 0xac, 0x83, 0x42, 0x3a, 0x67, 0x93, 0x77,
                      0x5e)
WEBVIEW2_INTERFACE_ID(ICoreWebView2Settings, 0xe562e4f0, 0xd7fa, 0x43ac, 0x8d, 0x71, 0xc0, 0x51, 0x50, 0x49,
                      0x9f, 0x00)
WEBVIEW2_INTERFACE_ID(ICoreWebView2PermissionRequestedEventHandler, 0x15e1c6a3, 0xc72a, 0x4df3, 0x91, 0xd7,
                      0xd0, 0x97, 0xfb, 0xec, 0x6b, 0xfd)
WEBVIEW2_INTERFACE_ID(ICoreWebView2PermissionRequestedEventArgs, 0x973ae2ef, 0xff18, 0x4894, 0x8f, 0xb2, 0x3c,
                      0x75, 0x8f, 0x04, 0x68, 0x10)
WEBVIEW2_INTERFACE_ID(ICoreWebView2WebMessageReceivedEventHandler, 0x57213f19, 0x00e6, 0x49fa, 0x8e, 0x07,
                      0x89, 0x8e, 0xa0, 0x1e, 0xcb, 0xd2)
WEBVIEW2_INTERFACE_ID(ICoreWebView2WebMessageReceivedEventArgs, 0x0f99a40c, 0xe962, 0x4207, 0x9e, 0x92, 0xe3,
                      0xd5, 0x42, 0xef, 0xf8, 0x49)
WEBVIEW2_INTERFACE_ID(ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, 0xb99369f3, 0x9b11,
                      0x47b5, 0xbc, 0x6f, 0x8e, 0x78, 0x95, 0xfc, 0xea, 0x17)
WEBVIEW2_INTERFACE_ID(ICoreWebView2ExecuteScriptCompletedHandler, 0x49511172, 0xcc67, 0x4bca, 0x99, 0x23,
                      0x13, 0x71, 0x12, 0xf4, 0xc4, 0xcc)
WEBVIEW2_INTERFACE_ID(ICoreWebView2EnvironmentOptions, 0x2fde08a8, 0x1e9a, 0x4766, 0x8c, 0x05, 0x95, 0xa9,
                      0xce, 0xb9, 0xd1, 0xc5)
WEBVIEW2_INTERFACE_ID(ICoreWebView2Deferral, 0xc10e7f7b, 0xb585, 0x46f0, 0xa6, 0x23, 0x8b, 0xef, 0xbf, 0x3e,
                      0x4e, 0xe0)
WEBVIEW2_INTERFACE_ID(ICoreWebView2ProcessFailedEventHandler, 0x79e0aea4, 0x990b, 0x42d9, 0xaa, 0x1d, 0x0f,
                      0xcc, 0x2e, 0x5b, 0xc7, 0xf1)
WEBVIEW2_INTERFACE_ID(ICoreWebView2ProcessFailedEventArgs, 0x8155a9a4, 0x1474, 0x4a86, 0x8c, 0xae, 0x15, 0x1b,
                      0x0f, 0xa6, 0xb8, 0xca)
WEBVIEW2_INTERFACE_ID(ICoreWebView2ProcessFailedEventArgs2, 0x4dab9422, 0x46fa, 0x4c3e, 0xa5, 0xd2, 0x41,
                      0xd2, 0x07, 0x1d, 0x36, 0x80)
WEBVIEW2_INTERFACE_ID(ICoreWebView2NewWindowRequestedEventHandler, 0xd4c185fe, 0xc81c, 0x4989, 0x97, 0xaf,
                      0x2d, 0x3f, 0xa7, 0xab, 0x56, 0x51)
WEBVIEW2_INTERFACE_ID(ICoreWebView2NewWindowRequestedEventArgs, 0x34acb11c, 0xfc37, 0x4418, 0x91, 0x32, 0xf9,
                      0xc2, 0x1d, 0x1e, 0xaf, 0xb9)
WEBVIEW2_INTERFACE_ID(ICoreWebView2NewWindowRequestedEventArgs2, 0xbbc7baed, 0x74c6, 0x4c92, 0xb6, 0x3a, 0x7f,
                      0x5a, 0xea, 0xe0, 0x3d, 0xe3)
WEBVIEW2_INTERFACE_ID(ICoreWebView2NewWindowRequestedEventArgs3, 0x842bed3c, 0x6ad6, 0x4dd9, 0xb9, 0x38, 0x28,
                      0xc9, 0x66, 0x67, 0xad, 0x66)
WEBVIEW2_INTERFACE_ID(ICoreWebView2FrameInfo, 0xda86b8a1, 0xbdf3, 0x4f11, 0x99, 0x55, 0x52, 0x8c, 0xef, 0xa5,
                      0x97, 0x27)
WEBVIEW2_INTERFACE_ID(ICoreWebView2WindowCloseRequestedEventHandler, 0x5c19e9e0, 0x092f, 0x486b, 0xaf, 0xfa,
                      0xca, 0x82, 0x31, 0x91, 0x30, 0x39)
WEBVIEW2_INTERFACE_ID(ICoreWebView2CallDevToolsProtocolMethodCompletedHandler, 0x5c4889f0, 0x5ef6, 0x4c5a,
                      0x95, 0x2c, 0xd8, 0xf1, 0xb9, 0x2d, 0x05, 0x74)
WEBVIEW2_INTERFACE_ID(ICoreWebView2DevToolsProtocolEventReceiver, 0xb32ca51a, 0x8371, 0x45e9, 0x93, 0x17,
                      0xaf, 0x02, 0x1d, 0x08, 0x03, 0x67)
WEBVIEW2_INTERFACE_ID(ICoreWebView2DevToolsProtocolEventReceivedEventHandler, 0xe2fda4be, 0x5456, 0x406c,
                      0xa2, 0x61, 0x3d, 0x45, 0x21, 0x38, 0x36, 0x2c)
WEBVIEW2_INTERFACE_ID(ICoreWebView2DevToolsProtocolEventReceivedEventArgs, 0x653c2959, 0xbb3a, 0x4377, 0x86,
                      0x32, 0xb5, 0x8a, 0xda, 0x4e, 0x66, 0xc4)
WEBVIEW2_INTERFACE_ID(ICoreWebView2ContentLoadingEventHandler, 0x364471e7, 0xf2be, 0x4910, 0xbd, 0xba, 0xd7,
                      0x20, 0x77, 0xd5, 0x1c, 0x4b)
WEBVIEW2_INTERFACE_ID(ICoreWebView2ContentLoadingEventArgs, 0x0c8a1275, 0x9b6b, 0x4901, 0x87, 0xad, 0x70,
                      0xdf, 0x25, 0xba, 0xfa, 0x6e)
WEBVIEW2_INTERFACE_ID(ICoreWebView2AcceleratorKeyPressedEventHandler, 0xb29c7e28, 0xfa79, 0x41a8, 0x8e, 0x44,
                      0x65, 0x81, 0x1c, 0x76, 0xdc, 0xb2)
WEBVIEW2_INTERFACE_ID(ICoreWebView2AcceleratorKeyPressedEventArgs, 0x9f760f8a, 0xfb79, 0x42be, 0x99, 0x90,
                      0x7b, 0x56, 0x90, 0x0f, 0xa9, 0xc7)
WEBVIEW2_INTERFACE_ID(ICoreWebView2Controller2, 0xc979903e, 0xd4ca, 0x4228, 0x92, 0xeb, 0x47, 0xee, 0x3f,
                      0xa9, 0x6e, 0xab)

WEBVIEW2_INTERFACE_ID(ICoreWebView2Environment5, 0x319e423d, 0xe0d7, 0x4b8d, 0x92, 0x54, 0xae, 0x94, 0x75,
                      0xde, 0x9b, 0x17)
WEBVIEW2_INTERFACE_ID(ICoreWebView2BrowserProcessExitedEventHandler, 0xfa504257, 0xa216, 0x4911, 0xa8, 0x60,
                      0xfe, 0x88, 0x25, 0x71, 0x28, 0x61)
WEBVIEW2_INTERFACE_ID(ICoreWebView2BrowserProcessExitedEventArgs, 0x1f00663f, 0xaf8c, 0x4782, 0x9c, 0xdd,
                      0xdd, 0x01, 0xc5, 0x2e, 0x34, 0xcb)

#undef WEBVIEW2_INTERFACE_ID

template <>
inline constexpr const IID* kInterfaceId<IUnknown> = &IID_IUnknown;

// Passed to the controller's MoveFocus. NEXT and PREVIOUS put the focus on the first or last
// element of the page, as when the user tabs into the view forwards or backwards; PROGRAMMATIC
// gives focus without a direction.
enum COREWEBVIEW2_MOVE_FOCUS_REASON : INT32 {
  COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC = 0,
  COREWEBVIEW2_MOVE_FOCUS_REASON_NEXT = 1,
  COREWEBVIEW2_MOVE_FOCUS_REASON_PREVIOUS = 2,
};

// The answer to a permission request. DEFAULT leaves the request to the engine's usual handling,
// which may ask the user, so a handler with no opinion need not write anything.
enum COREWEBVIEW2_PERMISSION_STATE : INT32 {
  COREWEBVIEW2_PERMISSION_STATE_DEFAULT = 0,
  COREWEBVIEW2_PERMISSION_STATE_ALLOW = 1,
  COREWEBVIEW2_PERMISSION_STATE_DENY = 2,
};

// A newer runtime may report kinds beyond these; handlers leave unknown kinds alone.
enum COREWEBVIEW2_PERMISSION_KIND : INT32 {
  // Zero means an unknown kind, so a zeroed variable that a failed get_PermissionKind left
  // untouched does not look like a request for a real device.
  COREWEBVIEW2_PERMISSION_KIND_UNKNOWN_PERMISSION = 0,
  COREWEBVIEW2_PERMISSION_KIND_MICROPHONE = 1,
  COREWEBVIEW2_PERMISSION_KIND_CAMERA = 2,
  COREWEBVIEW2_PERMISSION_KIND_GEOLOCATION = 3,
  COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS = 4,
  COREWEBVIEW2_PERMISSION_KIND_OTHER_SENSORS = 5,
  COREWEBVIEW2_PERMISSION_KIND_CLIPBOARD_READ = 6,
  COREWEBVIEW2_PERMISSION_KIND_MULTIPLE_AUTOMATIC_DOWNLOADS = 7,
  COREWEBVIEW2_PERMISSION_KIND_FILE_READ_WRITE = 8,
  COREWEBVIEW2_PERMISSION_KIND_AUTOPLAY = 9,
  COREWEBVIEW2_PERMISSION_KIND_LOCAL_FONTS = 10,
  COREWEBVIEW2_PERMISSION_KIND_MIDI_SYSTEM_EXCLUSIVE_MESSAGES = 11,
  COREWEBVIEW2_PERMISSION_KIND_WINDOW_MANAGEMENT = 12,
};

// Which of the engine's processes failed. A newer runtime may report kinds beyond these.
enum COREWEBVIEW2_PROCESS_FAILED_KIND : INT32 {
  // Zero is a real failure here, and the gravest one: without the browser process the controller
  // and core no longer work and have to be created anew. Check the HRESULT of
  // get_ProcessFailedKind before using the value, or a zeroed variable reads as this kind.
  COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED = 0,
  // The page's own process is gone but the browser process still runs, so the same core can load a
  // document again.
  COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED = 1,
  // The process still exists and may recover, unlike the kinds that end in EXITED.
  COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE = 2,
  COREWEBVIEW2_PROCESS_FAILED_KIND_FRAME_RENDER_PROCESS_EXITED = 3,
  COREWEBVIEW2_PROCESS_FAILED_KIND_UTILITY_PROCESS_EXITED = 4,
  COREWEBVIEW2_PROCESS_FAILED_KIND_SANDBOX_HELPER_PROCESS_EXITED = 5,
  COREWEBVIEW2_PROCESS_FAILED_KIND_GPU_PROCESS_EXITED = 6,
  COREWEBVIEW2_PROCESS_FAILED_KIND_PPAPI_PLUGIN_PROCESS_EXITED = 7,
  COREWEBVIEW2_PROCESS_FAILED_KIND_PPAPI_BROKER_PROCESS_EXITED = 8,
  COREWEBVIEW2_PROCESS_FAILED_KIND_UNKNOWN_PROCESS_EXITED = 9,
};

// Comes from get_Reason of ICoreWebView2ProcessFailedEventArgs2 alone, so with an older runtime
// there is no reason to read. The fixed INT32 type makes a number beyond this list a valid value
// to receive, so a switch over it needs a default.
enum COREWEBVIEW2_PROCESS_FAILED_REASON : INT32 {
  COREWEBVIEW2_PROCESS_FAILED_REASON_UNEXPECTED = 0,
  COREWEBVIEW2_PROCESS_FAILED_REASON_UNRESPONSIVE = 1,
  COREWEBVIEW2_PROCESS_FAILED_REASON_TERMINATED = 2,
  COREWEBVIEW2_PROCESS_FAILED_REASON_CRASHED = 3,
  COREWEBVIEW2_PROCESS_FAILED_REASON_LAUNCH_FAILED = 4,
  COREWEBVIEW2_PROCESS_FAILED_REASON_OUT_OF_MEMORY = 5,
  COREWEBVIEW2_PROCESS_FAILED_REASON_PROFILE_DELETED = 6,
};

// Passed by value in one register; alpha is 255 (opaque) or 0 (transparent), nothing between.
struct COREWEBVIEW2_COLOR {
  // The byte order differs from a COLORREF, so the channels must be copied one by one. RGB(0x11,
  // 0x22, 0x33) is the COLORREF 0x00332211, in memory 11 22 33 00, while the opaque colour here is
  // FF 11 22 33.
  BYTE A;
  BYTE R;
  BYTE G;
  BYTE B;
};

// Interfaces that only appear as parameter types of methods the host never calls.
struct ICoreWebView2WebResourceResponse;
// These stay incomplete, which is enough for a pointer parameter. Calling one of the methods that
// take them with a real handler first needs the interface defined here, slot by slot, together
// with its id.
struct ICoreWebView2NewBrowserVersionAvailableEventHandler;
struct ICoreWebView2ZoomFactorChangedEventHandler;
struct ICoreWebView2MoveFocusRequestedEventHandler;
struct ICoreWebView2FocusChangedEventHandler;
struct ICoreWebView2NavigationStartingEventHandler;
struct ICoreWebView2SourceChangedEventHandler;
struct ICoreWebView2HistoryChangedEventHandler;
struct ICoreWebView2NavigationCompletedEventHandler;
struct ICoreWebView2ScriptDialogOpeningEventHandler;
struct ICoreWebView2FrameInfoCollection;
struct ICoreWebView2WindowFeatures;

// A new top-level document has replaced the old one and is about to load (not raised for
// navigations within a document).
struct ICoreWebView2ContentLoadingEventArgs : IUnknown {
  // True when the engine shows its own error page in place of the document that was asked for.
  virtual HRESULT STDMETHODCALLTYPE get_IsErrorPage(BOOL* isErrorPage) = 0;
  // The same number marks the other events of one navigation, so a handler can tell a late event
  // of an older navigation from one of the current.
  virtual HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* navigationId) = 0;
};

// Invoke comes before any script of the new document runs, including those registered with
// AddScriptToExecuteOnDocumentCreated.
struct ICoreWebView2ContentLoadingEventHandler : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                           ICoreWebView2ContentLoadingEventArgs* args) = 0;
};

struct ICoreWebView2CreateCoreWebView2ControllerCompletedHandler : IUnknown {
  // Look at errorCode first: on failure there is no controller to use. The pointer is lent for the
  // length of the call, so a handler that wants to keep the engine must take its own reference
  // before it returns.
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT errorCode, ICoreWebView2Controller* controller) = 0;
};

// Controllers made from one environment share its browser process and profile folder, which is why
// a popup's engine must come from its opener's environment.
struct ICoreWebView2Environment : IUnknown {
  // Returns before the controller exists; success means only that the work has begun. The result
  // comes to the handler through the thread's message loop, so a caller that blocks here without
  // pumping messages waits for ever.
  virtual HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parentWindow, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) = 0;
  // Stands here to hold slot 4. Without it get_BrowserVersionString would move from slot 5 to 4,
  // and a call to it would run this method with the wrong arguments.
  virtual HRESULT STDMETHODCALLTYPE
  CreateWebResourceResponse(IStream* content, int statusCode, LPCWSTR reasonPhrase, LPCWSTR headers,
                            ICoreWebView2WebResourceResponse** response) = 0;
  // As with every LPWSTR* that the runtime fills in these interfaces, the text is allocated for
  // the caller, who releases it with CoTaskMemFree.
  virtual HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* versionInfo) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_NewBrowserVersionAvailable(
      ICoreWebView2NewBrowserVersionAvailableEventHandler* handler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_NewBrowserVersionAvailable(EventRegistrationToken token) = 0;
};

struct ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler : IUnknown {
  // The first link of the start: the handler asks the environment for a controller, or keeps its
  // own reference to do so later, because the pointer is only lent during the call.
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT errorCode, ICoreWebView2Environment* environment) = 0;
};

// The window message a key event would have been: WM_KEYDOWN, WM_KEYUP, WM_SYSKEYDOWN, WM_SYSKEYUP.
enum COREWEBVIEW2_KEY_EVENT_KIND : INT32 {
  // The SYSTEM kinds are for keys pressed with Alt held, and for F10. A shortcut such as Alt+F4
  // therefore arrives as SYSTEM_KEY_DOWN and is missed by a handler that tests KEY_DOWN alone.
  COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN = 0,
  COREWEBVIEW2_KEY_EVENT_KIND_KEY_UP = 1,
  COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN = 2,
  COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_UP = 3,
};

// The fields of a key message's LPARAM, one by one.
struct COREWEBVIEW2_PHYSICAL_KEY_STATUS {
  // The low 16 bits of the LPARAM; ScanCode is the next 8. An LPARAM of 0x00390001 gives
  // RepeatCount 1 and ScanCode 0x39, with the four flags below false.
  UINT32 RepeatCount;
  UINT32 ScanCode;
  // The flags are bits 24, 29, 30 and 31 of the LPARAM, in this order. BOOL is four bytes wide;
  // bool would shrink the structure that the runtime fills.
  BOOL IsExtendedKey;
  BOOL IsMenuKeyDown;
  // True on a key-down means that the key was down before, so this is auto-repeat. A shortcut that
  // should act once per press tests it.
  BOOL WasKeyDown;
  BOOL IsKeyReleased;
};

// A key or key combination, raised before the page gets it; Handled keeps it from the page and
// from the engine's own handling.
struct ICoreWebView2AcceleratorKeyPressedEventArgs : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_KeyEventKind(COREWEBVIEW2_KEY_EVENT_KIND* keyEventKind) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_VirtualKey(UINT* virtualKey) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_KeyEventLParam(INT* lParam) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  get_PhysicalKeyStatus(COREWEBVIEW2_PHYSICAL_KEY_STATUS* physicalKeyStatus) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) = 0;
  // These arguments offer no deferral, so the decision has to be made before Invoke returns. Long
  // work belongs in the message loop, after Handled is set.
  virtual HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) = 0;
};

struct ICoreWebView2Controller;

struct ICoreWebView2AcceleratorKeyPressedEventHandler : IUnknown {
  // The sender is the controller, not the core as in the page's events, because keys belong to the
  // view in its parent window.
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2Controller* sender,
                                           ICoreWebView2AcceleratorKeyPressedEventArgs* args) = 0;
};

struct ICoreWebView2Controller : IUnknown {
  // The first three slots, 0 to 2, belong to IUnknown, so this is slot 3. Each line below adds
  // one, up to get_CoreWebView2 in slot 25.
  virtual HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* isVisible) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL isVisible) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Bounds(RECT* bounds) = 0;
  // The RECT goes by value: g++ passes the address of a caller's copy, as the runtime expects.
  virtual HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) = 0;
  // A factor, not a percentage: 1.0 is the normal size and 1.5 is 150 percent.
  virtual HRESULT STDMETHODCALLTYPE get_ZoomFactor(double* zoomFactor) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_ZoomFactor(double zoomFactor) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_ZoomFactorChanged(ICoreWebView2ZoomFactorChangedEventHandler* handler,
                                                          EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_ZoomFactorChanged(EventRegistrationToken token) = 0;
  // Sets both in one step, so the page is not laid out once for the new bounds and again for the
  // new zoom. The RECT goes by value as in put_Bounds, and its right and bottom are edges, not
  // sizes: a view 800 wide at left 10 has right 810.
  virtual HRESULT STDMETHODCALLTYPE SetBoundsAndZoomFactor(RECT bounds, double zoomFactor) = 0;
  virtual HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_MoveFocusRequested(
      ICoreWebView2MoveFocusRequestedEventHandler* handler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_MoveFocusRequested(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_GotFocus(ICoreWebView2FocusChangedEventHandler* handler,
                                                 EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_GotFocus(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_LostFocus(ICoreWebView2FocusChangedEventHandler* handler,
                                                  EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_LostFocus(EventRegistrationToken token) = 0;
  // The token written here is the only handle for removing the handler again; the handler itself
  // cannot be used to find the registration.
  virtual HRESULT STDMETHODCALLTYPE add_AcceleratorKeyPressed(
      ICoreWebView2AcceleratorKeyPressedEventHandler* handler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_AcceleratorKeyPressed(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND* parentWindow) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_ParentWindow(HWND parentWindow) = 0;
  // To be called when the parent window moves. The bounds are relative to the parent and do not
  // change then, but the engine has to place its own popups and menus on the screen anew.
  virtual HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() = 0;
  // Shuts the view down at once instead of when the last reference goes. Calls on the controller
  // and its core fail afterwards, so whatever still needs them must come first.
  virtual HRESULT STDMETHODCALLTYPE Close() = 0;
  // Hands out a reference that the caller must release. The core is tied to this controller:
  // holding the core does not keep the view working after Close.
  virtual HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** coreWebView2) = 0;
};

// An older runtime may not answer it: ask for it, and do without when it is missing.
struct ICoreWebView2Controller2 : ICoreWebView2Controller {
  // Slot 26, directly after the base's last one. Adding or dropping a method in
  // ICoreWebView2Controller would shift both colour methods.
  virtual HRESULT STDMETHODCALLTYPE get_DefaultBackgroundColor(COREWEBVIEW2_COLOR* color) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(COREWEBVIEW2_COLOR color) = 0;
};

// The settings belong to one core, and changes to them such as IsScriptEnabled take effect at the
// next navigation, not in the document shown. Set them before the first one.
struct ICoreWebView2Settings : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_IsScriptEnabled(BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_IsScriptEnabled(BOOL value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsWebMessageEnabled(BOOL* value) = 0;
  // When false, the page's postMessage to the host does not arrive, so add_WebMessageReceived's
  // handler hears nothing, and the host's PostWebMessage calls fail too.
  virtual HRESULT STDMETHODCALLTYPE put_IsWebMessageEnabled(BOOL value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_AreDefaultScriptDialogsEnabled(BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AreDefaultScriptDialogsEnabled(BOOL value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsStatusBarEnabled(BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_AreDevToolsEnabled(BOOL* value) = 0;
  // Governs the user's ways to open the tools, such as the context menu and the keyboard. The
  // protocol methods of the core do not depend on it.
  virtual HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_AreDefaultContextMenusEnabled(BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AreDefaultContextMenusEnabled(BOOL value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_AreHostObjectsAllowed(BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AreHostObjectsAllowed(BOOL value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsZoomControlEnabled(BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsBuiltInErrorPageEnabled(BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_IsBuiltInErrorPageEnabled(BOOL value) = 0;
};

struct ICoreWebView2Deferral : IUnknown {
  // Ends the wait that GetDeferral began. Every path that takes a deferral has to reach this,
  // failures included, because the page's request stays open until then.
  virtual HRESULT STDMETHODCALLTYPE Complete() = 0;
};

struct ICoreWebView2PermissionRequestedEventArgs : IUnknown {
  // Names the origin that asks, which may be that of a frame rather than of the top document.
  virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_PermissionKind(COREWEBVIEW2_PERMISSION_KIND* permissionKind) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* isUserInitiated) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_State(COREWEBVIEW2_PERMISSION_STATE* state) = 0;
  // Counts when it is set before Invoke returns, or before Complete when a deferral was taken.
  virtual HRESULT STDMETHODCALLTYPE put_State(COREWEBVIEW2_PERMISSION_STATE state) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) = 0;
};

struct ICoreWebView2PermissionRequestedEventHandler : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                           ICoreWebView2PermissionRequestedEventArgs* args) = 0;
};

struct ICoreWebView2WebMessageReceivedEventArgs : IUnknown {
  // The address of the document that sent the message, as the engine knows it. The message body is
  // written by the page and cannot prove where it came from.
  virtual HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) = 0;
  // Works for any message. A page that posts the string abc gives "abc" here, quotes included,
  // while TryGetWebMessageAsString gives abc without them.
  virtual HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* webMessageAsJson) = 0;
  // Fails when the page posted something other than a string, such as an object or a number, so
  // the HRESULT must be checked before the pointer is used.
  virtual HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* webMessageAsString) = 0;
};

struct ICoreWebView2WebMessageReceivedEventHandler : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                           ICoreWebView2WebMessageReceivedEventArgs* args) = 0;
};

struct ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler : IUnknown {
  // Only from this call on is the script sure to run in new documents; a navigation started
  // earlier may miss it. The id is what RemoveScriptToExecuteOnDocumentCreated takes, and its text
  // must be copied to outlive the call.
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT errorCode, LPCWSTR id) = 0;
};

struct ICoreWebView2ExecuteScriptCompletedHandler : IUnknown {
  // The text is the script's value as JSON: 1 + 1 gives 2, and a string comes with its quotes. A
  // script that throws or has no value gives null with a successful errorCode, so success does not
  // prove that the script did its work.
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT errorCode, LPCWSTR resultObjectAsJson) = 0;
};

struct ICoreWebView2ProcessFailedEventArgs : IUnknown {
  // Slot 3, and the only one that every runtime fills. The details start at slot 4 and need a
  // successful query for the derived interface first.
  virtual HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* kind) = 0;
};

// Only from newer runtimes: ask for it, and do without when it is missing.
struct ICoreWebView2ProcessFailedEventArgs2 : ICoreWebView2ProcessFailedEventArgs {
  virtual HRESULT STDMETHODCALLTYPE get_Reason(COREWEBVIEW2_PROCESS_FAILED_REASON* reason) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ExitCode(int* exitCode) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ProcessDescription(LPWSTR* processDescription) = 0;
  // Holds slot 7 with a type that is declared but not defined, so the collection can be passed on
  // or released only after its interface is added.
  virtual HRESULT STDMETHODCALLTYPE
  get_FrameInfosForFailedProcess(ICoreWebView2FrameInfoCollection** frames) = 0;
};

struct ICoreWebView2ProcessFailedEventHandler : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                           ICoreWebView2ProcessFailedEventArgs* args) = 0;
};

// A request of the page for a new window (window.open, a link to a new window). Handled and no
// new window set: no window opens.
struct ICoreWebView2NewWindowRequestedEventArgs : IUnknown {
  // The address that the new window would show, not that of the page asking for it.
  virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
  // Takes a core made from the same environment as the opener's. The engine then loads the page
  // into it, so the host does not navigate it to the address itself.
  virtual HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2* newWindow) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_NewWindow(ICoreWebView2** newWindow) = 0;
  // Left false with no new window set, the engine opens its own popup. True with a core given
  // through put_NewWindow sends the page there.
  virtual HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* isUserInitiated) = 0;
  // Needed when the new window's engine is still to be created, since that takes a trip through
  // the message loop. The arguments may then be answered after Invoke has returned, until Complete
  // is called.
  virtual HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_WindowFeatures(ICoreWebView2WindowFeatures** features) = 0;
};

// Only from newer runtimes: the window's name, and the frame that asked for the window.
struct ICoreWebView2NewWindowRequestedEventArgs2 : ICoreWebView2NewWindowRequestedEventArgs {
  // Slot 11, after the base's last in slot 10. The name is the target that the page gave, as in
  // the second argument of window.open.
  virtual HRESULT STDMETHODCALLTYPE get_Name(LPWSTR* value) = 0;
};

struct ICoreWebView2FrameInfo : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Name(LPWSTR* name) = 0;
  // The address of the frame's document, which may differ from the core's get_Source when the
  // request came from an embedded frame.
  virtual HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) = 0;
};

struct ICoreWebView2NewWindowRequestedEventArgs3 : ICoreWebView2NewWindowRequestedEventArgs2 {
  // Slot 12. Deriving from the second version, not the first, is what leaves room for get_Name in
  // slot 11.
  virtual HRESULT STDMETHODCALLTYPE get_OriginalSourceFrameInfo(ICoreWebView2FrameInfo** frameInfo) = 0;
};

struct ICoreWebView2NewWindowRequestedEventHandler : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                           ICoreWebView2NewWindowRequestedEventArgs* args) = 0;
};

// Declared up to add_WebMessageReceived (slot 34), the last method the host calls.
struct ICoreWebView2 : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) = 0;
  // The address of the top-level document; the sender of a message or a permission request may be
  // another one.
  virtual HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) = 0;
  // Success means that the navigation was accepted, not that the page has loaded. The address
  // needs its scheme: example.com alone is refused as an invalid argument.
  virtual HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) = 0;
  virtual HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR htmlContent) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_NavigationStarting(
      ICoreWebView2NavigationStartingEventHandler* handler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_NavigationStarting(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_ContentLoading(ICoreWebView2ContentLoadingEventHandler* handler,
                                                       EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_ContentLoading(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_SourceChanged(ICoreWebView2SourceChangedEventHandler* handler,
                                                      EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_SourceChanged(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_HistoryChanged(ICoreWebView2HistoryChangedEventHandler* handler,
                                                       EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_HistoryChanged(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_NavigationCompleted(
      ICoreWebView2NavigationCompletedEventHandler* handler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_NavigationCompleted(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_FrameNavigationStarting(
      ICoreWebView2NavigationStartingEventHandler* handler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_FrameNavigationStarting(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_FrameNavigationCompleted(
      ICoreWebView2NavigationCompletedEventHandler* handler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_FrameNavigationCompleted(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_ScriptDialogOpening(
      ICoreWebView2ScriptDialogOpeningEventHandler* handler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_ScriptDialogOpening(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_PermissionRequested(
      ICoreWebView2PermissionRequestedEventHandler* handler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_PermissionRequested(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* handler,
                                                      EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_ProcessFailed(EventRegistrationToken token) = 0;
  // Returns before the script is registered, and the handler's Invoke reports the end. The script
  // also runs in the documents of frames, so one meant for the top document has to check for
  // itself.
  virtual HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR javaScript, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) = 0;
  virtual HRESULT STDMETHODCALLTYPE RemoveScriptToExecuteOnDocumentCreated(LPCWSTR id) = 0;
  // Runs in the top document as it is at that moment and leaves nothing behind for later ones,
  // unlike AddScriptToExecuteOnDocumentCreated.
  virtual HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR javaScript,
                                                  ICoreWebView2ExecuteScriptCompletedHandler* handler) = 0;
  // CapturePreview takes an enum that the host never uses; the slot keeps its place.
  virtual HRESULT STDMETHODCALLTYPE CapturePreview(INT32 imageFormat, IStream* imageStream,
                                                   IUnknown* handler) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reload() = 0;
  // The text must be valid JSON or the call fails, so plain text goes through
  // PostWebMessageAsString.
  virtual HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR webMessageAsJson) = 0;
  virtual HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR webMessageAsString) = 0;
  // Slot 34 is 3 for IUnknown plus 32 methods here, less one because counting starts at 0. A
  // method added below this line would push every slot of the two derived interfaces one place on.
  virtual HRESULT STDMETHODCALLTYPE add_WebMessageReceived(
      ICoreWebView2WebMessageReceivedEventHandler* handler, EventRegistrationToken* token) = 0;
};

// The same interface as ICoreWebView2 and the same table, declared on to the NewWindowRequested
// pair (slots 35 to 45). Apart from ICoreWebView2 so that an engine made for tests, which fills
// every slot it declares, need not fill these: the host reaches them by a cast of the core.
struct ICoreWebView2WithNewWindows : ICoreWebView2 {
  // Slot 35, which is why it follows directly on the base's add_WebMessageReceived.
  virtual HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(EventRegistrationToken token) = 0;
  // The handler parameter is typed as plain IUnknown, so the compiler accepts any COM object. The
  // runtime calls Invoke in slot 3 of what it gets, so pass an
  // ICoreWebView2CallDevToolsProtocolMethodCompletedHandler and nothing else.
  virtual HRESULT STDMETHODCALLTYPE CallDevToolsProtocolMethod(LPCWSTR methodName, LPCWSTR parametersAsJson,
                                                               IUnknown* handler) = 0;
  // Matches the id that ICoreWebView2BrowserProcessExitedEventArgs reports, so read it while the
  // engine lives if an exit has to be recognised later.
  virtual HRESULT STDMETHODCALLTYPE get_BrowserProcessId(UINT32* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CanGoBack(BOOL* canGoBack) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CanGoForward(BOOL* canGoForward) = 0;
  virtual HRESULT STDMETHODCALLTYPE GoBack() = 0;
  virtual HRESULT STDMETHODCALLTYPE GoForward() = 0;
  // What comes back is an ICoreWebView2DevToolsProtocolEventReceiver behind an IUnknown pointer;
  // cast it before adding a handler. Most protocol domains send no events until their enable
  // method has been called.
  virtual HRESULT STDMETHODCALLTYPE GetDevToolsProtocolEventReceiver(LPCWSTR eventName,
                                                                     IUnknown** receiver) = 0;
  virtual HRESULT STDMETHODCALLTYPE Stop() = 0;
  virtual HRESULT STDMETHODCALLTYPE add_NewWindowRequested(
      ICoreWebView2NewWindowRequestedEventHandler* handler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_NewWindowRequested(EventRegistrationToken token) = 0;
};

// The type has no id of its own because it is only a longer view of the same table. A query for it
// therefore succeeds on any object that answers ICoreWebView2, even on one whose table ends at
// slot 34, and so does not prove that slots 35 and up exist.
template <>
inline constexpr const IID* kInterfaceId<ICoreWebView2WithNewWindows> = &IID_ICoreWebView2;

// The page asked to close its window (window.close() where the engine allows it). There are no
// event arguments: args is null.
struct ICoreWebView2WindowCloseRequestedEventHandler : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, IUnknown* args) = 0;
};

// The rest of ICoreWebView2's table, to WindowCloseRequested (slots 46 to 60). The slots between
// keep their places without the parameters that the host never gives.
struct ICoreWebView2WithWindowClose : ICoreWebView2WithNewWindows {
  // Slots 46 to 58 are placeholders that must not be called as declared: the runtime's methods
  // expect arguments that these signatures do not pass. Give one its true parameters before using
  // it.
  virtual HRESULT STDMETHODCALLTYPE add_DocumentTitleChanged() = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_DocumentTitleChanged() = 0;
  virtual HRESULT STDMETHODCALLTYPE get_DocumentTitle() = 0;
  virtual HRESULT STDMETHODCALLTYPE AddHostObjectToScript() = 0;
  virtual HRESULT STDMETHODCALLTYPE RemoveHostObjectFromScript() = 0;
  virtual HRESULT STDMETHODCALLTYPE OpenDevToolsWindow() = 0;
  virtual HRESULT STDMETHODCALLTYPE add_ContainsFullScreenElementChanged() = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_ContainsFullScreenElementChanged() = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ContainsFullScreenElement() = 0;
  virtual HRESULT STDMETHODCALLTYPE add_WebResourceRequested() = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_WebResourceRequested() = 0;
  virtual HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter() = 0;
  virtual HRESULT STDMETHODCALLTYPE RemoveWebResourceRequestedFilter() = 0;
  // The thirteen placeholders start at slot 46, so this is slot 46 + 13 = 59.
  virtual HRESULT STDMETHODCALLTYPE add_WindowCloseRequested(
      ICoreWebView2WindowCloseRequestedEventHandler* handler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_WindowCloseRequested(EventRegistrationToken token) = 0;
};

// Shares the core's id for the same reason as ICoreWebView2WithNewWindows, and with the same
// limit: the answer to the query says nothing about how far the table goes.
template <>
inline constexpr const IID* kInterfaceId<ICoreWebView2WithWindowClose> = &IID_ICoreWebView2;

// CallDevToolsProtocolMethod's answer: the method's result object as JSON text.
struct ICoreWebView2CallDevToolsProtocolMethodCompletedHandler : IUnknown {
  // A method that the protocol refuses shows up here in errorCode, after
  // CallDevToolsProtocolMethod itself has returned success. The text is lent for the call and must
  // be copied to be kept.
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT errorCode, LPCWSTR returnObjectAsJson) = 0;
};

struct ICoreWebView2DevToolsProtocolEventReceivedEventArgs : IUnknown {
  // The event's parameters as one JSON object. The event's name is not part of it, so a handler
  // used for several receivers has to know which one it serves.
  virtual HRESULT STDMETHODCALLTYPE get_ParameterObjectAsJson(LPWSTR* parameterObjectAsJson) = 0;
};

struct ICoreWebView2DevToolsProtocolEventReceivedEventHandler : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                           ICoreWebView2DevToolsProtocolEventReceivedEventArgs* args) = 0;
};

// What GetDevToolsProtocolEventReceiver gives for one event name.
struct ICoreWebView2DevToolsProtocolEventReceiver : IUnknown {
  // One receiver stands for one event name, so each event needs its own receiver and registration.
  virtual HRESULT STDMETHODCALLTYPE add_DevToolsProtocolEventReceived(
      ICoreWebView2DevToolsProtocolEventReceivedEventHandler* handler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_DevToolsProtocolEventReceived(EventRegistrationToken token) = 0;
};

struct ICoreWebView2BrowserProcessExitedEventArgs : IUnknown {
  // COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND: 0 normal, 1 failed.
  virtual HRESULT STDMETHODCALLTYPE get_BrowserProcessExitKind(INT32* kind) = 0;
  // Tells which browser process ended. After a restart of the engine, the exit of the old process
  // can still arrive, and this id tells it from the new one.
  virtual HRESULT STDMETHODCALLTYPE get_BrowserProcessId(UINT32* id) = 0;
};

struct ICoreWebView2BrowserProcessExitedEventHandler : IUnknown {
  // The sender is the environment, not a core, so the event can still arrive after the controllers
  // have been closed.
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2Environment* sender,
                                           ICoreWebView2BrowserProcessExitedEventArgs* args) = 0;
};

// Environments 2 to 4 are passed over: their slots keep their places, unnamed by parameters the
// host never gives (on x64 the caller owns the arguments). Ask for it, and do without when the
// runtime is older.
struct ICoreWebView2Environment5 : ICoreWebView2Environment {
  // The base ends at slot 7, so these four placeholders fill slots 8 to 11 and
  // add_BrowserProcessExited lands in slot 12, its place in the runtime's table. Removing one
  // would make the call run a different method.
  virtual HRESULT STDMETHODCALLTYPE CreateWebResourceRequest() = 0;                 // Environment2
  virtual HRESULT STDMETHODCALLTYPE CreateCoreWebView2CompositionController() = 0;  // Environment3
  virtual HRESULT STDMETHODCALLTYPE CreateCoreWebView2PointerInfo() = 0;            // Environment3
  virtual HRESULT STDMETHODCALLTYPE GetAutomationProviderForWindow() = 0;           // Environment4
  virtual HRESULT STDMETHODCALLTYPE add_BrowserProcessExited(
      ICoreWebView2BrowserProcessExitedEventHandler* handler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_BrowserProcessExited(EventRegistrationToken token) = 0;
};

// Implemented by the host and handed to the runtime's loader export.
struct ICoreWebView2EnvironmentOptions : IUnknown {
  // Here the roles are reversed: the runtime calls and the host fills in the value. The text must
  // come from CoTaskMemAlloc, because the runtime frees it with CoTaskMemFree; a pointer to a
  // literal or to a string's own buffer would corrupt the heap.
  virtual HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) = 0;
  // The implementation has to write the BOOL before it returns success, since the runtime reads it
  // then.
  virtual HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL allow) = 0;
};
