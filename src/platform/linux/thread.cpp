/*
 * Names the calling thread, and runs a function on a new thread of a chosen stack size, waiting
 * until it ends; failures to start it come back as the pthread error number.
 */
#include <pthread.h>

#include <string>

#include "platform/thread.h"
#include "util/utf.h"

namespace scorvel::platform {

namespace {

struct Start {
  std::string name;
  std::function<void()> body;
};

void* thread_main(void* arg) {
  auto* start = static_cast<Start*>(arg);
  set_os_thread_name(start->name);
  start->body();
  return nullptr;
}

}  // namespace

void set_os_thread_name(std::string_view name) {
  // The kernel keeps 15 bytes; cut on a UTF-8 boundary. Logs keep the full name.
  const std::string os_name(utf::truncate_to_bytes(name, 15));
  ::pthread_setname_np(::pthread_self(), os_name.c_str());
}

std::expected<void, int> run_on_sized_thread(std::string_view name, std::size_t stack_bytes,
                                             std::function<void()> body) {
  // The new thread reads start through a pointer into this stack frame, which holds because
  // pthread_join below keeps this function from returning before body is done.
  Start start{std::string(name), std::move(body)};
  pthread_attr_t attr;
  if (int rc = pthread_attr_init(&attr); rc != 0) return std::unexpected(rc);
  int rc = pthread_attr_setstacksize(&attr, stack_bytes);
  pthread_t thread{};
  if (rc == 0) rc = pthread_create(&thread, &attr, thread_main, &start);
  pthread_attr_destroy(&attr);
  if (rc != 0) return std::unexpected(rc);
  pthread_join(thread, nullptr);
  return {};
}

}  // namespace scorvel::platform
