// Ownership of GLib, GObject and WebKit values for the whole GTK backend:
// Owned for a value released by one function, Ref for a reference to a
// GObject, connectSignal for a signal handled by a member function, and
// AsyncOwner for asynchronous calls that end with the object making them.
#pragma once

#include <gio/gio.h>
#include <glib-object.h>

#include <memory>
#include <tuple>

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

// Asynchronous GIO calls tied to the life of the object that makes them.
// Each call is made with the owner's cancellable, which is cancelled when
// the owner goes; its answer reaches `Method` of the owner only while the
// owner lives, so that no answer, however late or in whatever order it
// comes, calls into an object that has gone:
//
//   async_.start<&Self::onShown>(this, [&](GCancellable* c, GAsyncReadyCallback done, gpointer data) {
//     g_dbus_connection_call(..., c, done, data);
//   });
//
// `Method` takes the call's source object and result, then copies of the
// `extra` values given to start(), which tell one call from another.
class AsyncOwner {
 public:
  AsyncOwner() : cancellable_(Ref<GCancellable>::adopt(g_cancellable_new())) {}
  ~AsyncOwner() { g_cancellable_cancel(cancellable_.get()); }
  AsyncOwner(const AsyncOwner&) = delete;
  AsyncOwner& operator=(const AsyncOwner&) = delete;

  // `call` makes the call with the three values it is given, which the
  // call's answer takes over.
  template <auto Method, typename Self, typename Call, typename... Extra>
  void start(Self* self, Call&& call, Extra... extra) const {
    auto pending =
        std::make_unique<Pending<Self, Extra...>>(Pending<Self, Extra...>{cancellable_, self, {extra...}});
    std::forward<Call>(call)(cancellable_.get(), &answer<Method, Self, Extra...>, pending.release());
  }

 private:
  template <typename Self, typename... Extra>
  struct Pending {
    Ref<GCancellable> cancellable;
    Self* self;
    std::tuple<Extra...> extra;
  };

  template <auto Method, typename Self, typename... Extra>
  static void answer(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Pending<Self, Extra...>> pending(static_cast<Pending<Self, Extra...>*>(data));
    if (g_cancellable_is_cancelled(pending->cancellable.get())) return;
    std::apply([&](auto&... extra) { (pending->self->*Method)(source, result, extra...); }, pending->extra);
  }

  Ref<GCancellable> cancellable_;
};

// Owns one source of the default main context (g_idle_add,
// g_timeout_add): it is removed when its owner goes. The source's
// function clears it (`release()`) when it ends by itself.
class OwnedSource {
 public:
  OwnedSource() = default;
  ~OwnedSource() { reset(); }
  OwnedSource(const OwnedSource&) = delete;
  OwnedSource& operator=(const OwnedSource&) = delete;

  void reset(guint id = 0) {
    if (guint old = std::exchange(id_, id)) g_source_remove(old);
  }
  // The source has ended by itself (its function returned G_SOURCE_REMOVE).
  void release() { id_ = 0; }
  explicit operator bool() const { return id_ != 0; }

 private:
  guint id_ = 0;
};

}  // namespace tarsel::platform::gtk
