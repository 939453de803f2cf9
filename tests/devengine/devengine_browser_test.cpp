// The development engine against Debian's Chromium: the library loaded as the host's loader
// loads it, a real browser started, the page driven through the WebView2 interfaces. Where a
// test needs what only a user can do (a click), it acts through a second DevTools connection of
// its own, as a user's input would reach the page.
#include <windows.h>
#include <winsock2.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "devengine/protocol/json.h"
#include "devengine/protocol/websocket.h"
#include "devengine/webview2/core_slots.h"
#include "webview/com_object.h"
#include "webview/com_ptr.h"
#include "webview/webview2.h"

namespace {

using webview::ComPtr;

using CreateEnvironment = HRESULT(STDMETHODCALLTYPE*)(
    BOOL, INT32, PCWSTR, IUnknown*, ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);
using NewWindowHandler = webview::Handler<ICoreWebView2NewWindowRequestedEventHandler, ICoreWebView2*,
                                          ICoreWebView2NewWindowRequestedEventArgs*>;

std::wstring windowsPath(const std::string& linuxPath) {
  std::wstring path = L"Z:" + devengine::utf8ToUtf16(linuxPath);
  for (wchar_t& c : path)
    if (c == L'/') c = L'\\';
  return path;
}

// Runs the thread's message loop until done() holds or the time is up.
bool pumpUntil(const std::function<bool()>& done, DWORD timeLimitMs) {
  const ULONGLONG deadline = GetTickCount64() + timeLimitMs;
  while (!done()) {
    if (GetTickCount64() > deadline) return false;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
  return true;
}

void pumpFor(DWORD ms) {
  pumpUntil([] { return false; }, ms);
}

// Deletes the folder and what it holds, as far as it can; once, whatever it meets. (The standard
// library's remove_all can keep meeting the browser's dangling lock links under Wine.)
void removeTree(const std::wstring& folder) {
  WIN32_FIND_DATAW entry;
  const HANDLE found = FindFirstFileW((folder + L"\\*").c_str(), &entry);
  if (found != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = entry.cFileName;
      if (name == L"." || name == L"..") continue;
      const std::wstring path = folder + L"\\" + name;
      if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
          !(entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
        removeTree(path);
      else
        DeleteFileW(path.c_str());
    } while (FindNextFileW(found, &entry));
    FindClose(found);
  }
  RemoveDirectoryW(folder.c_str());
}

std::string readText(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// A DevTools connection of the test's own to the engine's browser, one command at a time.
class DevTools {
 public:
  explicit DevTools(const std::filesystem::path& profile) {
    const std::string active = readText(profile / L"DevToolsActivePort");
    const std::size_t newline = active.find('\n');
    std::string path = active.substr(newline + 1);
    while (!path.empty() && (path.back() == '\n' || path.back() == '\r')) path.pop_back();
    std::string error;
    socket_ = devengine::WebSocket::connect(static_cast<std::uint16_t>(std::stoi(active.substr(0, newline))),
                                            path, 10000, error);
    EXPECT_TRUE(socket_) << error;
  }

  // Sends the command without waiting for its answer: a user's input or script that opens a
  // window is answered only once the engine, which runs on this thread, let the window start.
  long long post(const std::string& method, devengine::Json params, const std::string& session = "") {
    const long long id = nextId_++;
    devengine::Json message = devengine::Json::object();
    message.set("id", devengine::Json(id)).set("method", devengine::Json(std::string_view(method)));
    message.set("params", std::move(params));
    if (!session.empty()) message.set("sessionId", devengine::Json(std::string_view(session)));
    if (!socket_ || !socket_->sendText(message.dump())) return 0;
    return id;
  }

  devengine::Json command(const std::string& method, devengine::Json params,
                          const std::string& session = "") {
    const long long id = post(method, std::move(params), session);
    if (id == 0) return devengine::Json();
    for (;;) {
      const std::optional<std::string> text = socket_->receive();
      if (!text) return devengine::Json();
      const std::optional<devengine::Json> reply = devengine::parseJson(*text);
      if (reply && (*reply)["id"].asNumber() == id) return (*reply)["result"];
    }
  }

  std::vector<std::string> pageAddresses() {
    std::vector<std::string> pages;
    const devengine::Json targets = command("Target.getTargets", devengine::Json::object())["targetInfos"];
    for (std::size_t i = 0; i < targets.size(); ++i)
      if (targets.at(i)["type"].asUtf8() == "page") pages.push_back(targets.at(i)["url"].asUtf8());
    return pages;
  }

  // Runs the expression in the page (or the cross-site frame, by its kind "iframe") whose
  // address starts with prefix, as a user's action would.
  void actAsUser(const std::string& pagePrefix, const std::string& expression, const char* kind = "page") {
    const devengine::Json targets = command("Target.getTargets", devengine::Json::object())["targetInfos"];
    for (std::size_t i = 0; i < targets.size(); ++i) {
      const devengine::Json& target = targets.at(i);
      if (target["type"].asUtf8() != kind || target["url"].asUtf8().rfind(pagePrefix, 0) != 0) continue;
      const std::string session =
          command("Target.attachToTarget", devengine::Json::object()
                                               .set("targetId", target["targetId"])
                                               .set("flatten", devengine::Json(true)))["sessionId"]
              .asUtf8();
      post("Runtime.evaluate",
           devengine::Json::object()
               .set("expression", devengine::Json(std::string_view(expression)))
               .set("userGesture", devengine::Json(true)),
           session);
      return;
    }
    ADD_FAILURE() << "no page at " << pagePrefix;
  }

 private:
  std::unique_ptr<devengine::WebSocket> socket_;
  long long nextId_ = 1;
};

class DevEngineBrowser : public ::testing::Test {
 protected:
  void SetUp() override {
    // A report a second, not WebView2's every 15 s: the busy page need not compute for long.
    SetEnvironmentVariableW(L"DEVENGINE_UNRESPONSIVE_MS", L"1000");
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    userData_ = std::filesystem::path(temp) / (L"devengine-test-" + std::to_wstring(GetCurrentProcessId()) +
                                               L"-" + std::to_wstring(GetTickCount64()));
    std::filesystem::create_directories(userData_);
    library_ = LoadLibraryW(windowsPath(DEVENGINE_LIBRARY).c_str());
    ASSERT_TRUE(library_) << DEVENGINE_LIBRARY;
    const auto create = reinterpret_cast<CreateEnvironment>(
        reinterpret_cast<void*>(GetProcAddress(library_, "CreateWebViewEnvironmentWithOptionsInternal")));
    ASSERT_TRUE(create);
    window_ = CreateWindowExW(0, L"STATIC", L"devengine test", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 800,
                              600, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(window_);

    HRESULT result = E_PENDING;
    ComPtr<ICoreWebView2Environment> environment;
    auto environmentMade =
        webview::EnvironmentCompletedHandler::make([&](HRESULT error, ICoreWebView2Environment* made) {
          result = error;
          if (made) environment = ComPtr<ICoreWebView2Environment>::share(made);
          return S_OK;
        });
    ASSERT_EQ(create(FALSE, 0, userData_.wstring().c_str(), nullptr, environmentMade.get()), S_OK);
    ASSERT_TRUE(pumpUntil([&] { return result != E_PENDING; }, 40000));
    ASSERT_EQ(result, S_OK);
    environment_ = environment;

    result = E_PENDING;
    auto controllerMade =
        webview::ControllerCompletedHandler::make([&](HRESULT error, ICoreWebView2Controller* made) {
          result = error;
          if (made) controller_ = ComPtr<ICoreWebView2Controller>::share(made);
          return S_OK;
        });
    ASSERT_EQ(environment->CreateCoreWebView2Controller(window_, controllerMade.get()), S_OK);
    ASSERT_TRUE(pumpUntil([&] { return result != E_PENDING; }, 30000));
    ASSERT_EQ(result, S_OK);
    ASSERT_EQ(controller_->get_CoreWebView2(core_.put()), S_OK);
  }

  void TearDown() override {
    if (HasFailure()) std::cout << "engine log:\n" << engineLog() << std::endl;
    environment_.reset();
    if (controller_) controller_->Close();
    if (window_) DestroyWindow(window_);
    // The browser ends a moment after the controller closed; its files go after it.
    pumpUntil([&] { return std::filesystem::exists(profile() / L"browser-ended"); }, 10000);
    removeTree(userData_.wstring());
  }

  std::filesystem::path profile() const { return userData_ / L"EBWebView"; }
  std::string engineLog() const { return readText(profile() / L"engine.log"); }

  // The script's JSON result; empty when it gave none within the time limit.
  std::wstring run(const std::wstring& script, DWORD timeLimitMs = 25000) {
    std::wstring json;
    bool done = false;
    auto completed = webview::ScriptExecutedHandler::make([&](HRESULT error, LPCWSTR result) {
      if (SUCCEEDED(error) && result) json = result;
      done = true;
      return S_OK;
    });
    EXPECT_EQ(core_->ExecuteScript(script.c_str(), completed.get()), S_OK);
    pumpUntil([&] { return done; }, timeLimitMs);
    return json;
  }

  // Shows the HTML and waits until its document is the page's.
  void show(const std::wstring& html) {
    ASSERT_EQ(core_->Navigate((L"data:text/html," + html).c_str()), S_OK);
    ASSERT_TRUE(
        pumpUntil([&] { return run(L"document.body && document.body.dataset.ready") == L"\"yes\""; }, 20000));
  }

  // A further view of the same browser, in a window of its own.
  ComPtr<ICoreWebView2Controller> makeView(HWND window) {
    ComPtr<ICoreWebView2Controller> made;
    HRESULT result = E_PENDING;
    auto completed =
        webview::ControllerCompletedHandler::make([&](HRESULT error, ICoreWebView2Controller* view) {
          result = error;
          if (view) made = ComPtr<ICoreWebView2Controller>::share(view);
          return S_OK;
        });
    EXPECT_EQ(environment_->CreateCoreWebView2Controller(window, completed.get()), S_OK);
    EXPECT_TRUE(pumpUntil([&] { return result != E_PENDING; }, 30000));
    EXPECT_EQ(result, S_OK);
    return made;
  }

  std::filesystem::path userData_;
  ComPtr<ICoreWebView2Environment> environment_;
  HMODULE library_ = nullptr;
  HWND window_ = nullptr;
  ComPtr<ICoreWebView2Controller> controller_;
  ComPtr<ICoreWebView2> core_;
};

struct Failure {
  COREWEBVIEW2_PROCESS_FAILED_KIND kind;
  COREWEBVIEW2_PROCESS_FAILED_REASON reason;
  int exitCode;
};

// A page that computes without a pause is reported unresponsive again and again while it does,
// keeps its state, and is not reported once it answers again.
TEST_F(DevEngineBrowser, BusyPageIsReportedUnresponsiveWhileItComputes) {
  std::vector<Failure> failures;
  auto failed = webview::ProcessFailedEventHandler::make(
      [&](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
        Failure failure{};
        args->get_ProcessFailedKind(&failure.kind);
        ComPtr<ICoreWebView2ProcessFailedEventArgs2> args2;
        if (SUCCEEDED(args->QueryInterface(IID_ICoreWebView2ProcessFailedEventArgs2,
                                           reinterpret_cast<void**>(args2.put())))) {
          args2->get_Reason(&failure.reason);
          args2->get_ExitCode(&failure.exitCode);
        }
        failures.push_back(failure);
        return S_OK;
      });
  EventRegistrationToken token{};
  ASSERT_EQ(core_->add_ProcessFailed(failed.get(), &token), S_OK);
  show(L"<body data-ready=yes>busy");
  pumpFor(2500);
  EXPECT_TRUE(failures.empty()) << "an idle page was reported";

  run(L"window.kept = 42; setTimeout(() => { const end = Date.now() + 7000; while (Date.now() < end); }, 0)");
  ASSERT_TRUE(pumpUntil([&] { return failures.size() >= 2; }, 7000)) << "reports: " << failures.size();
  for (const Failure& failure : failures) {
    EXPECT_EQ(failure.kind, COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE);
    EXPECT_EQ(failure.reason, COREWEBVIEW2_PROCESS_FAILED_REASON_UNRESPONSIVE);
    EXPECT_EQ(failure.exitCode, STILL_ACTIVE);
  }
  EXPECT_EQ(run(L"window.kept"), L"42");
  const std::size_t reports = failures.size();
  pumpFor(3500);
  EXPECT_EQ(failures.size(), reports) << "reported after the page answered again";
  EXPECT_NE(engineLog().find("unresponsive"), std::string::npos) << engineLog();
}

// window.close() never closes the browser's window: the host hears of it while the window's
// history holds the one document, and after the page has moved on it is refused, as WebView2 does.
TEST_F(DevEngineBrowser, WindowCloseIsTheHostsToDecide) {
  int requests = 0;
  auto requested = webview::WindowCloseRequestedHandler::make([&](ICoreWebView2* sender, IUnknown* args) {
    EXPECT_EQ(sender, core_.get());
    EXPECT_EQ(args, nullptr);
    ++requests;
    return S_OK;
  });
  EventRegistrationToken token{};
  ASSERT_EQ(
      static_cast<CoreWebView2AllSlots*>(core_.get())->add_WindowCloseRequested(requested.get(), &token),
      S_OK);
  show(L"<body data-ready=yes>first");
  run(L"window.close()");
  ASSERT_TRUE(pumpUntil([&] { return requests == 1; }, 10000)) << engineLog();
  DevTools devTools(profile());
  EXPECT_EQ(devTools.pageAddresses().size(), 1u) << "the browser closed its window";
  EXPECT_EQ(run(L"document.body.textContent"), L"\"first\"");

  show(L"<body data-ready=yes>second");
  run(L"window.close()");
  pumpFor(2000);
  EXPECT_EQ(requests, 1) << "a page with history closed its window";
  EXPECT_EQ(run(L"document.body.textContent"), L"\"second\"");
  EXPECT_NE(engineLog().find("window.close() refused"), std::string::npos) << engineLog();
}

// Starts xdotool, a Linux program, through Wine, which gives no handle to wait for it on.
void startXdotool(const std::wstring& arguments) {
  std::wstring command = L"Z:\\usr\\bin\\xdotool " + arguments;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  ASSERT_TRUE(CreateProcessW(L"Z:\\usr\\bin\\xdotool", command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                             nullptr, &startup, &process));
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
}

// Alt+F4 in the browser's window reaches the host even while the page is stuck for good, which
// never hands a key back; left unhandled, it is the close of the host's window.
TEST_F(DevEngineBrowser, AltF4ReachesTheHostBeforeAStuckPage) {
  std::vector<std::pair<COREWEBVIEW2_KEY_EVENT_KIND, UINT>> keys;
  INT lParam = 0;
  bool handle = true;
  auto pressed = webview::AcceleratorKeyHandler::make(
      [&](ICoreWebView2Controller* sender, ICoreWebView2AcceleratorKeyPressedEventArgs* args) {
        EXPECT_EQ(sender, controller_.get());
        COREWEBVIEW2_KEY_EVENT_KIND kind{};
        UINT key = 0;
        args->get_KeyEventKind(&kind);
        args->get_VirtualKey(&key);
        if (kind == COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN) args->get_KeyEventLParam(&lParam);
        keys.emplace_back(kind, key);
        args->put_Handled(handle ? TRUE : FALSE);
        return S_OK;
      });
  EventRegistrationToken token{};
  ASSERT_EQ(controller_->add_AcceleratorKeyPressed(pressed.get(), &token), S_OK);
  show(L"<title>keys</title><body data-ready=yes>keys");
  run(L"setTimeout(() => { while (true) {} }, 0); true");
  pumpFor(1000);
  const std::wstring press = L"search --onlyvisible --name ^keys$ windowfocus --sync %1 key alt+F4";
  // The browser's window takes its title a moment after the document has it: the key is pressed
  // again until it arrives.
  ASSERT_TRUE(pumpUntil(
      [&] {
        startXdotool(press);
        return pumpUntil([&] { return keys.size() >= 2; }, 1500);
      },
      15000))
      << engineLog();
  EXPECT_EQ(keys[0], std::make_pair(COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN, static_cast<UINT>(VK_F4)));
  EXPECT_EQ(keys[1], std::make_pair(COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_UP, static_cast<UINT>(VK_F4)));
  EXPECT_EQ(static_cast<UINT32>(lParam), 0x203E0001u);
  pumpFor(1000);
  EXPECT_TRUE(IsWindow(window_)) << "a handled Alt+F4 closed the host's window";

  handle = false;
  startXdotool(press);
  EXPECT_TRUE(pumpUntil([&] { return !IsWindow(window_); }, 10000)) << "the host's window stayed";
  if (!IsWindow(window_)) window_ = nullptr;
}

// ContentLoading comes once for each new top-level document, the host's text ones and the
// browser's error page included, and never for a move within the document.
TEST_F(DevEngineBrowser, ContentLoadingMarksEachNewDocument) {
  struct Loading {
    BOOL errorPage = FALSE;
    UINT64 navigationId = 0;
  };
  std::vector<Loading> loadings;
  auto loading = webview::ContentLoadingHandler::make(
      [&](ICoreWebView2* sender, ICoreWebView2ContentLoadingEventArgs* args) {
        EXPECT_EQ(sender, core_.get());
        Loading seen;
        EXPECT_EQ(args->get_IsErrorPage(&seen.errorPage), S_OK);
        EXPECT_EQ(args->get_NavigationId(&seen.navigationId), S_OK);
        loadings.push_back(seen);
        return S_OK;
      });
  EventRegistrationToken token{};
  ASSERT_EQ(core_->add_ContentLoading(loading.get(), &token), S_OK);

  show(L"<body data-ready=yes>first");
  // Under load the view's own first document may arrive after the handler was added: counted
  // from the document shown, each new document is exactly one more.
  ASSERT_TRUE(pumpUntil([&] { return !loadings.empty(); }, 5000));
  pumpFor(1000);
  const std::size_t base = loadings.size();
  EXPECT_FALSE(loadings.back().errorPage);
  run(L"location.hash = 'moved'; history.pushState({}, '', '#pushed'); 1");
  pumpFor(1000);
  EXPECT_EQ(loadings.size(), base) << "a move within the document counted as a new one";

  ASSERT_EQ(core_->NavigateToString(L"<body data-ready=yes>text"), S_OK);
  ASSERT_TRUE(pumpUntil([&] { return loadings.size() == base + 1; }, 10000)) << loadings.size();
  EXPECT_FALSE(loadings[base].errorPage);
  EXPECT_NE(loadings[base].navigationId, loadings[base - 1].navigationId);

  // Nothing listens on port 9 here: the browser shows its own error page.
  ASSERT_EQ(core_->Navigate(L"http://127.0.0.1:9/"), S_OK);
  ASSERT_TRUE(pumpUntil([&] { return loadings.size() == base + 2; }, 15000)) << engineLog();
  EXPECT_TRUE(loadings[base + 1].errorPage);

  ASSERT_EQ(core_->remove_ContentLoading(token), S_OK);
  show(L"<body data-ready=yes>after");
  pumpFor(500);
  EXPECT_EQ(loadings.size(), base + 2) << "a removed handler was called";
}

// Messages cross between the page and the host as they were posted, whatever their length: a
// message many times the length of the protocol messages it travels in, characters outside
// ASCII, a pair of surrogates where the message is cut and a lone surrogate included, in order.
TEST_F(DevEngineBrowser, MessagesArriveWholeAtAnyLength) {
  struct Received {
    std::wstring text;  // the string, or the JSON text of another value
    bool isString = false;
  };
  std::vector<Received> received;
  auto messages =
      webview::WebMessageHandler::make([&](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
        webview::CoTaskString text;
        Received message;
        message.isString = SUCCEEDED(args->TryGetWebMessageAsString(text.put())) && text.get();
        if (!message.isString) {
          EXPECT_EQ(args->get_WebMessageAsJson(text.put()), S_OK);
        }
        message.text = text.get() ? text.get() : L"";
        received.push_back(std::move(message));
        return S_OK;
      });
  EventRegistrationToken token{};
  ASSERT_EQ(core_->add_WebMessageReceived(messages.get(), &token), S_OK);
  show(L"<body data-ready=yes>");

  const std::wstring longText = std::wstring(59999, L'a') + L"\xD83C\xDFA7" + std::wstring(70000, L'\x0431') +
                                L"\xD800" + std::wstring(130000, L'x');
  run(L"chrome.webview.postMessage('first');"
      L"chrome.webview.postMessage('a'.repeat(59999) + '\\uD83C\\uDFA7' + '\\u0431'.repeat(70000) + "
      L"'\\uD800' +"
      L"  'x'.repeat(130000));"
      L"chrome.webview.postMessage({ a: 'z'.repeat(200000), b: [1, 'б'] });"
      L"chrome.webview.postMessage('last'); 1");
  ASSERT_TRUE(pumpUntil([&] { return received.size() >= 4; }, 20000)) << received.size() << engineLog();
  ASSERT_EQ(received.size(), 4u);
  EXPECT_EQ(received[0].text, L"first");
  EXPECT_TRUE(received[1].isString);
  EXPECT_TRUE(received[1].text == longText)
      << "a long string came as " << received[1].text.size() << " units";
  EXPECT_FALSE(received[2].isString);
  EXPECT_TRUE(received[2].text == L"{\"a\":\"" + std::wstring(200000, L'z') + L"\",\"b\":[1,\"б\"]}")
      << received[2].text.substr(0, 40);
  EXPECT_EQ(received[3].text, L"last");

  // The page sends back what it hears: the host's long text reaches it unchanged.
  received.clear();
  run(L"chrome.webview.addEventListener('message', (event) => chrome.webview.postMessage(event.data)); 1");
  ASSERT_EQ(core_->PostWebMessageAsString(longText.c_str()), S_OK);
  ASSERT_TRUE(pumpUntil([&] { return !received.empty(); }, 20000)) << engineLog();
  EXPECT_TRUE(received[0].text == longText) << "the echo came as " << received[0].text.size() << " units";
}

struct NewWindowRequest {
  std::wstring uri;
  BOOL userInitiated = FALSE;
};

class DevEngineNewWindow : public DevEngineBrowser, public ::testing::WithParamInterface<bool> {};

// A page's request for a new window reaches the host with its address and whether the user asked
// for it; handled, no window stays; left alone, the browser's popup stays.
TEST_P(DevEngineNewWindow, RequestReachesTheHost) {
  const bool handle = GetParam();
  std::vector<NewWindowRequest> requests;
  auto requested =
      NewWindowHandler::make([&](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
        NewWindowRequest request;
        webview::CoTaskString uri;
        args->get_Uri(uri.put());
        request.uri = uri.get() ? uri.get() : L"";
        args->get_IsUserInitiated(&request.userInitiated);
        if (handle) args->put_Handled(TRUE);
        requests.push_back(request);
        return S_OK;
      });
  EventRegistrationToken token{};
  ASSERT_EQ(static_cast<CoreWebView2AllSlots*>(core_.get())->add_NewWindowRequested(requested.get(), &token),
            S_OK);
  show(L"<body data-ready=yes><a id=popup target=_blank href='http://127.0.0.1:9/popup?x=1'>popup</a>");

  DevTools devTools(profile());
  devTools.actAsUser("data:", "document.getElementById('popup').click()");
  ASSERT_TRUE(pumpUntil([&] { return !requests.empty(); }, 10000));
  EXPECT_EQ(requests[0].uri, L"http://127.0.0.1:9/popup?x=1");
  EXPECT_TRUE(requests[0].userInitiated);
  pumpFor(1500);
  EXPECT_EQ(requests.size(), 1u);
  EXPECT_EQ(devTools.pageAddresses().size(), handle ? 1u : 2u);
}

INSTANTIATE_TEST_SUITE_P(HandledOrNot, DevEngineNewWindow, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "Handled" : "LeftToTheBrowser";
                         });

// Serves fixed pages by path on a loopback port, each request on a connection of its own, until
// it is destroyed; "PORT" in a page stands for the port. The same port under "127.0.0.1" and "localhost"
// gives two sites, so a frame of the one inside a page of the other runs in a process of its own, as a
// stranger's would.
class PageServer {
 public:
  explicit PageServer(std::map<std::string, std::string> pages) : pages_(std::move(pages)) {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    listener_ = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener_, 16);
    int size = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    // The browser opens connections ahead of its requests, and may send nothing on one: each
    // connection has a thread of its own and a time limit.
    thread_ = std::thread([this] {
      for (;;) {
        const SOCKET client = ::accept(listener_, nullptr, nullptr);
        if (client == INVALID_SOCKET) return;
        const DWORD timeLimitMs = 2000;
        ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeLimitMs),
                     sizeof timeLimitMs);
        connections_.emplace_back([this, client] {
          answer(client);
          ::closesocket(client);
        });
      }
    });
  }
  ~PageServer() {
    ::closesocket(listener_);
    thread_.join();
    for (std::thread& connection : connections_) connection.join();
    WSACleanup();
  }
  std::string origin(const char* host) const {
    return std::string("http://") + host + ":" + std::to_string(port_);
  }
  // The paths asked for so far, in the order the requests came.
  std::vector<std::string> requested() const {
    const std::lock_guard lock(requestedMutex_);
    return requested_;
  }

