// Ownership of GLib, GObject and WebKit values for the whole GTK backend:
// Owned for a value released by one function, Ref for a reference to a
// GObject, and connectSignal for a signal handled by a member function.
#pragma once

#include <glib-object.h>

#include <utility>

namespace tarsel::platform::gtk {

// Owns one value that `Free` releases: Owned<GError, g_error_free>.
template <typename T, auto Free>
class Owned {
 public:
  Owned() = default;
  explicit Owned(T* p) : p_(p) {}  // takes it over
  ~Owned() { reset(); }
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  Owned(Owned&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  Owned& operator=(Owned&& o) noexcept {
    if (this != &o) reset(std::exchange(o.p_, nullptr));
    return *this;
  }

  void reset(T* p = nullptr) {
    if (T* old = std::exchange(p_, p)) Free(old);
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  T& operator*() const { return *p_; }
  explicit operator bool() const { return p_ != nullptr; }
  // For a function that hands back a value through a pointer:
  // `g_file_get_contents(path, text.out(), &length, error.out())`. What it
  // held before is released; the new value is there as soon as the
  // function returns.
  T** out() {
    reset();
    return &p_;
  }

 private:
  T* p_ = nullptr;
};

// The ones that come up everywhere.
using OwnedText = Owned<char, g_free>;
using OwnedTexts = Owned<char*, g_strfreev>;
using OwnedError = Owned<GError, g_error_free>;

// Owns one reference to a GObject. A copy holds a reference of its own.
template <typename T>
class Ref {
 public:
  Ref() = default;
  // Takes over a reference the caller holds (a "transfer full" result).
  static Ref adopt(T* p) { return Ref(p); }
  // Adds a reference of its own (a "transfer none" result).
  static Ref retain(T* p) { return Ref(p ? static_cast<T*>(g_object_ref(p)) : nullptr); }

  ~Ref() { reset(); }
  Ref(const Ref& o) : p_(o.p_ ? static_cast<T*>(g_object_ref(o.p_)) : nullptr) {}
  Ref& operator=(const Ref& o) {
    if (this != &o) *this = Ref(o);
    return *this;
  }
  Ref(Ref&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  Ref& operator=(Ref&& o) noexcept {
    if (this != &o) {
      reset();
      p_ = std::exchange(o.p_, nullptr);
    }
    return *this;
  }

  void reset() {
    if (T* p = std::exchange(p_, nullptr)) g_object_unref(p);
  }
  T* get() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  explicit Ref(T* p) : p_(p) {}
  T* p_ = nullptr;
};

// Closure data made with `new T`, deleted when its handler goes.
template <typename T>
void deleteClosureData(gpointer data, GClosure*) {
  delete static_cast<T*>(data);
}

template <auto Method>
struct MemberHandler;

// The handler GLib calls: the instance first, the signal's own arguments,
// then the object whose member handles it.
template <typename Self, typename R, typename... Args, R (Self::*Method)(Args...)>
struct MemberHandler<Method> {
  static R call(gpointer, Args... args, gpointer self) {
    return (static_cast<Self*>(self)->*Method)(args...);
  }
};

// Hands `signal` of `instance` to `Method` of `self`, which takes the
// signal's arguments after the instance. `self` disconnects itself
// (g_signal_handlers_disconnect_by_data) before it goes, unless the
// instance goes first.
template <auto Method, typename Self>
gulong connectSignal(gpointer instance, const char* signal, Self* self) {
  return g_signal_connect(instance, signal, G_CALLBACK(&MemberHandler<Method>::call), self);
}

}  // namespace tarsel::platform::gtk
