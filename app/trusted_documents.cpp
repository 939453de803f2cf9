#include "app/trusted_documents.h"

#include <algorithm>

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
