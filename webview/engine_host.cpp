#include "webview/engine_host.h"

#include <shlobj.h>

#include <memory>
#include <utility>

#include "common/module_path.h"
#include "common/text.h"
#include "webview/com_object.h"
#include "webview/creation_errors.h"
#include "webview/message_loop.h"
#include "webview/runtime_location.h"

namespace webview {

namespace {

std::wstring engineUserDataFolder() {
  wchar_t appData[MAX_PATH] = L"";
  if (FAILED(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, appData))) return L"";
  const std::wstring modulePath = executablePath();
  if (modulePath.empty()) return L"";
  return userDataFolderFor(appData, modulePath);
}

}  // namespace

EngineHost::EngineHost(EnvironmentFactory factory, EngineHooks hooks)
    : factory_(std::move(factory)), hooks_(std::move(hooks)) {}

EngineHost::~EngineHost() {
  release();
}

// One retry, from a fresh environment, for a failure that may pass (an engine that was still
// shutting down, a profile folder briefly locked).
void EngineHost::create() {
  if (!factory_) throw Exception("WebView2 is unavailable");
  HRESULT failure = tryToCreate();
  if (FAILED(failure) && mayPassOnRetry(failure)) {
    releaseAndWaitForBrowserExit();
    // A WM_QUIT meanwhile is posted again, and the next attempt's wait ends on it.
    (void)pumpUntil([] { return false; }, kRetryDelayMilliseconds);
    failure = tryToCreate();
  }
  if (FAILED(failure)) {
    release();
    throw creationFailure(failure);
  }
  hooks_.configure(controller_.get(), core_.get());
}

Result<void> EngineHost::restart() {
  if (restarting_) return ErrorInfo{"The engine is being restarted already"};
  if (!hooks_.window()) return ErrorInfo{"The window is gone"};
  restarting_ = true;
  releaseAndWaitForBrowserExit();
  Result<void> outcome;
  try {
    create();
    for (const Registration& registration : registrations_) {
      outcome = registration.permissionHandler
                    ? registerPermissionHandler(registration.permissionHandler.get())
                    : registerDocumentScript(registration.documentScript);
      if (!outcome.ok()) break;
    }
    if (outcome.ok()) outcome = awaitDocumentScripts();
  } catch (const Exception& error) {
    outcome = ErrorInfo{error.what()};
  }
  if (!outcome.ok()) release();
  restarting_ = false;
  return outcome;
}

void EngineHost::release() {
  environmentRequest_.reset();
  // Handlers come off while the engine still takes the calls.
  if (hooks_.releasing) hooks_.releasing();
  permissionHandlers_.clear();
  browserExitWatch_.clear();
  navigated_ = false;
  // An engine let go answers nothing more.
  scriptRegistrations_ = std::make_shared<ScriptRegistrations>();
  if (controller_) controller_->Close();
  core_.reset();
  controller_.reset();
  environment_.reset();
}

void EngineHost::releaseAndWaitForBrowserExit() {
  const std::shared_ptr<bool> exited = browserExited_;
  // Our reference keeps the old environment, and our handler of its event, until the wait is over.
  const ComPtr<ICoreWebView2Environment> old = environment_;
  const EventRegistrations watch = std::move(browserExitWatch_);
  release();
  if (old && exited && !*exited) (void)pumpUntil([&] { return *exited; }, kBrowserExitWaitMilliseconds);
}

void EngineHost::watchBrowserProcess() {
  browserExited_.reset();
  const ComPtr<ICoreWebView2Environment5> environment5 = environment_.query<ICoreWebView2Environment5>();
  if (!environment5) return;
  auto exited = std::make_shared<bool>(false);
  const ComPtr<ICoreWebView2BrowserProcessExitedEventHandler> handler = BrowserProcessExitedHandler::make(
      [exited](ICoreWebView2Environment*, ICoreWebView2BrowserProcessExitedEventArgs*) {
        *exited = true;
        return S_OK;
      });
  if (SUCCEEDED(
          browserExitWatch_.add(environment5.get(), &ICoreWebView2Environment5::add_BrowserProcessExited,
                                &ICoreWebView2Environment5::remove_BrowserProcessExited, handler.get())))
    browserExited_ = exited;
}

