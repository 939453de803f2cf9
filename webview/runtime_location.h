#pragma once
// Finding the installed runtime's client library: the pure parts apart from the registry.
#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace webview {

using RuntimeVersion = std::array<unsigned, 4>;

// "120.0.2210.91" -> {120, 0, 2210, 91}; anything but four dot-separated numbers gives nothing.
std::optional<RuntimeVersion> parseRuntimeVersion(std::wstring_view text);

// The interfaces we use need runtime 86.0.616.0 or later; 0.0.0.0 marks a broken install.
bool isSupportedRuntimeVersion(const RuntimeVersion& version);

// The client library inside a versioned runtime folder (the registry's EBWebView value), for
// this process's architecture, or nothing when the folder's version is unusable.
std::optional<std::wstring> runtimeClientLibrary(std::wstring_view runtimeFolder);

// The engine profile folder: the executable's file name inside the roaming application data.
std::wstring userDataFolderFor(std::wstring_view roamingAppData, std::wstring_view modulePath);

}  // namespace webview
