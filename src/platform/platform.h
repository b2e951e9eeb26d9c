#pragma once
// Every operating-system facility the program uses, in one place. The real program gets the
// Linux backend's facilities, the unit tests the fakes'. A facility a backend does not provide
// yet is null.

#include "platform/autostart.h"
#include "platform/click_watch.h"
#include "platform/clipboard.h"
#include "platform/clock.h"
#include "platform/console_control.h"
#include "platform/desktop.h"
#include "platform/dialogs.h"
#include "platform/host.h"
#include "platform/hotkeys.h"
#include "platform/instance_channel.h"
#include "platform/opener.h"
#include "platform/registry.h"
#include "platform/screen_grab.h"
#include "platform/system.h"
#include "platform/tray.h"

namespace scorvel::platform {

struct Platform {
  Clock* clock = nullptr;
  Scheduler* scheduler = nullptr;
  System* system = nullptr;
  Desktop* desktop = nullptr;
  Host* host = nullptr;
  ScreenGrab* screen_grab = nullptr;
  Clipboard* clipboard = nullptr;
  Hotkeys* hotkeys = nullptr;
  Tray* tray = nullptr;
  Dialogs* dialogs = nullptr;
  Opener* opener = nullptr;
  Autostart* autostart = nullptr;
  RegistryView* registry = nullptr;
  InstanceChannel* instance_channel = nullptr;
  ConsoleControl* console_control = nullptr;
  ClickWatch* click_watch = nullptr;
};

}  // namespace scorvel::platform
