/*
 * Owns the fakes and joins them into one pretend machine: desktop, hotkeys and screen grab share
 * the host, and host, desktop and hotkeys write to one call log.
 */
#pragma once
// Every fake facility in one object, for unit tests.

#include "platform/fake/autostart.h"
#include "platform/fake/call_log.h"
#include "platform/fake/click_watch.h"
#include "platform/fake/clipboard.h"
#include "platform/fake/clock.h"
#include "platform/fake/console_control.h"
#include "platform/fake/desktop.h"
#include "platform/fake/dialogs.h"
#include "platform/fake/host.h"
#include "platform/fake/hotkeys.h"
#include "platform/fake/instance_channel.h"
#include "platform/fake/opener.h"
#include "platform/fake/registry.h"
#include "platform/fake/screen_grab.h"
#include "platform/fake/system.h"
#include "platform/fake/tray.h"
#include "platform/platform.h"

namespace scorvel::platform::fake {

struct FakePlatform {
  FakePlatform() {
    desktop.host = &host;
    hotkeys.host = &host;
    host.call_log = &calls;
    desktop.call_log = &calls;
    hotkeys.call_log = &calls;
    desktop.system = &system;
    screen_grab.host = &host;
  }
  // The fakes point at one another inside this object, so a copy would still refer to the
  // original's members. Deleting the copies also rules out implicit moves.
  FakePlatform(const FakePlatform&) = delete;
  FakePlatform& operator=(const FakePlatform&) = delete;

  // Window operations, page scripts, desktop and shortcut calls, in the order they were made.
  FakeCallLog calls;
  FakeClock clock;
  FakeSystem system;
  FakeDesktop desktop;
  FakeHost host;
  FakeScreenGrab screen_grab;
  FakeClipboard clipboard;
  FakeHotkeys hotkeys;
  FakeTray tray;
  FakeDialogs dialogs;
  FakeOpener opener;
  FakeAutostart autostart;
  FakeRegistry registry;
  FakeInstanceNamespace instance_namespace;
  // Members are built in declaration order, so the namespace and `system` must stay above this
  // line, as `clock` must above `click_watch`.
  FakeInstanceChannel instance_channel{instance_namespace, system.pid};
  FakeConsoleControl console_control;
  FakeClickWatch click_watch{clock};

  Platform view() {
    // The clock is given twice, as Clock and as Scheduler, so time and timers agree. The pointers
    // are good only while this object lives.
    return {&clock, &clock, &system, &desktop, &host, &screen_grab, &clipboard, &hotkeys, &tray,
            &dialogs, &opener, &autostart, &registry, &instance_channel, &console_control, &click_watch};
  }
};

}  // namespace scorvel::platform::fake
