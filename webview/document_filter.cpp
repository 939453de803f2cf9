#include "webview/document_filter.h"

#include <new>

#include "common/text.h"
#include "common/web_origin.h"
#include "webview/com_object.h"

namespace webview {

bool permissionRequesterTrusted(ICoreWebView2PermissionRequestedEventArgs* args,
                                const DocumentFilter& filter) {
  if (!filter) return true;
  CoTaskString address;
  if (!args || FAILED(args->get_Uri(address.put())) || !address.get()) return false;
  try {
    const std::string requester = wideToUtf8(address.get());
    // A document without a web origin (about:blank, data:, a file) can be made by anyone.
    if (!webOriginOf(requester)) return false;
    return filter(requester);
  } catch (const std::bad_alloc&) {
    return false;
  }
}

}  // namespace webview
