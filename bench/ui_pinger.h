#pragma once
// How long a program's UI thread is held: a connection of its own pings one of the program's
// windows (_NET_WM_PING, answered on the UI thread) every few milliseconds.

#include <poll.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace scorvel::bench {

// Pings `window` until stopped; each answer's time in milliseconds (an unanswered ping counts
// with the time until its answer or the stop).
class UiPinger {
 public:
  explicit UiPinger(Window window) : window_(window), thread_([this] { run(); }) {}
  ~UiPinger() {
    stop_ = true;
    thread_.join();
  }
  std::vector<double> take() {
    std::lock_guard lock(mutex_);
    sent_.clear();
    return std::exchange(times_, {});
  }
  // Each ping's send time and answer time in milliseconds, in the order sent.
  struct Ping {
    std::chrono::steady_clock::time_point sent;
    double ms;
  };
  std::vector<Ping> take_timed() {
    std::lock_guard lock(mutex_);
    std::vector<Ping> pings;
    for (std::size_t i = 0; i < times_.size(); ++i) pings.push_back({sent_[i], times_[i]});
    times_.clear();
    sent_.clear();
    return pings;
  }

 private:
  using Clock = std::chrono::steady_clock;
  void run() {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return;
    const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    const Atom ping = XInternAtom(display, "_NET_WM_PING", False);
    long serial = 1;
    while (!stop_) {
      XEvent event{};
      event.xclient.type = ClientMessage;
      event.xclient.window = window_;
      event.xclient.message_type = protocols;
      event.xclient.format = 32;
      event.xclient.data.l[0] = static_cast<long>(ping);
      event.xclient.data.l[1] = serial;
      event.xclient.data.l[2] = static_cast<long>(window_);
      const auto sent = Clock::now();
      // The answer goes to the root window: listen there.
      XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
      XSendEvent(display, window_, False, NoEventMask, &event);
      XFlush(display);
      bool answered = false;
      while (!answered && !stop_) {
        while (!answered && XPending(display)) {
          XEvent reply;
          XNextEvent(display, &reply);
          answered = reply.type == ClientMessage && reply.xclient.message_type == protocols &&
                     static_cast<Atom>(reply.xclient.data.l[0]) == ping && reply.xclient.data.l[1] == serial;
        }
        if (answered) break;
        pollfd fd{ConnectionNumber(display), POLLIN, 0};
        poll(&fd, 1, 5);
      }
      {
        std::lock_guard lock(mutex_);
        times_.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
        sent_.push_back(sent);
      }
      ++serial;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    XCloseDisplay(display);
  }

  Window window_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<double> times_;
  std::vector<Clock::time_point> sent_;
  std::thread thread_;
};

// A window of the bench's own whose pings a thread that does nothing else answers, as GDK does:
// the time it takes is the desktop's (the X server, the scheduler, the pinger), which a program's
// UI thread cannot answer faster. Its longest answer over a stretch is that stretch's floor.
class PingAnswerer {
 public:
  PingAnswerer() : display_(XOpenDisplay(nullptr)) {
    if (!display_) return;
    window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
    Atom ping = XInternAtom(display_, "_NET_WM_PING", False);
    XSetWMProtocols(display_, window_, &ping, 1);
    XSync(display_, False);
    thread_ = std::thread([this] { run(); });
  }
  ~PingAnswerer() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (display_) XCloseDisplay(display_);
  }
  Window window() const { return window_; }

 private:
  void run() {
    const Atom protocols = XInternAtom(display_, "WM_PROTOCOLS", False);
    const Atom ping = XInternAtom(display_, "_NET_WM_PING", False);
    const Window root = DefaultRootWindow(display_);
    while (!stop_) {
      while (XPending(display_)) {
        XEvent event;
        XNextEvent(display_, &event);
        if (event.type != ClientMessage || event.xclient.message_type != protocols ||
            static_cast<Atom>(event.xclient.data.l[0]) != ping)
          continue;
        event.xclient.window = root;
        XSendEvent(display_, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
        XFlush(display_);
      }
      pollfd fd{ConnectionNumber(display_), POLLIN, 0};
      poll(&fd, 1, 5);
    }
  }

  Display* display_;
  Window window_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// A top-level window of process `pid` that answers pings, mapped or not; 0 when there is none.
inline Window pingable_window_of(Display* display, int pid) {
  const Atom pid_atom = XInternAtom(display, "_NET_WM_PID", False);
  const Atom ping = XInternAtom(display, "_NET_WM_PING", False);
  Window root_return = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display, DefaultRootWindow(display), &root_return, &parent, &children, &count)) return 0;
  Window found = 0;
  for (unsigned i = 0; i < count && !found; ++i) {
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, children[i], pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after,
                           &data) != Success || !data) continue;
    const bool ours = items == 1 && static_cast<int>(*reinterpret_cast<unsigned long*>(data)) == pid;
    XFree(data);
    if (!ours) continue;
    Atom* protocols = nullptr;
    int protocol_count = 0;
    if (XGetWMProtocols(display, children[i], &protocols, &protocol_count)) {
      for (int p = 0; p < protocol_count; ++p)
        if (protocols[p] == ping) found = children[i];
      XFree(protocols);
    }
  }
  if (children) XFree(children);
  return found;
}

// The longest of a stretch's answers in milliseconds: the longest the UI thread was held; -1
// for none.
inline double longest(const std::vector<double>& pings) {
  return pings.empty() ? -1 : *std::max_element(pings.begin(), pings.end());
}

}  // namespace scorvel::bench
