#include "app/trusted_documents.h"

#include <algorithm>

namespace {

char lowerAscii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string lowerAscii(std::string_view text) {
  std::string lowered(text);
  std::transform(lowered.begin(), lowered.end(), lowered.begin(), [](char c) { return lowerAscii(c); });
  return lowered;
}

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && lowerAscii(text.substr(0, prefix.size())) == prefix;
}

// Characters a host may hold after the engine has written it out: letters, digits and the few
// marks of domain names and IP literals. Anything else (a backslash, a space, a percent escape
// the engine would have decoded) means the text is not an address the engine reported.
bool isHostCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_';
}

std::optional<std::uint16_t> parsePort(std::string_view digits, std::uint16_t defaultPort) {
  if (digits.empty()) return defaultPort;
  if (digits.size() > 5) return std::nullopt;
  unsigned value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value == 0 || value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

}  // namespace

std::optional<WebOrigin> webOriginOf(std::string_view address) {
  WebOrigin origin;
  std::uint16_t defaultPort = 0;
  if (startsWithIgnoringCase(address, "http://")) {
    origin.scheme = "http";
    defaultPort = 80;
    address.remove_prefix(7);
  } else if (startsWithIgnoringCase(address, "https://")) {
    origin.scheme = "https";
    defaultPort = 443;
    address.remove_prefix(8);
  } else {
    return std::nullopt;
  }
  const std::string_view authority = address.substr(0, address.find_first_of("/?#"));
  // A user name hides the real host behind a familiar one (http://127.0.0.1:80@evil.example/).
  if (authority.find('@') != std::string_view::npos) return std::nullopt;

  std::string_view host;
  std::string_view port;
  if (authority.starts_with('[')) {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = authority.substr(0, close + 1);
    for (char c : host.substr(1, host.size() - 2))
      if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == ':' ||
            c == '.'))
        return std::nullopt;
    const std::string_view rest = authority.substr(close + 1);
    if (!rest.empty()) {
      if (rest[0] != ':') return std::nullopt;
      port = rest.substr(1);
    }
  } else {
    const std::size_t colon = authority.find(':');
    host = authority.substr(0, colon);
    if (colon != std::string_view::npos) port = authority.substr(colon + 1);
    if (!std::all_of(host.begin(), host.end(), isHostCharacter)) return std::nullopt;
  }
  if (host.empty() || host == "[]") return std::nullopt;
  const std::optional<std::uint16_t> portNumber = parsePort(port, defaultPort);
  if (!portNumber) return std::nullopt;
  origin.host = lowerAscii(host);
  origin.port = *portNumber;
  return origin;
}

TrustedDocuments::TrustedDocuments(std::uint16_t serverPort,
                                   const std::array<std::string_view, 4>& mirrorOrigins, bool startPageShown)
    : startPageShown_(startPageShown) {
  if (serverPort != 0) localApplication_ = WebOrigin{"http", "127.0.0.1", serverPort};
  for (std::size_t i = 0; i < mirrorOrigins.size(); ++i) mirrors_[i] = webOriginOf(mirrorOrigins[i]);
}

void TrustedDocuments::setChosenServer(std::string_view address) {
  chosenServer_ = webOriginOf(address);
}

bool TrustedDocuments::isStartPage(std::string_view documentAddress) const {
  return startPageShown_ && documentAddress == kTextDocumentAddress;
}

bool TrustedDocuments::trusts(std::string_view documentAddress) const {
  if (isStartPage(documentAddress)) return true;
  const std::optional<WebOrigin> origin = webOriginOf(documentAddress);
  if (!origin) return false;
  if (origin == localApplication_ || origin == chosenServer_) return true;
  return std::find(mirrors_.begin(), mirrors_.end(), origin) != mirrors_.end();
}
