#include "webview/creation_errors.h"

#include <cstdio>

namespace webview {

bool meansNoRuntime(HRESULT result) {
  return result == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) ||
         result == HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND) ||
         result == HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND) ||
         result == HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND) ||
         result == HRESULT_FROM_WIN32(ERROR_PRODUCT_UNINSTALLED);
}

bool mayPassOnRetry(HRESULT result) {
  if (SUCCEEDED(result) || meansNoRuntime(result)) return false;
  switch (result) {
    case RPC_E_CHANGED_MODE:
    case HRESULT_FROM_WIN32(ERROR_INVALID_STATE):
    case E_ABORT:
      return false;
    default:
      return true;
  }
}

std::string hresultText(HRESULT result) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(result));
  return text;
}

}  // namespace webview
