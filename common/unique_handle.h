#pragma once
// Owners of a kernel HANDLE that close it once. The system reports "no handle" in two ways:
// null for most objects (mutexes, events, threads) and INVALID_HANDLE_VALUE for files, and a
// handle of one kind is never checked against the other kind's value.
#include <windows.h>

#include <utility>

template <class Kind>
class BasicUniqueHandle {
 public:
  BasicUniqueHandle() = default;
  explicit BasicUniqueHandle(HANDLE handle) : handle_(handle) {}
  ~BasicUniqueHandle() { reset(); }

  BasicUniqueHandle(const BasicUniqueHandle&) = delete;
  BasicUniqueHandle& operator=(const BasicUniqueHandle&) = delete;
  BasicUniqueHandle(BasicUniqueHandle&& other) noexcept : handle_(other.release()) {}
  BasicUniqueHandle& operator=(BasicUniqueHandle&& other) noexcept {
    if (this != &other) {
      reset();
      handle_ = other.release();
    }
    return *this;
  }

  HANDLE get() const { return handle_; }
  bool valid() const { return handle_ != Kind::invalid(); }
  HANDLE release() { return std::exchange(handle_, Kind::invalid()); }

 private:
  void reset() {
    if (valid()) CloseHandle(handle_);
    handle_ = Kind::invalid();
  }

  HANDLE handle_ = Kind::invalid();
};

struct NullIsInvalid {
  static HANDLE invalid() { return nullptr; }
};
struct InvalidHandleValueIsInvalid {
  static HANDLE invalid() { return INVALID_HANDLE_VALUE; }
};

// Mutexes, events, threads, processes: null when there is none.
using UniqueHandle = BasicUniqueHandle<NullIsInvalid>;
// Files from CreateFileW: INVALID_HANDLE_VALUE when there is none.
using UniqueFileHandle = BasicUniqueHandle<InvalidHandleValueIsInvalid>;
