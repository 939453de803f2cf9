#pragma once
// The window's taskbar button as a progress bar (ITaskbarList3). Best effort: a shell without the
// taskbar's interface shows nothing, and the work goes on.
#include <shobjidl.h>
#include <windows.h>

#include <cstdint>

#include "webview/com_ptr.h"

class TaskbarProgress {
 public:
  // On the window's thread, inside its COM apartment.
  explicit TaskbarProgress(HWND window);
  TaskbarProgress(const TaskbarProgress&) = delete;
  TaskbarProgress& operator=(const TaskbarProgress&) = delete;

  void show(std::uint64_t done, std::uint64_t total);
  // The bar turns red, full, and stays so until the next show or clear.
  void showFailure();
  void clear();

 private:
  HWND window_;
  webview::ComPtr<ITaskbarList3> taskbar_;
};
