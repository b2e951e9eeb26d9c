// Reports every call into GTK, GDK, WebKit or GDK's Xlib display made off the UI thread (the
// process's first thread): those libraries are made for one thread, and a call from another
// races the event loop. Preloaded into the program; the generated stubs (stubs.S) stand in for
// each library function the program calls, ask audit_resolve() for the real one and jump to it
// with the caller's registers and stack untouched.
//
//   SCORVEL_UI_AUDIT_LOG=FILE    appends the reports to FILE (default: standard error).
//   SCORVEL_UI_AUDIT_DELAY_MS=N  holds each offending call N ms before it runs, so that a race it
//                                takes part in shows more often.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <execinfo.h>
#include <link.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

extern const char* const audit_names[];
extern const unsigned char audit_is_xlib[];
extern void* audit_real[];

static pthread_t ui_thread;
static unsigned delay_ms;
static int report_fd = 2;

// The program's own code: only its calls are judged (the libraries' calls among themselves are
// theirs to answer for).
#define MAX_SEGMENTS 8
static uintptr_t program_start[MAX_SEGMENTS], program_end[MAX_SEGMENTS];
static int program_segments;

static int note_program(struct dl_phdr_info* info, size_t size, void* data) {
  (void)size;
  (void)data;
  for (int i = 0; i < info->dlpi_phnum && program_segments < MAX_SEGMENTS; ++i) {
    const ElfW(Phdr)* header = &info->dlpi_phdr[i];
    if (header->p_type != PT_LOAD || !(header->p_flags & PF_X)) continue;
    program_start[program_segments] = info->dlpi_addr + header->p_vaddr;
    program_end[program_segments] = program_start[program_segments] + header->p_memsz;
    ++program_segments;
  }
  return 1;  // the first object is the program
}

static int in_program(uintptr_t address) {
  for (int i = 0; i < program_segments; ++i)
    if (address >= program_start[i] && address < program_end[i]) return 1;
  return 0;
}

// The Xlib displays the UI thread has used (GDK's); another thread's own connections are its own.
#define MAX_DISPLAYS 8
static _Atomic(void*) ui_displays[MAX_DISPLAYS];

// One report per function and caller.
#define MAX_SEEN 4096
static _Atomic(uintptr_t) seen[MAX_SEEN];

__attribute__((constructor)) static void audit_start(void) {
  ui_thread = pthread_self();
  dl_iterate_phdr(note_program, NULL);
  const char* delay = getenv("SCORVEL_UI_AUDIT_DELAY_MS");
  if (delay) delay_ms = (unsigned)strtoul(delay, NULL, 10);
  const char* log = getenv("SCORVEL_UI_AUDIT_LOG");
  if (log && *log) {
    const int fd = open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd >= 0) report_fd = fd;
  }
}

static void note_ui_display(void* display) {
  for (int i = 0; i < MAX_DISPLAYS; ++i) {
    void* held = atomic_load(&ui_displays[i]);
    if (held == display) return;
    if (!held) {
      void* expected = NULL;
      if (atomic_compare_exchange_strong(&ui_displays[i], &expected, display) || expected == display) return;
    }
  }
}

static int is_ui_display(void* display) {
  for (int i = 0; i < MAX_DISPLAYS; ++i)
    if (atomic_load(&ui_displays[i]) == display) return 1;
  return 0;
}

static int first_report(unsigned index, uintptr_t caller) {
  const uintptr_t key = (caller << 12) ^ index;
  for (unsigned i = 0; i < MAX_SEEN; ++i) {
    uintptr_t held = atomic_load(&seen[(key + i) % MAX_SEEN]);
    if (held == key) return 0;
    if (held == 0) {
      uintptr_t expected = 0;
      if (atomic_compare_exchange_strong(&seen[(key + i) % MAX_SEEN], &expected, key)) return 1;
      if (expected == key) return 0;
    }
  }
  return 0;
}

static void report(unsigned index, uintptr_t caller) {
  if (!first_report(index, caller)) return;
  char thread[32] = "?";
  pthread_getname_np(pthread_self(), thread, sizeof thread);
  char line[256];
  const int n = snprintf(line, sizeof line, "ui-thread audit: %s called on thread %s (process %ld, thread %ld)\n",
                         audit_names[index], thread, (long)getpid(), (long)syscall(SYS_gettid));
  if (n > 0) (void)!write(report_fd, line, (size_t)n);
  void* frames[48];
  const int depth = backtrace(frames, 48);
  backtrace_symbols_fd(frames, depth, report_fd);
  (void)!write(report_fd, "ui-thread audit: end\n", 21);
}

// Called by each stub with the stub's index, the call's first argument and its return address.
__attribute__((visibility("hidden"))) void* audit_resolve(unsigned index, void* first, uintptr_t caller) {
  void* real = __atomic_load_n(&audit_real[index], __ATOMIC_ACQUIRE);
  if (!real) {
    real = dlsym(RTLD_NEXT, audit_names[index]);
    if (!real) {
      fprintf(stderr, "ui-thread audit: no %s\n", audit_names[index]);
      abort();
    }
    __atomic_store_n(&audit_real[index], real, __ATOMIC_RELEASE);
  }
  const int on_ui = pthread_equal(pthread_self(), ui_thread);
  if (audit_is_xlib[index]) {
    if (on_ui) {
      if (first) note_ui_display(first);
      return real;
    }
    if (!first || !is_ui_display(first)) return real;
  } else if (on_ui) {
    return real;
  }
  if (!in_program(caller)) return real;
  report(index, caller);
  if (delay_ms) {
    struct timespec pause = {delay_ms / 1000, (long)(delay_ms % 1000) * 1000000L};
    nanosleep(&pause, NULL);
  }
  return real;
}
