#include "server/request_host.h"

namespace {

std::string_view trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

bool namesHost(std::string_view name) {
  constexpr std::string_view kHost = "host";
  if (name.size() != kHost.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i] >= 'A' && name[i] <= 'Z' ? static_cast<char>(name[i] - 'A' + 'a') : name[i];
    if (c != kHost[i]) return false;
  }
  return true;
}

}  // namespace

std::string serverHost(std::uint16_t port) {
  return "127.0.0.1:" + std::to_string(port);
}

std::optional<std::string_view> hostHeader(std::string_view request) {
  std::optional<std::string_view> host;
  // The request line comes first; the header lines follow it up to the first empty line.
  std::size_t start = request.find('\n');
  while (start != std::string_view::npos) {
    ++start;
    const auto end = request.find('\n', start);
    std::string_view line = request.substr(start, end == std::string_view::npos ? end : end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) break;
    const auto colon = line.find(':');
    // A name with blanks around it is still taken for Host: two differing hosts must not
    // pass because one of them is spelled loosely.
    if (colon != std::string_view::npos && namesHost(trimmed(line.substr(0, colon)))) {
      if (host) return std::nullopt;
      host = trimmed(line.substr(colon + 1));
    }
    start = end;
  }
  return host;
}

bool addressedToServer(std::string_view request, std::uint16_t port) {
  const auto host = hostHeader(request);
  return host && *host == serverHost(port);
}
