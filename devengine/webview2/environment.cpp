// The runtime's entry point and the environment that it makes.
#include "devengine/devengine.h"

#include <windows.h>
// shlobj.h needs the declarations of windows.h first.
#include <shlobj.h>

#include <memory>
#include <thread>

#include "common/file_attributes.h"
#include "common/module_path.h"
#include "devengine/browser/browser.h"
#include "devengine/browser/chromium_launch.h"
#include "devengine/protocol/engine_log.h"
#include "devengine/webview2/controller_creation.h"
#include "devengine/webview2/event_args.h"
#include "webview/com_object.h"

namespace devengine {

namespace {

using webview::ComObject;
using webview::ComPtr;

// Each controller made here gets the same Browser, and the shared_ptr keeps that object alive as
// long as the host holds the environment.
class Environment final : public ComObject<ICoreWebView2Environment> {
 public:
  explicit Environment(std::shared_ptr<Browser> browser) : browser_(std::move(browser)) {}

  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override {
    return createController(browser_, parent, handler);
  }
  HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream*, int, LPCWSTR, LPCWSTR,
                                                      ICoreWebView2WebResourceResponse**) override {
    return notImplemented("ICoreWebView2Environment::CreateWebResourceResponse");
  }
  HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* version) override {
    return copyOut(utf8ToUtf16(browser_->version), version);
  }
  HRESULT STDMETHODCALLTYPE add_NewBrowserVersionAvailable(
      ICoreWebView2NewBrowserVersionAvailableEventHandler*, EventRegistrationToken*) override {
    return notImplemented("ICoreWebView2Environment::add_NewBrowserVersionAvailable");
  }
  HRESULT STDMETHODCALLTYPE remove_NewBrowserVersionAvailable(EventRegistrationToken) override {
    return notImplemented("ICoreWebView2Environment::remove_NewBrowserVersionAvailable");
  }

 private:
  std::shared_ptr<Browser> browser_;
};

using EnvironmentHandler = ComPtr<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>;

// A start in progress: the browser is started on a worker thread (it blocks until the browser
// listens); the result comes back to the host's thread through a message-only window.
struct Start {
  BrowserLaunch launch;
  EnvironmentHandler handler;
  HWND window = nullptr;
  // Empty until the worker is done, and still empty after a failed start; error then holds the
  // reason.
  std::optional<StartedBrowser> started;
  std::string error;
};

constexpr UINT kStarted = WM_APP + 1;
constexpr const wchar_t* kStartWindowClass = L"DevEngineStartWindow";

void failStart(const EnvironmentHandler& handler, const std::string& why, HRESULT result) {
  log("starting the browser failed: " + why);
  handler->Invoke(result, nullptr);
}

// The connection works: the browser answers a first command within the time limit.
void finishStart(const std::shared_ptr<Start>& start) {
  if (!start->started) {
    failStart(start->handler, start->error, E_FAIL);
    return;
  }
  auto browser = std::make_shared<Browser>();
  browser->profileFolder = start->launch.profileFolder;
  browser->lease = std::move(start->started->lease);
  browser->protocol = std::make_shared<Protocol>(std::move(start->started->connection));
  browser->keys = std::move(start->started->keys);
  // deliverTo gets a plain pointer that owns nothing, so the protocol has to be made first; keys
  // may be null.
  if (browser->keys) browser->keys->deliverTo(browser->protocol.get());
  const EnvironmentHandler handler = start->handler;
  // The callback's copy of browser is the only owner once this function returns: it keeps the
  // browser and its protocol alive until the answer comes.
  browser->protocol->send("Browser.getVersion", Json::object(), "",
                          [browser, handler](const Json& result, const std::string& error) {
                            if (!error.empty()) {
                              // The browser already runs, so it is ended before the host hears of
                              // the failure.
                              browser->end();
                              failStart(handler, "Browser.getVersion: " + error, E_FAIL);
                              return;
                            }
                            const std::string product = result["product"].asUtf8();
                            // "Name/1.2" has its slash at 4, so the version is the text from 5,
                            // "1.2"; a product without a slash is kept whole.
                            const std::size_t slash = product.find('/');
                            browser->version =
                                slash == std::string::npos ? product : product.substr(slash + 1);
                            log("browser " + product + " started");
                            ComPtr<ICoreWebView2Environment> environment;
                            environment.attach(new Environment(browser));
                            handler->Invoke(S_OK, environment.get());
                          });
}

