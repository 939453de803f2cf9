#include "webview/runtime_location.h"

namespace webview {

namespace {

constexpr RuntimeVersion kMinimumRuntime = {86, 0, 616, 0};

#if defined(__aarch64__) || defined(_M_ARM64)
constexpr std::wstring_view kArchitecture = L"arm64";
#elif defined(__x86_64__) || defined(_M_X64)
constexpr std::wstring_view kArchitecture = L"x64";
#else
constexpr std::wstring_view kArchitecture = L"x86";
#endif

std::wstring_view withoutTrailingSlashes(std::wstring_view path) {
  while (!path.empty() && (path.back() == L'\\' || path.back() == L'/')) path.remove_suffix(1);
  return path;
}

}  // namespace

std::optional<RuntimeVersion> parseRuntimeVersion(std::wstring_view text) {
  RuntimeVersion version{};
  std::size_t part = 0;
  std::size_t digits = 0;
  unsigned long long value = 0;
  for (wchar_t c : text) {
    if (c >= L'0' && c <= L'9') {
      value = value * 10 + static_cast<unsigned>(c - L'0');
      if (value > 0xFFFFFFFFull) return std::nullopt;
      ++digits;
    } else if (c == L'.' && digits > 0 && part < 3) {
      version[part++] = static_cast<unsigned>(value);
      value = 0;
      digits = 0;
    } else {
      return std::nullopt;
    }
  }
  if (part != 3 || digits == 0) return std::nullopt;
  version[3] = static_cast<unsigned>(value);
  return version;
}

bool isSupportedRuntimeVersion(const RuntimeVersion& version) {
  return version >= kMinimumRuntime;
}

std::optional<std::wstring> runtimeClientLibrary(std::wstring_view runtimeFolder) {
  const std::wstring_view folder = withoutTrailingSlashes(runtimeFolder);
  const std::size_t slash = folder.find_last_of(L"\\/");
  const std::wstring_view versionText = slash == std::wstring_view::npos ? folder : folder.substr(slash + 1);
  const std::optional<RuntimeVersion> version = parseRuntimeVersion(versionText);
  if (!version || !isSupportedRuntimeVersion(*version)) return std::nullopt;
  std::wstring library(folder);
  library += L"\\EBWebView\\";
  library += kArchitecture;
  library += L"\\EmbeddedBrowserWebView.dll";
  return library;
}

std::wstring userDataFolderFor(std::wstring_view roamingAppData, std::wstring_view modulePath) {
  const std::size_t slash = modulePath.find_last_of(L"\\/");
  const std::wstring_view fileName =
      slash == std::wstring_view::npos ? modulePath : modulePath.substr(slash + 1);
  std::wstring folder(withoutTrailingSlashes(roamingAppData));
  folder += L'\\';
  folder += fileName;
  return folder;
}

}  // namespace webview
