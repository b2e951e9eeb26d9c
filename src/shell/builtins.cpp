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

// Converts a window call's result to an answer: an error keeps its text, success without a value
// becomes null, positions and sizes become objects, and other types use Json's own conversion. The
// choice is made at compile time because the last branch would not compile for void.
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

// A position or size as the bridge sends it: {type: "Physical"|"Logical", <a>, <b>}, also
// {"Physical": {<a>, <b>}}; a logical one is turned into physical pixels by the window's scale.
struct Dimension {
  // Kept as a flag because the reader sees just the JSON; the scale is applied in physical(),
  // where the window is at hand.
  bool logical = false;
  double first = 0;
  double second = 0;
};

// The two key names are template parameters so that the function keeps the one-argument shape
// record_of expects of a reader.
template <const char* A, const char* B>
std::expected<Dimension, std::string> read_dimension(const Json& value) {
  std::string type;
  const Json* body = &value;
  // The tagged form is tried first and leaves body at the whole value. Otherwise a single key is
  // taken as the type: {"Logical": {"x": 10, "y": 20}} gives type "Logical" and body {"x": 10,
  // "y": 20}.
  if (value.is_object() && value.contains("type") && value["type"].is_string()) {
    type = value["type"].get<std::string>();
  } else if (value.is_object() && value.size() == 1) {
    type = value.begin().key();
    body = &value.begin().value();
  }
  // When neither form matched, type is still empty, so a plain {"x": 1, "y": 2}, a number or null
  // is refused here.
  if (type != "Physical" && type != "Logical")
    return std::unexpected(
        fmt::format("unknown variant of {}, expected `Physical` or `Logical`", json::describe_value(value)));
  // The order matters: indexing a const JSON object by a key it lacks is undefined, so contains is
  // asked before the values are looked at.
  if (!body->is_object() || !body->contains(A) || !body->contains(B) || !(*body)[A].is_number() ||
      !(*body)[B].is_number())
    return std::unexpected(fmt::format("missing or invalid `{}` or `{}`", A, B));
  return Dimension{type == "Logical", (*body)[A].get<double>(), (*body)[B].get<double>()};
}

// Named arrays, because a string literal cannot be a template argument.
constexpr char kX[] = "x";
constexpr char kY[] = "y";
constexpr char kWidth[] = "width";
constexpr char kHeight[] = "height";

// The dimension in physical pixels, rounded.
std::expected<std::pair<int, int>, std::string> physical(Window& window, const Dimension& d) {
  // Physical values keep this factor, so the window is asked for its scale just for logical ones
  // and a failure to get it cannot affect the others.
  double scale = 1.0;
  if (d.logical) {
    auto factor = window.scale_factor();
    if (!factor) return std::unexpected(factor.error());
    scale = *factor;
  }
  // Rounds to the nearest pixel, halves away from zero: a logical 10.5 at scale 1.5 is 15.75 and
  // becomes 16, while a physical -2.5 becomes -3.
  return std::pair{static_cast<int>(std::lround(d.first * scale)), static_cast<int>(std::lround(d.second * scale))};
}

// Wraps a lone argument in a record, since a field needs a member to point to.
template <typename T>
struct Value {
  T value{};
};
struct PositionArgs {
  Dimension value;
};
struct SizeArgs {
  Dimension value;
};
constexpr std::tuple kPositionFields{args::field("value", &PositionArgs::value, args::record_of<read_dimension<kX, kY>>)};
constexpr std::tuple kSizeFields{
    args::field("value", &SizeArgs::value, args::record_of<read_dimension<kWidth, kHeight>>)};
constexpr std::tuple kFlagFields{args::field("value", &Value<bool>::value, args::boolean)};
constexpr std::tuple kTitleFields{args::field("value", &Value<std::string>::value, args::text)};

// The window the window group acts on: `label`, else the calling window.
struct TargetArgs {
  // An absent or null label selects the calling window; a label that is not a string is answered
  // as an error.
  std::optional<std::string> label;
};
constexpr std::tuple kTargetFields{args::field("label", &TargetArgs::label, args::optional_text)};

struct ListenArgs {
  std::string event;
};
constexpr std::tuple kListenFields{args::field("event", &ListenArgs::event, args::text)};

struct UnlistenArgs {
  // The number that "listen" answered with.
  std::uint64_t event_id = 0;
};
constexpr std::tuple kUnlistenFields{args::field("eventId", &UnlistenArgs::event_id, args::unsigned64)};

// An emit's target: a window label, or {label} as the bridge's target object.
std::expected<std::string, std::string> read_target_label(const Json& value) {
  // Other members of a target object are ignored. Null is refused, because the target field is
  // read as required.
  if (value.is_string()) return value.get<std::string>();
  if (value.is_object() && value.contains("label") && value["label"].is_string())
    return value["label"].get<std::string>();
  return std::unexpected(json::invalid_type(value, "a window label"));
}

// Any payload, null when absent.
std::expected<Json, std::string> read_any(const Json& value) { return value; }

struct EmitArgs {
  std::string target;
  std::string event;
  std::optional<Json> payload;
};
// Shared by both tables below. "emit" does not read a target, while "emit_to" reads it first, so a
// call with a bad target and no event hears about the target.
constexpr auto kEmitEvent = args::field("event", &EmitArgs::event, args::text);
constexpr auto kEmitPayload = args::field("payload", &EmitArgs::payload, args::optional_record_of<read_any>);
constexpr std::tuple kEmitFields{kEmitEvent, kEmitPayload};
constexpr std::tuple kEmitToFields{args::field("target", &EmitArgs::target, args::record_of<read_target_label>),
                                   kEmitEvent, kEmitPayload};

