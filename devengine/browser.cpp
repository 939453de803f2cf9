#include "devengine/browser.h"

#include "devengine/chromium_launch.h"

namespace devengine {

Browser::~Browser() {
  end();
}

void Browser::end() {
  if (!protocol || ended) return;
  ended = true;
  if (protocol->open()) protocol->send("Browser.close", Json::object(), "", nullptr);
  // The watcher ends the browser as well, should it not close by itself.
  requestBrowserEnd(profileFolder);
  protocol->close();
}

}  // namespace devengine
