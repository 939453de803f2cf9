/*
 * Judges a document by the web origin of its address, compared with the program's own loopback
 * server, the mirrors and the chosen server. The constructor fixes the first two;
 * setChosenServer() replaces the third, so the next trusts() call already answers by the new one.
 * isStartPage() is narrower, as it looks at the path too.
 */
#include "app/trusted_documents.h"

#include <algorithm>

namespace {

// The path of an absolute address, "/" when it has none; the query and fragment left out.
std::string_view pathOf(std::string_view address) {
  const std::size_t schemeEnd = address.find("://");
  if (schemeEnd == std::string_view::npos) return {};
  const std::string_view rest = address.substr(schemeEnd + 3);
  // The first of the three marks decides: in "host?next=/a" the "?" comes before the slash, so the
  // path is "/" and not "/a".
  const std::size_t pathStart = rest.find_first_of("/?#");
  if (pathStart == std::string_view::npos || rest[pathStart] != '/') return "/";
  const std::string_view path = rest.substr(pathStart);
  return path.substr(0, path.find_first_of("?#"));
}

}  // namespace

TrustedDocuments::TrustedDocuments(std::uint16_t serverPort,
                                   const std::array<std::string_view, 4>& mirrorOrigins, bool startPageServed)
    : startPageServed_(startPageServed && serverPort != 0) {
  if (serverPort != 0) localServer_ = WebOrigin{"http", "127.0.0.1", serverPort};
  for (std::size_t i = 0; i < mirrorOrigins.size(); ++i) mirrors_[i] = webOriginOf(mirrorOrigins[i]);
}

void TrustedDocuments::setChosenServer(std::string_view address) {
  chosenServer_ = webOriginOf(address);
}

bool TrustedDocuments::isStartPage(std::string_view documentAddress) const {
  // startPageServed_ is true only with a port, so localServer_ is set here and an address without
  // an origin cannot equal it.
  if (!startPageServed_ || webOriginOf(documentAddress) != localServer_) return false;
  const std::string_view path = pathOf(documentAddress);
  return path == "/" || path == "/index.html";
}

bool TrustedDocuments::trusts(std::string_view documentAddress) const {
  const std::optional<WebOrigin> origin = webOriginOf(documentAddress);
  // Past this check origin holds a value, so a server or mirror left unset cannot match it.
  if (!origin) return false;
  if (origin == localServer_ || origin == chosenServer_) return true;
  return std::find(mirrors_.begin(), mirrors_.end(), origin) != mirrors_.end();
}