using WindowHandler = std::function<Answer(CommandCall&, Window&)>;

// Built once, on the first call. The transparent comparison lets a string_view be looked up
// without making a string, and is_core_command asks this same table, so a name it accepts has a
// handler here.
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
       [](CommandCall& c, Window& w) {
         // The body names its return type because it returns both an unexpected and an Answer. A
         // failed conversion returns before the window is moved.
         return args::with(c, kPositionFields, [&](const PositionArgs& a) -> Answer {
           auto xy = physical(w, a.value);
           if (!xy) return std::unexpected(xy.error());
           return done(w.set_position({xy->first, xy->second}));
         });
       }},
      {"set_size",
       [](CommandCall& c, Window& w) {
         return args::with(c, kSizeFields, [&](const SizeArgs& a) -> Answer {
           auto wh = physical(w, a.value);
           if (!wh) return std::unexpected(wh.error());
           return done(w.set_size({wh->first, wh->second}));
         });
       }},
      {"set_always_on_top",
       [](CommandCall& c, Window& w) {
         return args::with(c, kFlagFields, [&](const Value<bool>& a) { return done(w.set_always_on_top(a.value)); });
       }},
      {"set_ignore_cursor_events",
       [](CommandCall& c, Window& w) {
         return args::with(c, kFlagFields,
                           [&](const Value<bool>& a) { return done(w.set_ignore_cursor_events(a.value)); });
       }},
      {"set_title",
       [](CommandCall& c, Window& w) {
         return args::with(c, kTitleFields, [&](const Value<std::string>& a) { return done(w.set_title(a.value)); });
       }},
  };
  return table;
}

void reply(CommandCall& call, Answer answer) {
  if (answer) {
    call.reply.ok(std::move(*answer));
  } else {
    call.reply.error(std::move(answer.error()));
  }
}

// Recognises a name without answering anything, so that an unknown command of these groups can
// still go to a plug-in of the same group name or to the program's handler.
bool is_core_command(std::string_view group, std::string_view command) {
  if (group == "window") return window_commands().contains(command);
  if (group == "event") return command == "listen" || command == "unlisten" || command == "emit" || command == "emit_to";
  if (group == "app") return command == "version" || command == "name" || command == "identifier";
  return false;
}

}  // namespace

// True means the call has been dealt with; false lets App::dispatch look further. For
// "plugin:window|set_title" the group is "window" and the command "set_title".
bool dispatch_core_command(App& app, std::string_view group, std::string_view command, CommandCall& call) {
  if (!is_core_command(group, command)) return false;
  // Comes after the name check, so an unknown name is not answered with an argument error, and
  // before any decoding, which would find the arguments empty.
  if (args::refused(call)) return true;
  if (group == "window") {
    // The label sits beside the command's own arguments, as in {"label": "main", "value": true};
    // this table reads one and the handler's table the other.
    auto target = args::decode(call, kTargetFields);
    if (!target) {
      call.reply.error(std::move(target.error()));
      return true;
    }
    Window window(app, target->label.value_or(call.window_label));
    // The lookup cannot miss, since is_core_command has found the name in this table.
    reply(call, window_commands().find(command)->second(call, window));
    return true;
  }

  if (group == "event") {
    if (command == "listen") {
      reply(call, args::with(call, kListenFields, [&](const ListenArgs& a) -> Answer {
        auto* rec = app.record(call.window_label);
        // The record can be gone by now: a large message is read on a worker, and the window may
        // be destroyed before its call is answered.
        if (!rec) return std::unexpected(std::string("window not found"));
        // The counter belongs to the application, not the window, so listeners registered here by
        // two windows get different ids.
        ListenerId id = app.next_listener_++;
        rec->events[id] = a.event;
        return Json(id);
      }));
      return true;
    }
    if (command == "unlisten") {
      reply(call, args::with(call, kUnlistenFields, [&](const UnlistenArgs& a) -> Answer {
        // Removes from the calling window's own listeners. An unknown id, a second unlisten or a
        // vanished window is answered with null like a success.
        if (auto* rec = app.record(call.window_label)) rec->events.erase(a.event_id);
        return Json(nullptr);
      }));
      return true;
    }
    if (command == "emit" || command == "emit_to") {
      const bool targeted = command == "emit_to";
      // Takes its record by value, so the payload can be moved out instead of copied, which
      // matters for a large one.
      auto send = [&](EmitArgs a) -> Answer {
        // An absent payload and an explicit null were both read as none, and both are sent as
        // null.
        Json payload = a.payload ? std::move(*a.payload) : Json(nullptr);
        // A large payload is written for the pages on a worker; the events keep their order.
        if (targeted) {
          app.emit_to(a.target, a.event, std::move(payload));
        } else {
          app.emit(a.event, std::move(payload));
        }
        return Json(nullptr);
      };
      // The two tables are different tuple types, so the choice is made between two calls rather
      // than between tables.
      reply(call, targeted ? args::with(call, kEmitToFields, send) : args::with(call, kEmitFields, send));
      return true;
    }
    return false;
  }

  if (group == "app") {
    // These three commands take no arguments, so what the page sends along is not looked at, apart
    // from the duplicate-key refusal above.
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
