#pragma once
// The development engine: a WebView2 runtime client library (EmbeddedBrowserWebView.dll) for
// running the program under Wine, where there is no WebView2. It shows the pages in Debian's
// Chromium (/usr/bin/chromium, or $DEVENGINE_CHROMIUM), which it drives through the DevTools
// protocol over a loopback WebSocket. The program reaches it only through its normal loader:
// the build lays it out as an installed runtime, <version>\EBWebView\x64\, and
// cmake/wine-prefix.sh registers that folder under the per-user EdgeUpdate ClientState key.
//
// The window. Chromium's window is a top-level window of its own (app mode: no tabs, no address
// bar), not a child of the program's window. It is laid over the parent's client area in screen
// coordinates whenever the program sets the bounds, reports a move of the parent
// (NotifyParentWindowPositionChanged) or moves focus into the page, which also raises it (so
// activating the program's window brings the page forward). Hiding minimises it, which needs a
// window manager; under a bare X server it stays where it is. A window manager may add its own
// frame around it, and the two windows stay two entries in the task list: other windows can come
// between them. Closing Chromium's window closes the program's window, as one window would; a
// browser that ends without its window closing first (killed, crashed) is a process failure.
// The browser ends with the program however the program ends: a small watcher beside it waits on
// a lock that the program holds on a file of the profile, which Wine lets go when the program's
// process ends (a crash or a kill included).
//
// Where it differs from WebView2:
// - Permission requests cannot be observed: the protocol reports none. The handlers added with
//   add_PermissionRequested are asked once per origin, when a top-level document of that origin
//   arrives, about microphone, camera, geolocation, notifications and clipboard reading (with
//   IsUserInitiated FALSE and the document's address as Uri); an allow or a deny is then set for
//   that origin in the browser, a default leaves the browser's own prompt. No deferrals.
// - WebMessageReceived fires for the top-level document's main world only (frames inside the
//   page have no channel to the host here), with the document's address as the browser reports
//   it as Source. window.chrome.webview is defined by a script that runs before any script the
//   host adds, in every document. A message that the host posts while the browser shows no
//   document (during a navigation, after the renderer ended) reaches none and is logged.
// - NavigateToString opens about:blank from the browser (a new opaque origin, as WebView2 has
//   it) and writes the text into that document; Reload while that document is shown writes the
//   text into a new one the same way.
// - ExecuteScript gives "null" for a script that throws.
// - Settings are stored; scripts on/off, web messages on/off and the developer tools flag (a
//   developer tools window is closed as it opens) are honoured, the others have no effect.
// - ProcessFailed reports three kinds, on the host's thread from its message loop:
//   RENDER_PROCESS_EXITED when the browser reports the page's renderer gone (crashed, killed, out
//   of memory: the reason follows the browser's status, ExitCode is its code, for a kill the
//   signal), BROWSER_PROCESS_EXITED when the connection to the browser ends without the host
//   closing the controller (the reason and ExitCode from the browser's exit status as its watcher
//   gives it, 128 + the signal for a signal; the report waits up to 2 s for that status), and
//   RENDER_PROCESS_UNRESPONSIVE (reason UNRESPONSIVE, ExitCode STILL_ACTIVE, as WebView2 gives)
//   while the page's main thread does not answer. The browser reports no hang over the protocol,
//   so the engine probes: a trivial script in the page, sent again a second after each answer;
//   one without an answer for 15 s makes a report, repeated every 15 s until the answer comes,
//   each written to "engine.log" with the word "unresponsive" ($DEVENGINE_UNRESPONSIVE_MS sets
//   another period, for tests). Frames' own renderers and the helper processes (GPU, utility)
//   are not reported; ProcessDescription is empty and FrameInfosForFailedProcess is not
//   implemented. After a browser exit the view is dead: the host releases it and creates a new
//   environment, which starts a new browser on the same profile once the old one is gone.
// - NewWindowRequested is raised for every new page that a page's frame asks for (window.open, a
//   link or form to a new window), from the top-level document and from frames alike, gesture or
//   not: the browser's popup blocker is off, as in WebView2. Uri is the address asked for,
//   IsUserInitiated whether a user's gesture started it, OriginalSourceFrameInfo the frame that
//   asked; the new page waits at its start while the host decides, deferral included. NewWindow
//   moves it into a view the host made. Handled without a NewWindow closes it; unlike WebView2,
//   the browser has made the page by then: it runs, offline and with every request of it failed
//   before it leaves the browser, until its first request has been failed, then closes. Not
//   handled, the browser's own window stays, a window of the browser that the host does not
//   control. The opener waits while the host decides (WebView2 returns at once). WindowFeatures
//   are not implemented.
// - Script dialogs (alert, confirm, prompt, the page's "Leave site?") are the browser's own, as
//   WebView2 shows its own by default; the DevTools Page.javascriptDialogOpening and Closed
//   events report them. ScriptDialogOpening is not implemented, and turning the default dialogs
//   off changes nothing.
// - window.close() of the top-level document never closes the browser's window: the engine's
//   page script hands it to the engine, which raises WindowCloseRequested where WebView2 does (a
//   window that a script opened, or one whose history holds a single document since the host's
//   first navigation) and otherwise refuses, with the browser's warning on the page's console.
//   A script that calls the browser's own close() taken from another window is not caught.
// - DefaultBackgroundColor (ICoreWebView2Controller2) is the colour the page shows where a
//   document paints nothing; it is set again for every new document, and a change shows at once.
// - ContentLoading is raised when the browser commits a new top-level document (a text document
//   of NavigateToString included; navigations within a document raise nothing), after the
//   document's first scripts may have run, which WebView2 raises before them. IsErrorPage is
//   TRUE for the browser's own error page; NavigationId counts the documents, as no
//   NavigationStarting shares it.
// - AcceleratorKeyPressed (controller) is raised for Alt+F4 only, press and release, before the
//   page sees it: the browser's watcher holds an X key grab on the browser's windows, so a page
//   stuck in a loop cannot keep the key (the browser itself hands every key to the page first).
//   Unhandled, the key goes to the parent's top-level window as its WM_SYSKEYDOWN/WM_SYSKEYUP,
//   where Alt+F4 is the window's close; the page and the browser never get it. The view is the
//   one placed where the window with the key is, else the latest; without an X display or
//   libX11 there is no grab and no event.
// - No other navigation events, no focus or zoom events; zoom stays 1. Every method that is not implemented
//   answers E_NOTIMPL and is written to "engine.log" in the profile folder.
// - One browser per environment, with its profile in <user data folder>\EBWebView; closing the
//   controller ends that browser. Browser arguments come from the options and from
//   WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS, as with WebView2; Chromium's own protections apply
//   (for example, public documents may not reach loopback or private addresses).
//
// Failures never hang the host: starting the browser has 30 s, every protocol command 20 s; a
// missing browser fails the environment creation at once, any other failure arrives as a failed
// environment or controller creation.
#include <windows.h>

#include "webview/webview2.h"

// The runtime's entry point, as the host's loader calls it. The runtime type (installed or
// fixed version) makes no difference here.
extern "C" __declspec(dllexport) HRESULT STDMETHODCALLTYPE CreateWebViewEnvironmentWithOptionsInternal(
    BOOL, INT32 runtimeType, PCWSTR userDataFolder, IUnknown* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);

// The environment's objects and threads live as long as the process: it is never unloaded.
extern "C" __declspec(dllexport) HRESULT STDMETHODCALLTYPE DllCanUnloadNow();
