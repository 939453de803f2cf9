#pragma once
// The voice pack in the window: lumWinWriteVoicePack (the pack as base64 text) and
// lumWinOpenVoicePackChannel (a ticket for the pack's bytes, see pack_channel.h), both answered
// when the install is over, one install at a time; the install's progress as the page event
// "lumwinpackprogress" to the page of the window that started the install (the main window or
// one of its popups) and on the main window's taskbar button; and a question before the main
// window closes during an install.
#include <windows.h>

#include <cstdint>
#include <memory>

#include "app/pack_channel.h"
#include "app/pack_installs.h"
#include "app/taskbar_progress.h"
#include "webview/webview.h"

inline constexpr const char* kPackProgressEvent = "lumwinpackprogress";

class VoicePackFunctions {
 public:
  // channel: the server's byte road, or null when no server runs (then the page has base64 only).
  VoicePackFunctions(webview::Window& window, HWND native, std::shared_ptr<PackChannel> channel,
                     std::uint16_t serverPort);
  // Before the window goes: the channel delivers no more, and a running install is canceled and
  // waited for, so the card is left as its rollback leaves it.
  ~VoicePackFunctions();
  VoicePackFunctions(const VoicePackFunctions&) = delete;
  VoicePackFunctions& operator=(const VoicePackFunctions&) = delete;

 private:
  struct Link;

  void bind();
  bool allowClose();
  void installEnded(const std::string& result);
  std::string openChannel(const std::string& arguments, const std::string& sender,
                          webview::Window& askingWindow);
  void raiseProgress(const VoicePackProgress& progress);

  webview::Window& window_;
  HWND native_;
  std::shared_ptr<PackChannel> channel_;
  std::uint16_t serverPort_;
  TaskbarProgress taskbar_;
  std::shared_ptr<Link> link_;
  // The window whose page started the running install; gone with that window.
  std::weak_ptr<webview::Window> progressWindow_;
  bool closeWhenInstallEnds_ = false;
  PackInstalls installs_;  // last: its thread is waited for before the rest goes
};
