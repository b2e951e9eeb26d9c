#pragma once
// Deadlines count the time the program could run. A wait that ends far later than it asked for
// did not run: the process was stopped (a debugger, a freezer, Ctrl+Z) or left unscheduled, and
// waking up from that must not find the deadline spent. Such a wait counts for nothing and the
// caller waits its stretch again.

#include <algorithm>
#include <chrono>

namespace scorvel::running_time {

// How late a wait may end and still count: half of what it asked for, at least a quarter second
// (a busy machine wakes timers that late).
inline std::chrono::milliseconds lateness_allowed(std::chrono::milliseconds asked) {
  return std::max(asked / 2, std::chrono::milliseconds(250));
}

// The part of a wait for `asked` that counts towards a deadline, given how long it `lasted`.
inline std::chrono::milliseconds counted(std::chrono::milliseconds asked, std::chrono::steady_clock::duration lasted) {
  return lasted > asked + lateness_allowed(asked) ? std::chrono::milliseconds::zero() : asked;
}

}  // namespace scorvel::running_time
