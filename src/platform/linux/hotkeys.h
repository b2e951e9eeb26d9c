#pragma once
// System-wide shortcuts on X11: passive key grabs on the root window through GDK's display, one
// per lock-key state (none, Caps Lock, Num Lock, both) so the locks never stop a shortcut. Key
// events reach us through a GDK event filter on the UI thread; the server's auto-repeat is made
// detectable and dropped. The focus events that a grab itself causes (modes Grab and Ungrab
// around our key press) are kept from GTK, so our own windows do not see a shortcut as a focus
// loss.

#include <memory>
#include <vector>

#include "platform/hotkeys.h"

namespace scorvel::platform::linux_backend {

// The X keysym of a canonical key name of the key set; 0 for a name outside it.
unsigned long hotkey_keysym(std::string_view key);

class LinuxHotkeys final : public Hotkeys {
 public:
  LinuxHotkeys() = default;
  ~LinuxHotkeys() override;
  LinuxHotkeys(const LinuxHotkeys&) = delete;
  LinuxHotkeys& operator=(const LinuxHotkeys&) = delete;

  std::expected<void, std::string> register_hotkey(const Accelerator& accelerator,
                                                   std::function<void(KeyState)> on_key) override;
  std::expected<void, std::string> unregister_hotkey(const Accelerator& accelerator) override;
  std::expected<void, std::string> unregister_all() override;
  bool is_registered(const Accelerator& accelerator) const override;
  std::uint32_t last_key_event_time() const override { return last_time_; }

 private:
  struct Grab {
    Accelerator accelerator;
    std::function<void(KeyState)> on_key;
    unsigned keycode = 0;
    unsigned modifiers = 0;  // without the lock keys
    bool down = false;       // pressed and not yet released: a further press is the key's repeat
  };
  friend struct HotkeysFilter;
  struct Masks {
    unsigned alt = 0;
    unsigned super = 0;
    unsigned num_lock = 0;
  };
  // Opens the link to GDK's display on first use; false without an X display.
  bool attach();
  std::vector<unsigned> lock_variants() const;
  void ungrab(const Grab& grab);
  Grab* find(unsigned keycode, unsigned state);
  // The GDK filter's work; true when the event is ours and must not reach GTK.
  bool filter(void* xevent);
  bool on_key(void* xevent);
  bool is_own_grab_focus_change(int mode);
  // Runs a shortcut's handler once the toolkit has handed on the events read before its key.
  void act_after_earlier_events(std::function<void(KeyState)> on_key, KeyState state);
  bool own_press_queued();

  std::vector<Grab> grabs_;
  void* display_ = nullptr;  // Display*, GDK's
  unsigned long root_ = 0;
  int xi_opcode_ = -1;
  // The server reports a held key as presses without releases between them.
  bool detectable_repeat_ = false;
  Masks masks_;
  bool filter_installed_ = false;
  // Focus events of our grab's start were kept from GTK; those of its end will be too.
  bool hid_grab_focus_ = false;
  bool expect_ungrab_focus_ = false;
  std::uint32_t last_time_ = 0;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);  // a handler due after us finds it gone
};

}  // namespace scorvel::platform::linux_backend
