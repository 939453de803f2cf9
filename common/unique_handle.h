#pragma once
// One owner for every kind of system handle: UniqueAny<Handle, Close, Invalid> holds one handle
// and calls Close on it once. The system reports "no handle" in two ways: null for most objects
// (mutexes, events, threads, keys, icons, windows) and INVALID_HANDLE_VALUE for files and change
// notifications, and a handle of one kind is never checked against the other kind's value, so the
// invalid value is part of the owner's type.
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

// INVALID_HANDLE_VALUE as a template argument (a pointer made from an integer cannot be one).
inline constexpr std::intptr_t kInvalidHandleValue = -1;

// Invalid is nullptr (the default) for handles whose "none" is null, else an integer that the
// handle type is made from.
template <class Handle, auto Close, auto Invalid = nullptr>
class UniqueAny {
 public:
  static Handle invalid() {
    if constexpr (std::is_same_v<decltype(Invalid), std::nullptr_t>)
      return Handle{};
    else if constexpr (std::is_pointer_v<Handle>)
      return reinterpret_cast<Handle>(Invalid);
    else
      return static_cast<Handle>(Invalid);
  }

  UniqueAny() = default;
  explicit UniqueAny(Handle handle) : handle_(handle) {}
  ~UniqueAny() { reset(); }

  UniqueAny(const UniqueAny&) = delete;
  UniqueAny& operator=(const UniqueAny&) = delete;
  UniqueAny(UniqueAny&& other) noexcept : handle_(other.release()) {}
  UniqueAny& operator=(UniqueAny&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }

  Handle get() const { return handle_; }
  bool valid() const { return handle_ != invalid(); }
  explicit operator bool() const { return valid(); }
  // Gives the handle up without closing it.
  Handle release() { return std::exchange(handle_, invalid()); }
  // Closes the handle held, if any, and holds the new one.
  void reset(Handle handle = invalid()) {
    if (valid()) Close(handle_);
    handle_ = handle;
  }
  // The slot for a function that hands a handle out through a pointer; whatever was held before
  // is closed first.
  Handle* put() {
    reset();
    return &handle_;
  }

 private:
  Handle handle_ = invalid();
};

// Mutexes, events, threads, processes: null when there is none.
using UniqueHandle = UniqueAny<HANDLE, CloseHandle>;
// Files from CreateFileW: INVALID_HANDLE_VALUE when there is none.
using UniqueFileHandle = UniqueAny<HANDLE, CloseHandle, kInvalidHandleValue>;
// Change notifications from FindFirstChangeNotificationW: INVALID_HANDLE_VALUE when there is none.
using FolderChanges = UniqueAny<HANDLE, FindCloseChangeNotification, kInvalidHandleValue>;
// A registry key from RegOpenKeyExW or RegCreateKeyExW.
using RegistryKey = UniqueAny<HKEY, RegCloseKey>;
// An icon from LoadImageW or CreateIconIndirect (not a shared one from LoadIconW).
using LoadedIcon = UniqueAny<HICON, DestroyIcon>;
// A brush that the program created (not a system colour brush).
using UniqueBrush = UniqueAny<HBRUSH, DeleteObject>;

// A window destroyed by its owner unless it went first (by the user closing it).
inline void destroyWindowIfStillThere(HWND window) {
  if (IsWindow(window)) DestroyWindow(window);
}
using WindowOwner = UniqueAny<HWND, destroyWindowIfStillThere>;
