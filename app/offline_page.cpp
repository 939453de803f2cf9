#include "app/offline_page.h"

#include "app/addresses.h"
#include "app/page_style.h"
#include "app/start_page_template.h"
#include "common/json_escape.h"

namespace {

void replaceMarker(std::string& page, std::string_view marker, std::string_view text) {
  const std::size_t at = page.find(marker);
  if (at != std::string::npos) page.replace(at, marker.size(), text);
}

}  // namespace

std::string offlineStartPage(const std::array<std::string_view, 4>& mirrorOrigins,
                             std::string_view rememberedServer) {
  std::string data = "{\"mirrors\":[";
  for (std::size_t i = 0; i < mirrorOrigins.size(); ++i) {
    if (i != 0) data += ',';
    data += scriptStringLiteral(mirrorEntry(mirrorOrigins[i]));
  }
  data += "],\"field_value\":" + scriptStringLiteral(mirrorOrigins[1]);
  data += ",\"remembered_server\":" + scriptStringLiteral(rememberedServer) + "}";

  std::string page(kStartPageTemplate);
  replaceMarker(page, "/*@page-style@*/", kPageStyle);
  replaceMarker(page, "/*@start-data@*/", data);
  return page;
}

void OfflineStartPage::setRememberedServer(std::string_view address) {
  const std::lock_guard lock(mutex_);
  rememberedServer_ = address;
}

std::string OfflineStartPage::html() const {
  std::string rememberedServer;
  {
    const std::lock_guard lock(mutex_);
    rememberedServer = rememberedServer_;
  }
  return offlineStartPage(mirrorOrigins_, rememberedServer);
}
