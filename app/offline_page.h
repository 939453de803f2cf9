#pragma once
// The built-in start page, served by the program's own server when there is no local
// application: it probes the cloud mirrors and a server address saved earlier, moves to the
// first that answers, and otherwise lets the user enter an address.
#include <array>
#include <mutex>
#include <string>
#include <string_view>

// The page's text: app/start_page.html with the shared style and one JSON data block holding the
// mirrors' entries, the address field's preset value (mirror 2's origin) and rememberedServer,
// the address the user last connected to by hand ("" for none). Every value is escaped, so any
// text is safe there.
std::string offlineStartPage(const std::array<std::string_view, 4>& mirrorOrigins,
                             std::string_view rememberedServer = {});

// The start page as the server hands it out: built for each request on the connection's thread,
// with the remembered server that the window's thread sets.
class OfflineStartPage {
 public:
  explicit OfflineStartPage(const std::array<std::string_view, 4>& mirrorOrigins)
      : mirrorOrigins_(mirrorOrigins) {}

  void setRememberedServer(std::string_view address);
  std::string html() const;

 private:
  const std::array<std::string_view, 4> mirrorOrigins_;
  mutable std::mutex mutex_;
  std::string rememberedServer_;
};
