#pragma once

#include <utility>

namespace quorvel {

// Sole owner of a system handle that is a plain value (a Win32 HANDLE, HWND, ATOM or icon, a GLib
// event-source id): `Release` runs once on the held value unless it is `kNone`. Move-only, so a copy
// can never release the same handle twice.
template <typename T, auto Release, T kNone = T{}>
class Handle {
 public:
  Handle() = default;
  explicit Handle(T value) : value_(value) {}
  Handle(Handle&& other) noexcept : value_(std::exchange(other.value_, kNone)) {}
  Handle& operator=(Handle&& other) noexcept {
    if (this != &other) reset(std::exchange(other.value_, kNone));
    return *this;
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { reset(); }

  T get() const { return value_; }
  explicit operator bool() const { return value_ != kNone; }
  // Gives the value up without releasing it.
  T release() { return std::exchange(value_, kNone); }
  void reset(T value = kNone) {
    if (value_ != kNone) Release(value_);
    value_ = value;
  }

 private:
  T value_ = kNone;
};

}  // namespace quorvel
