#pragma once

namespace kelvra_ptr {

// An untyped, read-only address of one value. It carries neither the value's
// type nor its size: whoever holds one knows by other means what lives there.
class Ptr {
 public:
  explicit Ptr(const void* address) : address_(address) {}
  template <class T>
  static Ptr of(const T& value) {
    return Ptr(&value);
  }

  [[nodiscard]] const void* address() const { return address_; }
  // The value at the address as a T; the caller vouches for the type.
  template <class T>
  [[nodiscard]] const T& deref() const {
    return *static_cast<const T*>(address_);
  }

 private:
  const void* address_;
};

// The writable counterpart of Ptr, giving exclusive access while it is held.
class PtrMut {
 public:
  explicit PtrMut(void* address) : address_(address) {}
  template <class T>
  static PtrMut of(T& value) {
    return PtrMut(&value);
  }

  [[nodiscard]] void* address() const { return address_; }
  template <class T>
  [[nodiscard]] T& deref() const {
    return *static_cast<T*>(address_);
  }
  [[nodiscard]] Ptr as_ptr() const { return Ptr(address_); }

 private:
  void* address_;
};

}  // namespace kelvra_ptr
