#pragma once
// Owns one reference to a COM object; AddRef and Release are made here and nowhere else.
#include <unknwn.h>

#include <utility>

// The interface id of an interface type; the declarations of the interfaces give each its own.
template <class Interface>
inline constexpr const IID* kInterfaceId = nullptr;

namespace webview {

template <class T>
class ComPtr;

// The object's interface Wanted, with a reference of our own; nothing when the object has none
// (or there is no object).
template <class Wanted, class Object>
ComPtr<Wanted> query(Object* object) {
  static_assert(kInterfaceId<Wanted> != nullptr, "the interface has no declared id");
  ComPtr<Wanted> wanted;
  if (object && FAILED(object->QueryInterface(*kInterfaceId<Wanted>, reinterpret_cast<void**>(wanted.put()))))
    wanted.reset();
  return wanted;
}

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

  // The same object's interface Wanted; nothing when it has none.
  template <class Wanted>
  ComPtr<Wanted> query() const {
    return webview::query<Wanted>(pointer_);
  }

 private:
  void addRef() {
    if (pointer_) pointer_->AddRef();
  }

  T* pointer_ = nullptr;
};

}  // namespace webview
