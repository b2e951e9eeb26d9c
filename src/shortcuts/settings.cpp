/*
 * Takes new shortcut texts from check to binding. A text that does not parse or is given twice
 * ends the save before anything changes. Otherwise a trial registration finds the combinations
 * that cannot be had, which are reported but do not stop the save. The texts are then stored, and
 * register_global_shortcuts binds them from the configuration.
 */
#include "shortcuts/settings.h"

#include <fmt/format.h>

#include <string>
#include <vector>

#include "config/config_store.h"
#include "shortcuts/accelerator.h"
#include "shortcuts/global_shortcuts.h"
#include "shortcuts/shortcut_keys.h"
#include "state/app_state.h"
#include "util/log.h"

namespace scorvel::shortcuts {

namespace {

std::string_view label_of(const ShortcutKey& key, bool chinese) { return chinese ? key.chinese : key.english; }

std::string failure(const ShortcutKey& key, bool chinese, const std::string& text) {
  return fmt::format("{}: {}", label_of(key, chinese), text);
}

// Messages for texts that do not parse, then for texts given twice (byte for byte).
std::vector<std::string> validate(const config::Shortcuts& shortcuts, bool chinese) {
  std::vector<std::string> failed;
  for (const auto& key : kShortcutKeys) {
    const std::string& text = shortcuts.*key.text;
    // An empty text is accepted: it stands for a shortcut that is not set.
    if (!text.empty() && !parse_accelerator(text)) failed.push_back(failure(key, chinese, text));
  }
  // Compares each pair once, so three equal texts give three messages: first with second, first
  // with third, second with third.
  for (std::size_t i = 0; i < kShortcutKeys.size(); ++i) {
    for (std::size_t j = i + 1; j < kShortcutKeys.size(); ++j) {
      const std::string& earlier = shortcuts.*kShortcutKeys[i].text;
      if (!earlier.empty() && earlier == shortcuts.*kShortcutKeys[j].text)
        failed.push_back(fmt::format("Duplicate shortcut: {} and {}", label_of(kShortcutKeys[i], chinese),
                                     label_of(kShortcutKeys[j], chinese)));
    }
  }
  return failed;
}

// Registers each text without a handler, so the facility and other programs say which ones
// cannot be had; the bindings that follow replace these.
std::vector<std::string> trial_registration(shell::App& app, const config::Shortcuts& shortcuts, bool chinese) {
  // The trial also takes away the earlier bindings and Esc, so register_global_shortcuts has to
  // follow even when nothing failed. Without a hotkey facility the list stays empty and the save
  // goes on.
  std::vector<std::string> failed;
  platform::Hotkeys* hotkeys = app.platform().hotkeys;
  if (!hotkeys) return failed;
  (void)app.run_on_ui_and_wait([&] {
    (void)hotkeys->unregister_all();
    for (const auto& key : kShortcutKeys) {
      const std::string& text = shortcuts.*key.text;
      if (text.empty()) continue;
      auto accelerator = parse_accelerator(text);
      if (!accelerator || !hotkeys->register_hotkey(*accelerator, {}))
        failed.push_back(failure(key, chinese, text));
    }
  });
  return failed;
}

shell::Json reply(bool ok, const std::vector<std::string>& failed) {
  shell::Json answer = shell::Json::object();
  answer["ok"] = ok;
  // The key is left out when there is nothing to report, so a reader must not expect an empty
  // list.
  if (!failed.empty()) answer["failed"] = failed;
  return answer;
}

std::string list_notation(const std::vector<std::string>& items) {
  std::string text = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) text += ", ";
    // dump quotes and escapes each message, so one that contains a comma still reads as one item:
    // ["a, b", "c"]. No items give [].
    text += shell::Json(items[i]).dump();
  }
  return text + "]";
}

}  // namespace

shell::Json save_shortcuts(shell::App& app, const config::Shortcuts& shortcuts) {
  const bool chinese = app.state<state::AppState>().chinese_ui.load();
  if (auto failed = validate(shortcuts, chinese); !failed.empty()) return reply(false, failed);

  const auto failed = trial_registration(app, shortcuts, chinese);
  {
    // The block ends the lock before register_global_shortcuts, which locks the same configuration
    // to read the texts.
    auto config = lock_or_recover(app.state<state::AppState>().config);
    // Stored before the binding below, which reads them from here. Without a platform System they
    // still change in memory, but no save is requested.
    config->shortcuts = shortcuts;
    // Failures are logged by the store; the reply does not show them.
    if (const platform::System* system = app.platform().system)
      config::config_writer(app).save(app.tasks(), *system, config::clone_app_config(*config));
  }
  register_global_shortcuts(app);

  if (failed.empty()) {
    log::info(log::target::shortcuts, "Shortcuts saved successfully");
  } else {
    log::warn(log::target::shortcuts, "Shortcuts saved with OS registration warnings: {}", list_notation(failed));
  }
  // Here ok means stored, so it can be true with a "failed" list beside it.
  return reply(true, failed);
}

}  // namespace scorvel::shortcuts
