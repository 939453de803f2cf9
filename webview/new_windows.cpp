#include "webview/new_windows.h"

#include <new>

#include "common/text.h"
#include "webview/com_object.h"

namespace webview {

namespace {

// The frame that asked, not the document shown: a frame inside our page may be anyone's. A
// runtime older than NewWindowRequestedEventArgs3 cannot say.
std::string askingFrame(ICoreWebView2NewWindowRequestedEventArgs* args) {
  ComPtr<ICoreWebView2NewWindowRequestedEventArgs3> args3;
  if (FAILED(args->QueryInterface(IID_ICoreWebView2NewWindowRequestedEventArgs3,
                                  reinterpret_cast<void**>(args3.put()))) ||
      !args3)
    return {};
  ComPtr<ICoreWebView2FrameInfo> frame;
  if (FAILED(args3->get_OriginalSourceFrameInfo(frame.put())) || !frame) return {};
  CoTaskString source;
  if (FAILED(frame->get_Source(source.put())) || !source.get()) return {};
  return wideToUtf8(source.get());
}

}  // namespace

ComPtr<ICoreWebView2NewWindowRequestedEventHandler> newWindowListener(const NewWindowHandler& handler) {
  return NewWindowEventHandler::make(
      [&handler](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
        if (!handler || !args) return S_OK;
        NewWindowChoice choice = NewWindowChoice::Handled;
        try {
          CoTaskString uri;
          if (SUCCEEDED(args->get_Uri(uri.put())) && uri.get()) {
            NewWindowRequest request;
            request.uri = wideToUtf8(uri.get());
            request.requester = askingFrame(args);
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