 private:
  void answer(SOCKET client) {
    std::string request;
    char buffer[4096];
    while (request.find("\r\n\r\n") == std::string::npos) {
      const int got = ::recv(client, buffer, sizeof buffer, 0);
      if (got <= 0) return;
      request.append(buffer, got);
    }
    const std::size_t start = request.find(' ') + 1;
    const std::string path = request.substr(start, request.find(' ', start) - start);
    {
      const std::lock_guard lock(requestedMutex_);
      requested_.push_back(path);
    }
    const auto page = pages_.find(path);
    std::string body = page != pages_.end() ? page->second : "<body>" + path;
    for (std::size_t at = body.find("PORT"); at != std::string::npos; at = body.find("PORT", at))
      body.replace(at, 4, std::to_string(port_));
    const std::string response =
        "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " + std::to_string(body.size()) +
        "\r\nConnection: close\r\n\r\n" + body;
    ::send(client, response.data(), static_cast<int>(response.size()), 0);
  }

  std::map<std::string, std::string> pages_;
  mutable std::mutex requestedMutex_;
  std::vector<std::string> requested_;
  SOCKET listener_;
  std::uint16_t port_ = 0;
  std::thread thread_;
  std::vector<std::thread> connections_;  // only the accepting thread adds to it
};

struct JudgedRequest {
  std::string uri;
  std::string frame;  // the asking frame's address; "?" when the engine could not say
  bool userInitiated = false;
};

