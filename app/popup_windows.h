#pragma once
// The windows that our own pages open (a sign-in window of our servers): each a window of the
// program's own over the main window, with the main window's rules, closed with it.
#include <memory>
#include <string>
#include <vector>

#include "app/process_failure_policy.h"
#include "app/unresponsive_page_question.h"
#include "webview/webview.h"

class PopupWindows {
 public:
  // mainWindow outlives this object.
  explicit PopupWindows(webview::Window& mainWindow) : main_(mainWindow) {}
  // Closes every popup still open and releases its engine.
  ~PopupWindows();
  PopupWindows(const PopupWindows&) = delete;
  PopupWindows& operator=(const PopupWindows&) = delete;

  // The maker for webview::Window::onNewWindowRequested: a window over opener, on opener's
  // screen, for the page that opener's page asked for; nullptr when none could be made.
  webview::Window* open(webview::Window& opener, const webview::NewWindowRequest& request);
  std::size_t openCount() const { return popups_.size(); }

 private:
  struct Popup {
    std::unique_ptr<webview::Window> window;
    std::string address;  // what the opener asked for: reloaded by the failure page's button
    ProcessFailurePolicy policy;
    UnresponsivePageQuestion question;
  };

  void respondToProcessFailure(Popup& popup, const webview::ProcessFailure& failure);
  // Lets go of the popups whose windows are gone; from the main window's message loop.
  void forgetClosed();

  webview::Window& main_;
  std::vector<std::unique_ptr<Popup>> popups_;
};
