#include "devengine/browser.h"

namespace devengine {

Browser::~Browser() {
  end();
}

void Browser::end() {
  if (!protocol || ended) return;
  ended = true;
  if (protocol->open()) protocol->send("Browser.close", Json::object(), "", nullptr);
  // Its watcher ends the browser as well, should it not close by itself.
  lease = UniqueFileHandle();
  protocol->close();
}

}  // namespace devengine