std::string frameSource(ICoreWebView2NewWindowRequestedEventArgs* args) {
  ComPtr<ICoreWebView2NewWindowRequestedEventArgs3> args3;
  if (FAILED(args->QueryInterface(IID_ICoreWebView2NewWindowRequestedEventArgs3,
                                  reinterpret_cast<void**>(args3.put()))))
    return "?";
  ComPtr<ICoreWebView2FrameInfo> frame;
  webview::CoTaskString source;
  if (FAILED(args3->get_OriginalSourceFrameInfo(frame.put())) || !frame ||
      FAILED(frame->get_Source(source.put())) || !source.get())
    return "?";
  return devengine::utf16ToUtf8(source.get());
}

// With the popup blocker off, as in WebView2, every request reaches the host, from the page and
// from a cross-site frame alike, each with its own address, the frame that asked and whether a
// click started it; requests of two frames at once are not mixed up; handled, none leaves a page.
TEST_F(DevEngineBrowser, EveryRequestIsReportedWithTheFrameThatAsked) {
  // The pages name each other by host only: the port is known once the server listens.
  PageServer pages({
      {"/main",
       "<body style=margin:0 data-ready=yes>"
       "<iframe src='http://localhost:PORT/frame' style='position:fixed;left:0;top:0;width:300px;"
       "height:200px;border:0'></iframe>"
       "<a id=ours target=_blank href=/ours style='position:fixed;left:0;top:300px'>ours</a>"},
      {"/frame",
       "<body style=margin:0><a target=_blank href='http://127.0.0.1:PORT/from-frame' style='display:block;"
       "width:300px;height:200px'>frame</a><script>addEventListener('message', () => { for (let i = 0; "
       "i < 5; i++) setTimeout(() => window.open('/flood-frame-' + i), 0); });</script>"},
  });
  const std::string main = pages.origin("127.0.0.1");
  const std::string frame = pages.origin("localhost");
  std::vector<JudgedRequest> requests;
  auto requested =
      NewWindowHandler::make([&](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
        JudgedRequest request;
        webview::CoTaskString uri;
        args->get_Uri(uri.put());
        request.uri = uri.get() ? devengine::utf16ToUtf8(uri.get()) : "";
        request.frame = frameSource(args);
        BOOL userInitiated = FALSE;
        args->get_IsUserInitiated(&userInitiated);
        request.userInitiated = userInitiated != FALSE;
        args->put_Handled(TRUE);
        requests.push_back(request);
        return S_OK;
      });
  EventRegistrationToken token{};
  ASSERT_EQ(static_cast<CoreWebView2AllSlots*>(core_.get())->add_NewWindowRequested(requested.get(), &token),
            S_OK);
  ASSERT_EQ(core_->Navigate(devengine::utf8ToUtf16(main + "/main").c_str()), S_OK);
  ASSERT_TRUE(
      pumpUntil([&] { return run(L"document.body && document.body.dataset.ready") == L"\"yes\""; }, 20000));
  ASSERT_TRUE(pumpUntil(
      [&] {
        return run(L"(() => { try { return frames[0].location.href; } catch (e) { return 'cross'; } })()") ==
               L"\"cross\"";
      },
      20000));
  pumpFor(1000);

  // Timers of both documents at once, then a click in each.
  run(L"for (let i = 0; i < 5; i++) setTimeout(() => window.open('/flood-main-' + i), 0); "
      L"frames[0].postMessage('go', '*');");
  // The browser makes each new window while its opener waits: a few a second.
  ASSERT_TRUE(pumpUntil([&] { return requests.size() >= 10; }, 45000)) << requests.size();
  DevTools devTools(profile());
  devTools.actAsUser(frame + "/frame", "document.querySelector('a').click()", "iframe");
  devTools.actAsUser(main + "/main", "document.getElementById('ours').click()");
  ASSERT_TRUE(pumpUntil([&] { return requests.size() >= 12; }, 20000)) << requests.size();
  pumpFor(1500);

  struct Expected {
    std::string frame;
    bool userInitiated;
  };
  std::map<std::string, Expected> expected = {
      {main + "/ours", {main + "/main", true}},
      {main + "/from-frame", {frame + "/frame", true}},
  };
  for (int i = 0; i < 5; ++i) {
    expected[main + "/flood-main-" + std::to_string(i)] = {main + "/main", false};
    expected[frame + "/flood-frame-" + std::to_string(i)] = {frame + "/frame", false};
  }
  EXPECT_EQ(requests.size(), expected.size());
  for (const JudgedRequest& request : requests) {
    const auto wanted = expected.find(request.uri);
    ASSERT_NE(wanted, expected.end()) << request.uri;
    EXPECT_EQ(request.frame, wanted->second.frame) << request.uri;
    EXPECT_EQ(request.userInitiated, wanted->second.userInitiated) << request.uri;
    expected.erase(wanted);
  }
  EXPECT_EQ(devTools.pageAddresses().size(), 1u);
  // A refused window loads nothing, not even its first request: the server hears only the page,
  // its frame and the browser's own request for the page's icon.
  for (const std::string& path : pages.requested())
    EXPECT_TRUE(path == "/main" || path == "/frame" || path == "/favicon.ico") << path;
}

