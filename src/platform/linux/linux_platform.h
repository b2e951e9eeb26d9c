/*
 * Owns the Linux facilities by value and lends them out through view() as a Platform of plain
 * pointers. The constructor and the member initializers wire together those that need one another,
 * so the order of declaration matters. A Platform from view() is usable only while the
 * LinuxPlatform it came from lives.
 */
#pragma once
// The real program's facilities. Each facility is added here as it is built.

#include "platform/linux/autostart.h"
#include "platform/linux/click_watch.h"
#include "platform/linux/clipboard.h"
#include "platform/linux/clock.h"
#include "platform/linux/console_control.h"
#include "platform/linux/desktop.h"
#include "platform/linux/dialogs.h"
#include "platform/linux/host.h"
#include "platform/linux/hotkeys.h"
#include "platform/linux/instance_channel.h"
#include "platform/linux/opener.h"
#include "platform/linux/registry.h"
#include "platform/linux/screen_grab.h"
#include "platform/linux/system.h"
#include "platform/linux/tray.h"
#include "platform/platform.h"

namespace scorvel::platform::linux_backend {

class LinuxPlatform {
 public:
  // The application's identifier and product name, as its manifest gives them, name what the
  // program leaves in the session (the autostart entry).
  LinuxPlatform(std::string app_identifier, std::string product_name)
      : autostart_(system_, std::move(app_identifier), std::move(product_name)) {
    // Both members are built by the time this body runs; hotkeys_, declared first, also outlives
    // desktop_, which is handed its address.
    desktop_.stamp_focus_with(&hotkeys_);
  }

  Platform view() {
    Platform p;
    p.clock = &clock_;
    p.scheduler = &timers_;
    p.system = &system_;
    p.desktop = &desktop_;
    p.dialogs = &dialogs_;
    p.opener = &opener_;
    p.registry = &registry_;
    p.autostart = &autostart_;
    p.host = &host_;
    p.instance_channel = &instance_channel_;
    p.console_control = &console_control_;
    p.tray = &tray_;
    p.hotkeys = &hotkeys_;
    p.click_watch = &click_watch_;
    p.screen_grab = &screen_grab_;
    p.clipboard = &clipboard_;
    return p;
  }

 private:
  SystemClock clock_;
  TimerThread timers_;
  // Stays ahead of autostart_, whose constructor is handed it: members are built in the order
  // declared here, not in that of an initializer list.
  LinuxSystem system_;
  LinuxHotkeys hotkeys_;
  LinuxDesktop desktop_;
  // Stays ahead of dialogs_ and clipboard_, which are built from it and destroyed before it.
  LinuxHost host_;
  LinuxDialogs dialogs_{host_};
  LinuxClipboard clipboard_{host_};
  LinuxOpener opener_;
  LinuxRegistry registry_;
  LinuxAutostart autostart_;
  LinuxInstanceChannel instance_channel_;
  LinuxConsoleControl console_control_;
  LinuxTray tray_;
  LinuxClickWatch click_watch_;
  LinuxScreenGrab screen_grab_;
};

}  // namespace scorvel::platform::linux_backend