Result<void> EngineHost::addDocumentScript(const std::string& script) {
  const Result<void> added = registerDocumentScript(script);
  if (added.ok()) registrations_.push_back({{}, script});
  return added;
}

Result<void> EngineHost::addPermissionHandler(ICoreWebView2PermissionRequestedEventHandler* handler) {
  if (!handler) return ErrorInfo{"A permission handler is needed"};
  const Result<void> added = registerPermissionHandler(handler);
  if (added.ok())
    registrations_.push_back({ComPtr<ICoreWebView2PermissionRequestedEventHandler>::share(handler), {}});
  return added;
}

Result<void> EngineHost::addEverythingOf(const EngineHost& other) {
  for (const Registration& registration : other.registrations_) {
    const Result<void> added = registration.permissionHandler
                                   ? addPermissionHandler(registration.permissionHandler.get())
                                   : addDocumentScript(registration.documentScript);
    if (!added.ok()) return added;
  }
  return awaitDocumentScripts();
}

Result<void> EngineHost::executeScript(const std::string& script, std::function<void(HRESULT)> completed) {
  if (!core_) return ErrorInfo{"The engine is gone"};
  const ComPtr<ICoreWebView2ExecuteScriptCompletedHandler> handler =
      ScriptExecutedHandler::make([completed = std::move(completed)](HRESULT result, LPCWSTR) {
        if (completed) completed(result);
        return S_OK;
      });
  const HRESULT result = core_->ExecuteScript(utf8ToWide(script).c_str(), handler.get());
  if (FAILED(result)) return engineError("ExecuteScript", result);
  return {};
}

Result<void> EngineHost::navigate(const std::string& url) {
  if (!core_) return ErrorInfo{"The engine is gone"};
  if (const Result<void> registered = awaitDocumentScripts(); !registered.ok()) return registered;
  const HRESULT result = core_->Navigate(url.empty() ? L"about:blank" : utf8ToWide(url).c_str());
  if (FAILED(result)) return engineError("Navigate", result);
  navigated_ = true;
  return {};
}

Result<void> EngineHost::setHtml(const std::string& html) {
  if (!core_) return ErrorInfo{"The engine is gone"};
  if (const Result<void> registered = awaitDocumentScripts(); !registered.ok()) return registered;
  const HRESULT result = core_->NavigateToString(utf8ToWide(html).c_str());
  if (FAILED(result)) return engineError("NavigateToString", result);
  navigated_ = true;
  return {};
}

Result<void> EngineHost::reload() {
  if (!core_) return ErrorInfo{"The engine is gone"};
  if (const Result<void> registered = awaitDocumentScripts(); !registered.ok()) return registered;
  const HRESULT result = core_->Reload();
  if (FAILED(result)) return engineError("Reload", result);
  return {};
}

void EngineHost::postToPage(const std::wstring& message) {
  if (core_) core_->PostWebMessageAsString(message.c_str());
}

std::string EngineHost::shownDocument() const {
  CoTaskString address;
  if (!core_ || FAILED(core_->get_Source(address.put())) || !address.get()) return {};
  return wideToUtf8(address.get());
}

void EngineHost::startEnvironment() {
  if (!factory_) return;
  auto request = std::make_shared<EnvironmentRequest>();
  const ComPtr<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler> completed =
      EnvironmentCompletedHandler::make([request](HRESULT result, ICoreWebView2Environment* created) {
        // Borrowed, and possibly a newer interface of the same object: ask for the one
        // we declared, which also gives us a reference of our own.
        request->environment = query<ICoreWebView2Environment>(created);
        request->outcome = {true, result};
        return S_OK;
      });
  userDataFolder_ = engineUserDataFolder();
  const HRESULT started = factory_(userDataFolder_, completed.get());
  if (FAILED(started)) request->outcome = {true, started};
  environmentRequest_ = std::move(request);
}