// A refused window loads nothing whatever its opener does with it: an opener that writes into its
// first document and then sends it elsewhere gets no request of it to the server.
TEST_F(DevEngineBrowser, RefusedWindowLoadsNothingItsOpenerPutsInIt) {
  PageServer pages(std::map<std::string, std::string>{
      {"/main",
       "<body data-ready=yes><script>function go() { const w = window.open('/refused'); "
       "w.document.write('<img src=/written>'); setTimeout(() => { w.location = '/elsewhere'; }, 50); }"
       "</script>"}});
  const std::string main = pages.origin("127.0.0.1");
  int refused = 0;
  auto requested =
      NewWindowHandler::make([&](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
        args->put_Handled(TRUE);
        ++refused;
        return S_OK;
      });
  EventRegistrationToken token{};
  ASSERT_EQ(static_cast<CoreWebView2AllSlots*>(core_.get())->add_NewWindowRequested(requested.get(), &token),
            S_OK);
  ASSERT_EQ(core_->Navigate(devengine::utf8ToUtf16(main + "/main").c_str()), S_OK);
  ASSERT_TRUE(
      pumpUntil([&] { return run(L"document.body && document.body.dataset.ready") == L"\"yes\""; }, 20000));
  DevTools devTools(profile());
  for (int round = 1; round <= 3; ++round) {
    run(L"go()");
    ASSERT_TRUE(pumpUntil([&] { return refused == round; }, 15000)) << round;
    ASSERT_TRUE(pumpUntil([&] { return devTools.pageAddresses().size() == 1; }, 15000))
        << "closed, round " << round;
  }
  pumpFor(1500);
  for (const std::string& path : pages.requested())
    EXPECT_TRUE(path == "/main" || path == "/favicon.ico") << path;
}

