#pragma once
// Small COM building blocks shared by the web-view host and its test doubles: an owning interface
// pointer, the interface-to-IID map and reference counting for objects we implement ourselves.
#include <windows.h>
#include <unknwn.h>

#include <atomic>
#include <utility>

namespace quorvel::platform {

// Holds one reference.
template <typename T>
class Com {
 public:
  Com() = default;
  // Takes over a reference the caller already holds (a fresh object, an out-parameter).
  explicit Com(T* adopted) : p_(adopted) {}
  // Takes a reference of its own.
  static Com share(T* p) {
    if (p) p->AddRef();
    return Com(p);
  }
  Com(const Com& other) : Com(share(other.p_)) {}
  Com(Com&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  Com& operator=(Com other) noexcept {
    std::swap(p_, other.p_);
    return *this;
  }
  ~Com() { reset(); }

  void reset() {
    if (p_) p_->Release();
    p_ = nullptr;
  }
  // For out-parameters: drops what is held and lets the callee fill in a new reference.
  T** put() {
    reset();
    return &p_;
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};

// gcc has no __uuidof for the SDK's interfaces: each user names the IIDs it needs with
// QUORVEL_COM_IID(Interface) at namespace scope of quorvel::platform.
template <typename Interface>
const IID& iid_of();
#define QUORVEL_COM_IID(I)        \
  template <>                     \
  inline const IID& iid_of<I>() { \
    return IID_##I;               \
  }

// IUnknown for an object of ours implementing `Interface` (through `Base`, which may be a class
// that implements the rest of it). Starts with one reference; the last Release deletes it.
template <typename Interface, typename Base = Interface>
class ComObject : public Base {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (riid == IID_IUnknown || riid == iid_of<Interface>()) {
      *out = static_cast<Interface*>(this);
      this->AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG n = --refs_;
    if (n == 0) delete this;
    return n;
  }

 protected:
  virtual ~ComObject() = default;

 private:
  std::atomic<ULONG> refs_{1};
};

}  // namespace quorvel::platform
