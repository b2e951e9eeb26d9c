#pragma once
// glibc's allocator, set for a program that runs for days and whose threads pass screen-sized
// buffers around (a grab, its preview, a crop, an ink layer, a decoded pin: 8 MiB each at 1080p,
// 32 MiB at 4K).

namespace scorvel::platform::linux_backend {

// Called first thing in main, before any thread starts. Buffers of a mebibyte and more are mapped
// and unmapped on their own, so their pages go back to the system when they are freed: glibc
// otherwise raises that threshold after the first such free, up to 32 MiB, and serves them from
// the main heap or the threads' arenas, which keep the pages. And the threads share a few arenas
// instead of up to eight per core, each keeping its own free pages. The web views' processes,
// which WebKit starts from this process's environment, get the same settings through glibc's
// MALLOC_ variables; one the user set is kept (programs the user opens from here get none).
// New screen buffers of the pixel buffer pool ask for huge pages and have them made at once.
void tune_allocator();

}  // namespace scorvel::platform::linux_backend
