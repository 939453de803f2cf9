#include "app/drive_notifications.h"

#include <dbt.h>

#include <utility>

namespace {

constexpr wchar_t kWindowClass[] = L"LumirekDriveNotifications";

}  // namespace

bool reportsVolumeChange(WPARAM event, const void* header) {
  if (event != DBT_DEVICEARRIVAL && event != DBT_DEVICEREMOVECOMPLETE) return false;
  if (!header) return false;
  return static_cast<const DEV_BROADCAST_HDR*>(header)->dbch_devicetype == DBT_DEVTYP_VOLUME;
}

DriveNotifications::DriveNotifications(std::function<void()> changed) : changed_(std::move(changed)) {
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = windowProcedure;
  windowClass.hInstance = instance;
  windowClass.lpszClassName = kWindowClass;
  RegisterClassExW(&windowClass);  // fails harmlessly when the class is there already
  // A top-level window that is never shown: a message-only window would hear no broadcasts.
  window_ = CreateWindowExW(WS_EX_TOOLWINDOW, kWindowClass, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                            instance, this);
}

DriveNotifications::~DriveNotifications() {
  if (window_) DestroyWindow(window_);
}

LRESULT CALLBACK DriveNotifications::windowProcedure(HWND window, UINT message, WPARAM wParam,
                                                     LPARAM lParam) {
  if (message == WM_NCCREATE) {
    const auto* creation = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(creation->lpCreateParams));
  }
  auto* self = reinterpret_cast<DriveNotifications*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (message == WM_DEVICECHANGE && self &&
      reportsVolumeChange(wParam, reinterpret_cast<const void*>(lParam))) {
    if (self->changed_) self->changed_();
    return TRUE;
  }
  if (message == WM_NCDESTROY) SetWindowLongPtrW(window, GWLP_USERDATA, 0);
  return DefWindowProcW(window, message, wParam, lParam);
}