// The failure of the attempt, or S_OK with the environment, controller and core in place.
// Throws only when the window went away meanwhile.
HRESULT EngineHost::tryToCreate() {
  if (!environmentRequest_) startEnvironment();
  const std::shared_ptr<EnvironmentRequest> request = std::exchange(environmentRequest_, nullptr);
  waitForCreation(request->outcome);
  if (FAILED(request->outcome.second)) return request->outcome.second;
  if (!request->environment) return E_POINTER;
  environment_ = std::move(request->environment);
  watchBrowserProcess();

  auto controllerOutcome = std::make_shared<std::pair<bool, HRESULT>>(false, E_PENDING);
  auto controller = std::make_shared<ComPtr<ICoreWebView2Controller>>();
  const ComPtr<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler> controllerCompleted =
      ControllerCompletedHandler::make(
          [controllerOutcome, controller](HRESULT result, ICoreWebView2Controller* created) {
            *controller = ComPtr<ICoreWebView2Controller>::share(created);
            *controllerOutcome = {true, result};
            return S_OK;
          });
  const HWND window = hooks_.window();
  if (!window) throw Exception("WebView2 could not be started: the window was closed");
  HRESULT result = environment_->CreateCoreWebView2Controller(window, controllerCompleted.get());
  if (FAILED(result)) return result;
  waitForCreation(*controllerOutcome);
  if (FAILED(controllerOutcome->second)) return controllerOutcome->second;
  if (!*controller) return E_POINTER;
  controller_ = std::move(*controller);

  result = controller_->get_CoreWebView2(core_.put());
  if (FAILED(result)) return result;
  return core_ ? S_OK : E_POINTER;
}

void EngineHost::waitForCreation(const std::pair<bool, HRESULT>& outcome) {
  if (!pumpUntil([&] { return outcome.first; }))
    throw Exception("WebView2 could not be started: the window was closed");
}

Result<void> EngineHost::registerPermissionHandler(ICoreWebView2PermissionRequestedEventHandler* handler) {
  if (!core_) return ErrorInfo{"The engine is gone"};
  const HRESULT result = permissionHandlers_.add(core_.get(), &ICoreWebView2::add_PermissionRequested,
                                                 &ICoreWebView2::remove_PermissionRequested, handler);
  if (FAILED(result)) return engineError("add_PermissionRequested", result);
  return {};
}

Result<void> EngineHost::registerDocumentScript(const std::string& script) {
  if (!core_) return ErrorInfo{"The engine is gone"};
  // Not waited for here: the registrations made one after the other go to the engine together,
  // and the next navigation waits for them all (awaitDocumentScripts).
  const std::shared_ptr<ScriptRegistrations> registrations = scriptRegistrations_;
  const ComPtr<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler> completed =
      ScriptAddedHandler::make([registrations](HRESULT, LPCWSTR) {
        --registrations->unanswered;
        return S_OK;
      });
  ++registrations->unanswered;
  const HRESULT started =
      core_->AddScriptToExecuteOnDocumentCreated(utf8ToWide(script).c_str(), completed.get());
  if (FAILED(started)) {
    --registrations->unanswered;
    return engineError("AddScriptToExecuteOnDocumentCreated", started);
  }
  return {};
}

Result<void> EngineHost::awaitDocumentScripts() {
  const std::shared_ptr<ScriptRegistrations> registrations = scriptRegistrations_;
  // An engine let go meanwhile answers nothing more, and its registrations no longer matter.
  if (!pumpUntil([&] { return registrations->unanswered == 0 || registrations != scriptRegistrations_; }))
    return ErrorInfo{"The message loop ended"};
  return {};
}

}  // namespace webview
