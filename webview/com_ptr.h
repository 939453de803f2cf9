#pragma once
// Owns one reference to a COM object; AddRef and Release are made here and nowhere else.
#include <unknwn.h>

#include <utility>

namespace webview {

template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(const ComPtr& other) : pointer_(other.pointer_) { addRef(); }
  ComPtr(ComPtr&& other) noexcept : pointer_(std::exchange(other.pointer_, nullptr)) {}
  ComPtr& operator=(const ComPtr& other) {
    ComPtr copy(other);
    std::swap(pointer_, copy.pointer_);
    return *this;
  }
  ComPtr& operator=(ComPtr&& other) noexcept {
    ComPtr moved(std::move(other));
    std::swap(pointer_, moved.pointer_);
    return *this;
  }
  ~ComPtr() { reset(); }

  // Shares a reference that someone else owns (a borrowed argument): AddRefs it.
  static ComPtr share(T* pointer) {
    ComPtr result;
    result.pointer_ = pointer;
    result.addRef();
    return result;
  }

  // Takes over a reference the caller already owns, without AddRef.
  void attach(T* pointer) {
    reset();
    pointer_ = pointer;
  }
  void reset() {
    if (T* old = std::exchange(pointer_, nullptr)) old->Release();
  }
  // The slot for an out parameter; whatever was held before is released first.
  T** put() {
    reset();
    return &pointer_;
  }

  T* get() const { return pointer_; }
  T* operator->() const { return pointer_; }
  explicit operator bool() const { return pointer_ != nullptr; }

 private:
  void addRef() {
    if (pointer_) pointer_->AddRef();
  }

  T* pointer_ = nullptr;
};

}  // namespace webview
