// The shell's own command groups that pages call directly: "plugin:window|...",
// "plugin:event|..." and "plugin:app|...". They run on the UI thread, where calls arrive.

#include <fmt/format.h>

#include <cmath>
#include <functional>
#include <map>

#include "shell/app.h"
#include "shell/args.h"
#include "util/json_values.h"

namespace scorvel::shell::detail {

namespace {

using Answer = std::expected<Json, std::string>;

Json point_json(platform::PhysicalPoint p) { return {{"x", p.x}, {"y", p.y}}; }
Json size_json(platform::PhysicalSize s) { return {{"width", s.width}, {"height", s.height}}; }

template <typename T>
Answer done(const std::expected<T, std::string>& result) {
  if (!result) return std::unexpected(result.error());
  if constexpr (std::is_void_v<T>) {
    return Json(nullptr);
  } else if constexpr (std::is_same_v<T, platform::PhysicalPoint>) {
    return point_json(*result);
  } else if constexpr (std::is_same_v<T, platform::PhysicalSize>) {
    return size_json(*result);
  } else {
    return Json(*result);
  }
}

// {type: "Physical"|"Logical", <a>, <b>} as the bridge sends it; also {"Physical": {<a>, <b>}}.
std::expected<std::pair<double, double>, std::string> dimension(CommandCall& call, Window& window,
                                                                 const char* a, const char* b) {
  const Json* value = args::find(call, "value");
  if (!value) return std::unexpected(invalid_args(call.name, "value", missing_key(call.name, "value")));
  std::string type;
  const Json* body = value;
  if (value->is_object() && value->contains("type") && (*value)["type"].is_string()) {
    type = (*value)["type"].get<std::string>();
  } else if (value->is_object() && value->size() == 1) {
    type = value->begin().key();
    body = &value->begin().value();
  }
  if (type != "Physical" && type != "Logical")
    return std::unexpected(invalid_args(call.name, "value",
                                        fmt::format("unknown variant of {}, expected `Physical` or `Logical`",
                                                    json::describe_value(*value))));
  if (!body->is_object() || !body->contains(a) || !body->contains(b) || !(*body)[a].is_number() ||
      !(*body)[b].is_number())
    return std::unexpected(invalid_args(call.name, "value", fmt::format("missing or invalid `{}` or `{}`", a, b)));
  double first = (*body)[a].get<double>();
  double second = (*body)[b].get<double>();
  if (type == "Logical") {
    auto scale = window.scale_factor();
    if (!scale) return std::unexpected(scale.error());
    first *= *scale;
    second *= *scale;
  }
  return std::pair{first, second};
}

using WindowHandler = std::function<Answer(CommandCall&, Window&)>;

const std::map<std::string, WindowHandler, std::less<>>& window_commands() {
  static const std::map<std::string, WindowHandler, std::less<>> table = {
      {"show", [](auto&, Window& w) { return done(w.show()); }},
      {"hide", [](auto&, Window& w) { return done(w.hide()); }},
      {"close", [](auto&, Window& w) { return done(w.close()); }},
      {"destroy", [](auto&, Window& w) { return done(w.destroy()); }},
      {"outer_position", [](auto&, Window& w) { return done(w.outer_position()); }},
      {"inner_position", [](auto&, Window& w) { return done(w.outer_position()); }},
      {"outer_size", [](auto&, Window& w) { return done(w.outer_size()); }},
      {"inner_size", [](auto&, Window& w) { return done(w.inner_size()); }},
      {"scale_factor", [](auto&, Window& w) { return done(w.scale_factor()); }},
      {"set_focus", [](auto&, Window& w) { return done(w.set_focus()); }},
      {"is_focused", [](auto&, Window& w) { return done(w.is_focused()); }},
      {"is_visible", [](auto&, Window& w) { return done(w.is_visible()); }},
      {"is_enabled", [](auto&, Window& w) { return done(w.is_enabled()); }},
      {"is_always_on_top", [](auto&, Window& w) { return done(w.is_always_on_top()); }},
      {"title", [](auto&, Window& w) { return done(w.title()); }},
      {"start_dragging", [](auto&, Window& w) { return done(w.start_dragging()); }},
      {"set_position",
       [](CommandCall& c, Window& w) -> Answer {
         auto xy = dimension(c, w, "x", "y");
         if (!xy) return std::unexpected(xy.error());
         return done(w.set_position({static_cast<int>(std::lround(xy->first)), static_cast<int>(std::lround(xy->second))}));
       }},
      {"set_size",
       [](CommandCall& c, Window& w) -> Answer {
         auto wh = dimension(c, w, "width", "height");
         if (!wh) return std::unexpected(wh.error());
         return done(w.set_size({static_cast<int>(std::lround(wh->first)), static_cast<int>(std::lround(wh->second))}));
       }},
      {"set_always_on_top",
       [](CommandCall& c, Window& w) -> Answer {
         auto on = args::boolean(c, "value");
         if (!on) return std::unexpected(on.error());
         return done(w.set_always_on_top(*on));
       }},
      {"set_ignore_cursor_events",
       [](CommandCall& c, Window& w) -> Answer {
         auto ignore = args::boolean(c, "value");
         if (!ignore) return std::unexpected(ignore.error());
         return done(w.set_ignore_cursor_events(*ignore));
       }},
      {"set_title",
       [](CommandCall& c, Window& w) -> Answer {
         auto title = args::text(c, "value");
         if (!title) return std::unexpected(title.error());
         return done(w.set_title(*title));
       }},
  };
  return table;
}

bool is_core_command(std::string_view group, std::string_view command) {
  if (group == "window") return window_commands().contains(command);
  if (group == "event") return command == "listen" || command == "unlisten" || command == "emit" || command == "emit_to";
  if (group == "app") return command == "version" || command == "name" || command == "identifier";
  return false;
}

}  // namespace

bool dispatch_core_command(App& app, std::string_view group, std::string_view command, CommandCall& call) {
  if (!is_core_command(group, command)) return false;
  if (args::refused(call)) return true;
  if (group == "window") {
    // The target window is named by `label`; without it, the calling window.
    auto label = args::optional_text(call, "label");
    if (!label) {
      call.reply.error(label.error());
      return true;
    }
    Window window(app, label->value_or(call.window_label));
    auto answer = window_commands().find(command)->second(call, window);
    if (answer) {
      call.reply.ok(std::move(*answer));
    } else {
      call.reply.error(std::move(answer.error()));
    }
    return true;
  }

  if (group == "event") {
    if (command == "listen") {
      auto event = args::text(call, "event");
      if (!event) {
        call.reply.error(event.error());
        return true;
      }
      auto* rec = app.record(call.window_label);
      if (!rec) {
        call.reply.error("window not found");
        return true;
      }
      ListenerId id = app.next_listener_++;
      rec->events[id] = *event;
      call.reply.ok(id);
      return true;
    }
    if (command == "unlisten") {
      auto id = args::unsigned64(call, "eventId");
      if (!id) {
        call.reply.error(id.error());
        return true;
      }
      if (auto* rec = app.record(call.window_label)) rec->events.erase(*id);
      call.reply.ok(nullptr);
      return true;
    }
    if (command == "emit" || command == "emit_to") {
      std::optional<std::string> target;
      if (command == "emit_to") {
        const Json* value = args::find(call, "target");
        if (value && value->is_string()) {
          target = value->get<std::string>();
        } else if (value && value->is_object() && value->contains("label") && (*value)["label"].is_string()) {
          target = (*value)["label"].get<std::string>();
        } else {
          call.reply.error(invalid_args(call.name, "target",
                                        value ? json::invalid_type(*value, "a window label")
                                              : missing_key(call.name, "target")));
          return true;
        }
      }
      auto event = args::text(call, "event");
      if (!event) {
        call.reply.error(event.error());
        return true;
      }
      const Json* payload = args::find(call, "payload");
      Json value = payload ? *payload : Json(nullptr);
      if (target) {
        app.emit_to_here(*target, *event, value);
      } else {
        app.emit_here(*event, value);
      }
      call.reply.ok(nullptr);
      return true;
    }
    return false;
  }

  if (group == "app") {
    const AppInfo& info = app.info();
    if (command == "version") {
      call.reply.ok(info.version);
      return true;
    }
    if (command == "name") {
      call.reply.ok(info.name);
      return true;
    }
    if (command == "identifier") {
      call.reply.ok(info.identifier);
      return true;
    }
    return false;
  }

  return false;
}

}  // namespace scorvel::shell::detail