LRESULT CALLBACK startWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kStarted) {
    // Takes back the heap copy that the worker posted, so it is freed on return, after the window
    // is destroyed.
    std::unique_ptr<std::shared_ptr<Start>> start(reinterpret_cast<std::shared_ptr<Start>*>(lParam));
    finishStart(*start);
    DestroyWindow(window);
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

// WebView2's default: "<exe file name>.WebView2" beside the executable.
std::wstring defaultUserDataFolder() {
  return executablePath() + L".WebView2";
}

std::wstring environmentText(const wchar_t* name) {
  wchar_t value[4096];
  // The call returns 0 for an unset variable and, for a value that does not fit with its
  // terminator, the size it needs. 4095 characters are therefore the longest value read; anything
  // longer counts as unset.
  const DWORD length = GetEnvironmentVariableW(name, value, 4096);
  return length > 0 && length < 4096 ? std::wstring(value, length) : L"";
}

// A member pointer lets one function read different text options; null options, a failed getter
// and a null text all give "".
std::wstring optionText(ICoreWebView2EnvironmentOptions* options,
                        HRESULT (STDMETHODCALLTYPE ICoreWebView2EnvironmentOptions::*getter)(LPWSTR*)) {
  if (!options) return L"";
  LPWSTR value = nullptr;
  if (FAILED((options->*getter)(&value)) || !value) return L"";
  std::wstring text(value);
  CoTaskMemFree(value);
  return text;
}

}  // namespace

}  // namespace devengine

using namespace devengine;

// A failure found before the thread starts is the return value, and the handler is not called;
// after S_OK the outcome of the launch arrives through the handler. The calling thread has to run
// a message loop, since the window that gets the result belongs to it.
HRESULT STDMETHODCALLTYPE CreateWebViewEnvironmentWithOptionsInternal(
    BOOL, INT32, PCWSTR userDataFolder, IUnknown* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  if (!handler) return E_POINTER;
  const std::wstring folder = userDataFolder && *userDataFolder ? userDataFolder : defaultUserDataFolder();
  // A host folder of "C:\App" gives the profile "C:\App\EBWebView".
  const std::wstring profile = folder + L"\\EBWebView";
  if (!isExistingFolder(profile)) {
    // Makes missing parent folders too, and returns the error code itself. A folder that has
    // appeared since the check counts as success.
    const int created = SHCreateDirectoryExW(nullptr, profile.c_str(), nullptr);
    if (created != ERROR_SUCCESS && created != ERROR_ALREADY_EXISTS) return HRESULT_FROM_WIN32(created);
  }
  setLogFolder(profile);
  log("start: the host asks for the environment");

  auto start = std::make_shared<Start>();
  start->launch.profileFolder = profile;
  start->launch.chromium = chromiumPath();
  // The file check needs a Windows path: "/opt/b/chrome" becomes "Z:\opt\b\chrome". The launch
  // keeps the path with its slashes.
  std::wstring browserOnDrive = L"Z:" + utf8ToUtf16(start->launch.chromium);
  for (wchar_t& c : browserOnDrive)
    if (c == L'/') c = L'\\';
  if (!isExistingFile(browserOnDrive)) {
    log("the browser " + start->launch.chromium + " is missing");
    return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  }

  const ComPtr<ICoreWebView2EnvironmentOptions> hostOptions =
      webview::query<ICoreWebView2EnvironmentOptions>(options);
  // The same sources of browser arguments as WebView2: the options and the environment variable.
  for (const std::wstring& text :
       {optionText(hostOptions.get(), &ICoreWebView2EnvironmentOptions::get_AdditionalBrowserArguments),
        environmentText(L"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS")})
    for (std::string& argument : splitArguments(utf16ToUtf8(text)))
      start->launch.arguments.push_back(std::move(argument));
  const std::wstring language = optionText(hostOptions.get(), &ICoreWebView2EnvironmentOptions::get_Language);
  if (!language.empty()) start->launch.arguments.push_back("--lang=" + utf16ToUtf8(language));

  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = startWindowProcedure;
  windowClass.hInstance = thisModule();
  windowClass.lpszClassName = kStartWindowClass;
  // A second start finds the class registered already, so the result is ignored; a missing class
  // shows when the window cannot be created.
  RegisterClassExW(&windowClass);
  start->window =
      CreateWindowExW(0, kStartWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, thisModule(), nullptr);
  if (!start->window) return HRESULT_FROM_WIN32(GetLastError());
  start->handler = EnvironmentHandler::share(handler);

  // Nothing locks Start: this thread has finished writing it before the worker begins, and the
  // worker's writes are done before it posts the message.
  std::thread([start] {
    start->started = launchChromium(start->launch, start->error);
    if (start->started) log("start: the browser runs and its DevTools connection is open");
    // A message carries only a pointer-sized value, so ownership crosses as a heap copy: the
    // window procedure frees it, or this thread if the post fails.
    auto* message = new std::shared_ptr<Start>(start);
    if (!PostMessageW(start->window, kStarted, 0, reinterpret_cast<LPARAM>(message))) delete message;
  }).detach();
  return S_OK;
}

HRESULT STDMETHODCALLTYPE DllCanUnloadNow() {
  // Keeps COM from unloading the module, whose code the detached thread and the registered window
  // class may still use.
  return S_FALSE;
}
