#include "webview/document_filter.h"

#include <new>

#include "common/text.h"
#include "webview/com_object.h"

namespace webview {

bool permissionRequesterTrusted(ICoreWebView2PermissionRequestedEventArgs* args,
                                const DocumentFilter& filter) {
  if (!filter) return true;
  CoTaskString address;
  if (!args || FAILED(args->get_Uri(address.put())) || !address.get()) return false;
  try {
    return filter(wideToUtf8(address.get()));
  } catch (const std::bad_alloc&) {
    return false;
  }
}

}  // namespace webview
