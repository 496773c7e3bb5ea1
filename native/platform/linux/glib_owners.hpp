#pragma once
// Owners for what GLib, GObject and the libraries built on them hand over: each releases its
// object with the one call that matches how it was obtained, so no release is written by hand.

#include <glib-object.h>

#include <memory>

#include "handle.hpp"

namespace quorvel::platform {

// Calls `Release` on a non-null pointer; unique_ptr never calls a deleter with null.
template <auto Release>
struct ReleaseWith {
  template <typename T>
  void operator()(T* p) const {
    Release(p);
  }
};

// Sole owner of a T released by `Release`, e.g. Owned<WebKitUserScript, webkit_user_script_unref>.
template <typename T, auto Release>
using Owned = std::unique_ptr<T, ReleaseWith<Release>>;

// One reference to a GObject (widgets, streams, JSC values and contexts, libsecret services).
template <typename T>
using GObjectPtr = Owned<T, g_object_unref>;

// Text or memory to be g_free'd.
using GCharPtr = Owned<gchar, g_free>;

using GBytesPtr = Owned<GBytes, g_bytes_unref>;
using GErrorPtr = Owned<GError, g_error_free>;

// An event source attached to the default main context, by its id; removed unless it has ended
// itself (then release() the id, which is no longer valid).
using SourceId = Handle<guint, g_source_remove>;

// A list whose cells are ours but whose items are not (a g_list_copy of borrowed items).
using GListPtr = Owned<GList, g_list_free>;

inline void free_object_list(GList* list) { g_list_free_full(list, g_object_unref); }
// A list whose cells and items (one reference each) are ours.
using GObjectListPtr = Owned<GList, free_object_list>;

// Lets an owner receive what a C call writes through a `T**` out-parameter:
// `call(..., out_param(error))` in place of `GError* raw = nullptr; call(..., &raw)`. The owner
// takes the pointer when the full expression ends.
template <typename T, typename D>
class OutParam {
 public:
  explicit OutParam(std::unique_ptr<T, D>& owner) : owner_(owner) {}
  OutParam(const OutParam&) = delete;
  OutParam& operator=(const OutParam&) = delete;
  ~OutParam() {
    if (raw_) owner_.reset(raw_);
  }
  operator T**() { return &raw_; }

 private:
  std::unique_ptr<T, D>& owner_;
  T* raw_ = nullptr;
};

template <typename T, typename D>
OutParam<T, D> out_param(std::unique_ptr<T, D>& owner) {
  return OutParam<T, D>(owner);
}

}  // namespace quorvel::platform
