#pragma once
// Tells when a drive arrives or leaves, from the system's own device broadcasts: Windows sends
// WM_DEVICECHANGE to every top-level window when a volume (an SD card, a USB stick) comes or
// goes, so a hidden window of our own hears it, without polling.
#include <windows.h>

#include <functional>

// Whether a WM_DEVICECHANGE with these parameters reports a volume that arrived or left.
// header is the broadcast's lParam, null for events that carry none.
bool reportsVolumeChange(WPARAM event, const void* header);

class DriveNotifications {
 public:
  // changed runs on the creating thread's message loop, once for each broadcast of a volume
  // arriving or leaving. Without a window of its own (the system refused it) nothing is heard.
  explicit DriveNotifications(std::function<void()> changed);
  ~DriveNotifications();
  DriveNotifications(const DriveNotifications&) = delete;
  DriveNotifications& operator=(const DriveNotifications&) = delete;

  bool listening() const { return window_ != nullptr; }

 private:
  static LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

  std::function<void()> changed_;
  HWND window_ = nullptr;
};
