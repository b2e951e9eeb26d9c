#pragma once
// One ownership vocabulary for the Linux backend's native handles. GLib strings, errors and
// GObjects use GLib's own g_autofree / g_autoptr where a scope owns them; this header covers
// what outlives a scope or has no GLib cleanup: GObject references held as members, file
// descriptors, and xcb replies.

#include <glib-object.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <utility>

namespace scorvel::platform::linux_backend {

// A GObject reference owned by a member or a container; unref'd when dropped.
struct GObjectUnref {
  void operator()(gpointer object) const {
    if (object) g_object_unref(object);
  }
};
template <typename T>
using GRef = std::unique_ptr<T, GObjectUnref>;

// Takes over a reference the caller already holds (a "transfer full" return).
template <typename T>
GRef<T> adopt_ref(T* object) {
  return GRef<T>(object);
}

// Adds a reference of our own to an object someone else owns.
template <typename T>
GRef<T> retain_ref(T* object) {
  if (object) g_object_ref(object);
  return GRef<T>(object);
}

// A string or buffer from g_malloc; g_free'd when dropped.
struct GFreeDeleter {
  void operator()(gpointer p) const { g_free(p); }
};
template <typename T = char>
using GOwned = std::unique_ptr<T, GFreeDeleter>;

// An xcb reply (malloc'd by xcb); free'd when dropped.
struct MallocFree {
  void operator()(void* p) const { std::free(p); }
};
template <typename T>
using XcbReply = std::unique_ptr<T, MallocFree>;

template <typename T>
XcbReply<T> own_reply(T* reply) {
  return XcbReply<T>(reply);
}

// A file descriptor closed when dropped.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(std::exchange(other.fd_, -1));
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int release() { return std::exchange(fd_, -1); }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

// A signal connection that is disconnected before its instance is released: members of this
// type are declared after the GRef of the object they connect to, so they go first.
class SignalConnection {
 public:
  SignalConnection() = default;
  SignalConnection(gpointer instance, gulong id) : instance_(instance), id_(id) {}
  SignalConnection(SignalConnection&& other) noexcept
      : instance_(std::exchange(other.instance_, nullptr)), id_(std::exchange(other.id_, 0)) {}
  SignalConnection& operator=(SignalConnection&& other) noexcept {
    if (this != &other) {
      disconnect();
      instance_ = std::exchange(other.instance_, nullptr);
      id_ = std::exchange(other.id_, 0);
    }
    return *this;
  }
  SignalConnection(const SignalConnection&) = delete;
  SignalConnection& operator=(const SignalConnection&) = delete;
  ~SignalConnection() { disconnect(); }

  void disconnect() {
    if (instance_ && id_ && g_signal_handler_is_connected(instance_, id_)) g_signal_handler_disconnect(instance_, id_);
    instance_ = nullptr;
    id_ = 0;
  }

 private:
  gpointer instance_ = nullptr;
  gulong id_ = 0;
};

}  // namespace scorvel::platform::linux_backend
