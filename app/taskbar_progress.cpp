#include "app/taskbar_progress.h"

TaskbarProgress::TaskbarProgress(HWND window) : window_(window) {
  if (!window_) return;
  if (FAILED(CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskbarList3,
                              reinterpret_cast<void**>(taskbar_.put()))) ||
      !taskbar_)
    return;
  if (FAILED(taskbar_->HrInit())) taskbar_ = {};
}

void TaskbarProgress::show(std::uint64_t done, std::uint64_t total) {
  if (!taskbar_) return;
  if (total == 0) {
    taskbar_->SetProgressState(window_, TBPF_INDETERMINATE);
    return;
  }
  taskbar_->SetProgressState(window_, TBPF_NORMAL);
  taskbar_->SetProgressValue(window_, done, total);
}

void TaskbarProgress::showFailure() {
  if (!taskbar_) return;
  taskbar_->SetProgressState(window_, TBPF_ERROR);
  taskbar_->SetProgressValue(window_, 1, 1);
}

void TaskbarProgress::clear() {
  if (taskbar_) taskbar_->SetProgressState(window_, TBPF_NOPROGRESS);
}
