#include "webview/creation_errors.h"

#include <cstdint>

#include "common/hex_digits.h"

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
  std::string text = "0x";
  appendHexDigits(text, static_cast<std::uint32_t>(result), 8, HexCase::Upper);
  return text;
}

Exception creationFailure(HRESULT result) {
  if (meansNoRuntime(result)) return Exception("WebView2 is unavailable");
  return Exception("WebView2 could not be started (" + hresultText(result) + ")");
}

ErrorInfo engineError(const char* operation, HRESULT result) {
  return ErrorInfo{std::string(operation) + " failed (" + hresultText(result) + ")"};
}

}  // namespace webview
