#include "webview/new_windows.h"

#include <new>

#include "common/text.h"
#include "webview/com_object.h"

namespace webview {

ComPtr<ICoreWebView2NewWindowRequestedEventHandler> newWindowListener(const NewWindowHandler& handler) {
  return NewWindowEventHandler::make(
      [&handler](ICoreWebView2* sender, ICoreWebView2NewWindowRequestedEventArgs* args) {
        if (!handler || !args) return S_OK;
        NewWindowChoice choice = NewWindowChoice::Handled;
        try {
          CoTaskString uri;
          if (SUCCEEDED(args->get_Uri(uri.put())) && uri.get()) {
            NewWindowRequest request;
            request.uri = wideToUtf8(uri.get());
            CoTaskString requester;
            if (sender && SUCCEEDED(sender->get_Source(requester.put())) && requester.get())
              request.requester = wideToUtf8(requester.get());
            BOOL userInitiated = FALSE;
            if (SUCCEEDED(args->get_IsUserInitiated(&userInitiated)))
              request.userInitiated = userInitiated != FALSE;
            choice = handler(request);
          }
        } catch (const std::bad_alloc&) {
          // Nothing can be judged: no window opens.
        }
        if (choice == NewWindowChoice::Handled) args->put_Handled(TRUE);
        return S_OK;
      });
}

}  // namespace webview
