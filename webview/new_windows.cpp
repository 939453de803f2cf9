/*
 * Puts the engine's new-window event to the owner's handler and turns the choice into the engine's
 * terms. The listener gathers the address, the asking frame and whether a user started it, then
 * leaves the event alone, marks it handled, or defers it and passes a PendingNewWindow to the
 * keeper. From then on that object owes the engine the answer, through handTo or its destructor,
 * and answered_ keeps the deferral from being completed twice.
 */
#include "webview/new_windows.h"

#include <memory>
#include <new>
#include <utility>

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

PendingNewWindow::PendingNewWindow(ComPtr<ICoreWebView2NewWindowRequestedEventArgs> args,
                                   ComPtr<ICoreWebView2Deferral> deferral, NewWindowRequest request)
    : args_(std::move(args)), deferral_(std::move(deferral)), request_(std::move(request)) {}

PendingNewWindow::~PendingNewWindow() {
  if (answered_) return;
  // Handled must be set before the deferral completes, since completion lets the engine act on the
  // arguments as they stand.
  args_->put_Handled(TRUE);
  answer();
}

// A null view or a refused one still uses up the request, so the caller cannot try again with
// another view; a second call returns E_UNEXPECTED and changes nothing.
HRESULT PendingNewWindow::handTo(ICoreWebView2* view) {
  if (answered_) return E_UNEXPECTED;
  const HRESULT result = view ? args_->put_NewWindow(view) : E_POINTER;
  if (FAILED(result)) args_->put_Handled(TRUE);
  answer();
  return result;
}

void PendingNewWindow::answer() {
  // Set before Complete(), so that a call arriving during it finds the request answered.
  answered_ = true;
  deferral_->Complete();
}

ComPtr<ICoreWebView2NewWindowRequestedEventHandler> newWindowListener(const NewWindowHandler& handler,
                                                                      const PendingNewWindowKeeper& keep) {
  return NewWindowEventHandler::make(
      [&handler, &keep](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
        if (!handler || !args) return S_OK;
        NewWindowChoice choice = NewWindowChoice::Handled;
        try {
          CoTaskString uri;
          if (SUCCEEDED(args->get_Uri(uri.put())) && uri.get()) {
            NewWindowRequest request;
            request.uri = wideToUtf8(uri.get());
            request.requester = askingFrame(args);
            BOOL userInitiated = FALSE;
            // A failed read leaves the flag false: the request then counts as not started by a
            // user.
            if (SUCCEEDED(args->get_IsUserInitiated(&userInitiated)))
              request.userInitiated = userInitiated != FALSE;
            choice = handler(request);
            if (choice == NewWindowChoice::OwnWindow) {
              // Back to Handled before the deferral is tried, so that every way this can fall
              // through reaches put_Handled below.
              choice = NewWindowChoice::Handled;
              ComPtr<ICoreWebView2Deferral> deferral;
              if (keep && SUCCEEDED(args->GetDeferral(deferral.put())) && deferral) {
                keep(std::make_shared<PendingNewWindow>(
                    ComPtr<ICoreWebView2NewWindowRequestedEventArgs>::share(args), std::move(deferral),
                    std::move(request)));
                // Handled stays unset here: the deferral holds the event open after this return,
                // and the kept object answers it.
                return S_OK;
              }
            }
          }
        } catch (const std::bad_alloc&) {
          // Nothing can be judged: no window opens.
          choice = NewWindowChoice::Handled;
        }
        if (choice == NewWindowChoice::Handled) args->put_Handled(TRUE);
        return S_OK;
      });
}

}  // namespace webview