// A request's page goes into a view the host made while the request waited on a deferral: it
// loads there, with the opener's link, the host's scripts and the host's messages; the view's
// own empty page goes. A view that showed a document, or the opener itself, cannot take it.
TEST_F(DevEngineBrowser, NewWindowGoesIntoTheHostsViewAfterTheDeferral) {
  PageServer pages(std::map<std::string, std::string>{
      {"/main",
       "<body data-ready=yes><a id=open href=# onclick=\"window.open('/popup', 'signin' + (window.opened = "
       "(window.opened || 0) + 1)); return false\">"
       "open</a>"}});
  const std::string main = pages.origin("127.0.0.1");
  ComPtr<ICoreWebView2NewWindowRequestedEventArgs3> waiting;
  ComPtr<ICoreWebView2Deferral> deferral;
  auto requested =
      NewWindowHandler::make([&](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
        args->QueryInterface(IID_ICoreWebView2NewWindowRequestedEventArgs3,
                             reinterpret_cast<void**>(waiting.put()));
        EXPECT_EQ(args->GetDeferral(deferral.put()), S_OK);
        return S_OK;
      });
  EventRegistrationToken token{};
  ASSERT_EQ(static_cast<CoreWebView2AllSlots*>(core_.get())->add_NewWindowRequested(requested.get(), &token),
            S_OK);
  ASSERT_EQ(core_->Navigate(devengine::utf8ToUtf16(main + "/main").c_str()), S_OK);
  ASSERT_TRUE(
      pumpUntil([&] { return run(L"document.body && document.body.dataset.ready") == L"\"yes\""; }, 20000));
  DevTools devTools(profile());
  devTools.actAsUser(main + "/main", "document.getElementById('open').click()");
  ASSERT_TRUE(pumpUntil([&] { return deferral.get() != nullptr; }, 10000));
  webview::CoTaskString name;
  ASSERT_EQ(waiting->get_Name(name.put()), S_OK);
  EXPECT_STREQ(name.get(), L"signin1");
  pumpFor(1000);
  EXPECT_EQ(devTools.pageAddresses().size(), 2u) << "the new page waits, and loads nothing";

  const HWND popupWindow = CreateWindowExW(0, L"STATIC", L"popup", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100,
                                           500, 400, nullptr, nullptr, nullptr, nullptr);
  ComPtr<ICoreWebView2Controller> popup = makeView(popupWindow);
  ASSERT_TRUE(popup);
  ComPtr<ICoreWebView2> popupCore;
  ASSERT_EQ(popup->get_CoreWebView2(popupCore.put()), S_OK);
  bool scriptAdded = false;
  auto added = webview::ScriptAddedHandler::make([&](HRESULT, LPCWSTR) {
    scriptAdded = true;
    return S_OK;
  });
  ASSERT_EQ(popupCore->AddScriptToExecuteOnDocumentCreated(L"window.fromHost = 'yes'", added.get()), S_OK);
  ASSERT_TRUE(pumpUntil([&] { return scriptAdded; }, 10000));
  std::vector<std::wstring> messages;
  auto received =
      webview::WebMessageHandler::make([&](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
        webview::CoTaskString text;
        if (SUCCEEDED(args->TryGetWebMessageAsString(text.put())) && text.get())
          messages.push_back(text.get());
        return S_OK;
      });
  ASSERT_EQ(popupCore->add_WebMessageReceived(received.get(), &token), S_OK);

  EXPECT_EQ(waiting->put_NewWindow(core_.get()), E_INVALIDARG) << "the opener itself";
  ASSERT_EQ(waiting->put_NewWindow(popupCore.get()), S_OK);
  ASSERT_EQ(deferral->Complete(), S_OK);

  const auto runIn = [&](ICoreWebView2* core, const wchar_t* script) {
    std::wstring json;
    bool done = false;
    auto completed = webview::ScriptExecutedHandler::make([&](HRESULT error, LPCWSTR result) {
      if (SUCCEEDED(error) && result) json = result;
      done = true;
      return S_OK;
    });
    core->ExecuteScript(script, completed.get());
    pumpUntil([&] { return done; }, 10000);
    return json;
  };
  const std::wstring popupAddress = L"\"" + devengine::utf8ToUtf16(main) + L"/popup\"";
  ASSERT_TRUE(pumpUntil([&] { return runIn(popupCore.get(), L"location.href") == popupAddress; }, 15000));
  EXPECT_EQ(runIn(popupCore.get(), L"window.fromHost"), L"\"yes\"");
  EXPECT_EQ(runIn(popupCore.get(), L"window.opener === null"), L"false");
  runIn(popupCore.get(), L"chrome.webview.postMessage('from the new window')");
  ASSERT_TRUE(pumpUntil([&] { return !messages.empty(); }, 5000));
  EXPECT_EQ(messages[0], L"from the new window");
  EXPECT_EQ(devTools.pageAddresses().size(), 2u) << "the view's own empty page is gone";
  EXPECT_EQ(run(L"document.body.dataset.ready"), L"\"yes\"") << "the opener's view goes on";

  // A view that showed a document cannot take a new page.
  ComPtr<ICoreWebView2Controller> used = makeView(popupWindow);
  ComPtr<ICoreWebView2> usedCore;
  ASSERT_EQ(used->get_CoreWebView2(usedCore.put()), S_OK);
  ASSERT_EQ(usedCore->Navigate(L"about:blank"), S_OK);
  waiting.reset();
  deferral.reset();
  devTools.actAsUser(main + "/main", "document.getElementById('open').click()");
  ASSERT_TRUE(pumpUntil([&] { return deferral.get() != nullptr; }, 10000));
  EXPECT_EQ(waiting->put_NewWindow(usedCore.get()), HRESULT_FROM_WIN32(ERROR_INVALID_STATE));
  waiting->put_Handled(TRUE);
  deferral->Complete();
  pumpFor(1500);
  EXPECT_EQ(devTools.pageAddresses().size(), 3u) << "main, the new window, the used view";
  used->Close();
  popup->Close();
  DestroyWindow(popupWindow);
}

}  // namespace
