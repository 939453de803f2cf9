#include "webview/engine.h"

#include <windows.h>

#include <cwchar>
#include <optional>
#include <string>

#include "common/co_task_text.h"
#include "common/file_attributes.h"
#include "common/unique_handle.h"
#include "webview/com_object.h"
#include "webview/runtime_location.h"

namespace webview {

namespace {

// EdgeUpdate application ids of the channels that carry the engine, most stable first.
constexpr const wchar_t* kChannels[] = {
    L"{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}",  // WebView2 Runtime
    L"{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}",  // Edge Beta
    L"{0D50BFEC-CD6A-4F9A-964C-C7416E3ACB10}",  // Edge Dev
    L"{65C35B14-6C1D-4122-AC46-7148CC9D6497}",  // Edge Canary
};

// The version the host is written against; the runtime adapts its behaviour to it.
constexpr const wchar_t* kTargetRuntimeVersion = L"86.0.616.0";

// The text value name of the updater's key at path, if the key and a text value are there.
std::optional<std::wstring> updaterText(HKEY root, const std::wstring& path, const wchar_t* name) {
  RegistryKey key;
  // The updater writes its keys in the 32-bit view of the registry.
  if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ | KEY_WOW64_32KEY, key.put()) != ERROR_SUCCESS)
    return std::nullopt;
  DWORD type = 0;
  DWORD bytes = 0;
  if (RegQueryValueExW(key.get(), name, nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS || type != REG_SZ)
    return std::nullopt;
  std::wstring value(bytes / sizeof(wchar_t) + 1, L'\0');
  bytes = static_cast<DWORD>(value.size() * sizeof(wchar_t));
  if (RegQueryValueExW(key.get(), name, nullptr, &type, reinterpret_cast<BYTE*>(value.data()), &bytes) !=
      ERROR_SUCCESS)
    return std::nullopt;
  value.resize(std::wcslen(value.c_str()));
  return value;
}

// Machine-wide installs first, then per-user ones, channel by channel.
std::optional<std::wstring> findInstalledClientLibrary() {
  for (const wchar_t* channel : kChannels) {
    const std::wstring path = std::wstring(L"SOFTWARE\\Microsoft\\EdgeUpdate\\ClientState\\") + channel;
    for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
      const std::optional<std::wstring> folder = updaterText(root, path, L"EBWebView");
      if (!folder || folder->empty()) continue;
      const std::optional<std::wstring> library = runtimeClientLibrary(*folder);
      if (library && isExistingFile(*library)) return library;
    }
  }
  return std::nullopt;
}

// The runtime's export misbehaves without an options object, so the loader always passes one.
class EnvironmentOptions final : public ComObject<ICoreWebView2EnvironmentOptions> {
 public:
  HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override {
    return copyOut(arguments_, value, true);
  }
  HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) override {
    return assign(arguments_, value);
  }
  HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override { return copyOut(language_, value, true); }
  HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) override { return assign(language_, value); }
  HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override {
    return copyOut(targetVersion_, value, false);
  }
  HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) override {
    return assign(targetVersion_, value);
  }
  HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) override {
    if (!allow) return E_POINTER;
    *allow = singleSignOn_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL allow) override {
    singleSignOn_ = allow;
    return S_OK;
  }

 private:
  static HRESULT assign(std::wstring& field, LPCWSTR value) {
    field = value ? value : L"";
    return S_OK;
  }

  std::wstring arguments_;
  std::wstring language_;
  std::wstring targetVersion_ = kTargetRuntimeVersion;
  BOOL singleSignOn_ = FALSE;
};

using CreateEnvironmentExport =
    HRESULT(STDMETHODCALLTYPE*)(BOOL, INT32 runtimeType, PCWSTR userDataFolder, IUnknown* options,
                                ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* completed);

constexpr INT32 kInstalledRuntimeType = 0;

}  // namespace

EnvironmentFactory installedRuntime() {
  return [](const std::wstring& userDataFolder,
            ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* completed) -> HRESULT {
    const std::optional<std::wstring> library = findInstalledClientLibrary();
    if (!library) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    // Stays loaded for the life of the process: the environment's code lives in it.
    HMODULE module = LoadLibraryExW(library->c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!module) return HRESULT_FROM_WIN32(GetLastError());
    auto create = reinterpret_cast<CreateEnvironmentExport>(
        reinterpret_cast<void*>(GetProcAddress(module, "CreateWebViewEnvironmentWithOptionsInternal")));
    if (!create) return HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
    ComPtr<ICoreWebView2EnvironmentOptions> options;
    options.attach(new EnvironmentOptions());
    return create(TRUE, kInstalledRuntimeType, userDataFolder.empty() ? nullptr : userDataFolder.c_str(),
                  options.get(), completed);
  };
}

}  // namespace webview
