/*
 * Parses one JSON text into an nlohmann value and turns every failure into a message with a line
 * and column. parse_strict wraps the text in a ReadProgress, whose iterators feed nlohmann's SAX
 * parser, and the parser's events drive a StrictBuilder that grows the tree. A handler that
 * returns false stops the parse. Values the builder refuses are placed by how far the reader has
 * come; syntax errors by the lexer's position, corrected for skipped blanks, with nlohmann's
 * wording rewritten.
 */
#include "util/strict_json.h"

#include <fmt/format.h>

#include <cmath>
#include <unordered_set>
#include <vector>

namespace scorvel::json {

std::string JsonError::display() const {
  return fmt::format("{} at line {} column {}", message, line, column);
}

LineColumn line_column(std::string_view text, std::size_t offset) {
  if (offset > text.size()) offset = text.size();
  LineColumn at{1, 0};
  for (std::size_t i = 0; i < offset; ++i) {
    if (text[i] == '\n') {
      ++at.line;
      at.column = 0;
    } else {
      ++at.column;
    }
  }
  return at;
}

JsonError ReadProgress::error_here(std::string message) const {
  // The place is where reading stands, just after the refused token: the second key in
  // {"a":1,"a":2} is reported at column 10.
  const auto at = line_column(text_, offset_);
  return {std::move(message), at.line, at.column};
}

namespace {

// Changes the last match only, since earlier ones may quote real U+0001 bytes of the text. Without
// a match the text stays as it is.
void replace_last(std::string& text, std::string_view from, std::string_view to) {
  if (const auto at = text.rfind(from); at != std::string::npos) text.replace(at, from.size(), to);
}

// The reader stopped at a NUL byte, which the lexer saw as its stand-in.
void name_nul(std::string& detail) {
  replace_last(detail, "<U+0001>", "<U+0000>");
  replace_last(detail, "U+0001 (SOH) must be escaped to \\u0001", "U+0000 (NUL) must be escaped to \\u0000");
}

// nlohmann quotes everything read since the last string or number ("last read: '...'"), control
// characters as "<U+000A>": a long run of blanks before the error would make a huge message.
// Only its end is kept.
void shorten_quoted_context(std::string& detail) {
  constexpr std::string_view kOpen = "last read: '";
  constexpr std::size_t kKept = 32;
  auto begin = detail.find(kOpen);
  if (begin == std::string::npos) return;
  begin += kOpen.size();
  // Searched from the back because the quoted text may hold the same words. Without an "expected"
  // part the quote must close the message; otherwise the message is left whole.
  auto end = detail.rfind("'; expected ");
  if (end == std::string::npos || end < begin) {
    if (detail.size() <= begin || detail.back() != '\'') return;
    end = detail.size() - 1;
  }
  if (end - begin <= kKept) return;
  std::size_t cut = end - kKept;
  // Never inside an escape such as "<U+000A>".
  if (const auto escape = detail.rfind("<U+", cut); escape != std::string::npos && escape >= begin && escape < cut) {
    // The cut moves forward past the escape: if it fell 3 bytes into the 8 of "<U+000A>", it moves
    // on 5 and 27 bytes are kept instead of 32.
    if (const auto close = detail.find('>', escape); close != std::string::npos && close >= cut && close < end) {
      cut = close + 1;
    }
  }
  // Nor inside a UTF-8 sequence.
  while (cut < end && (static_cast<unsigned char>(detail[cut]) & 0xC0) == 0x80) ++cut;
  detail.replace(begin, cut - begin, "...");
}

}  // namespace

std::string describe_syntax_error(std::string_view text, std::size_t position, const std::string& what,
                                  char innermost_container) {
  // Must be tested before "expected end of input" below, which is also a part of "unexpected end
  // of input": the other way round, a text that breaks off would be called trailing characters.
  const bool at_end = what.find("unexpected end of input") != std::string::npos;
  if (at_end) {
    if (what.find("missing closing quote") != std::string::npos) return "EOF while parsing a string";
    if (innermost_container == '{') return "EOF while parsing an object";
    if (innermost_container == '[') return "EOF while parsing a list";
    return "EOF while parsing a value";
  }
  if (what.find("expected end of input") != std::string::npos) return "trailing characters";
  if (what.find("number overflow") != std::string::npos) return "number out of range";
  const bool closes = what.find("unexpected ']'") != std::string::npos ||
                      what.find("unexpected '}'") != std::string::npos;
  if (closes && position >= 2) {
    // "[1,]" and "{...,}": the last non-blank byte before the bracket is a comma.
    std::size_t i = std::min(position, text.size()) - 1;
    // `i` starts on the bracket and steps back over blanks. For "[1, ]" it goes from 4 over the
    // blank at 3 to the comma at 2; for "[}" it meets '[' and the general message is used.
    while (i > 0) {
      --i;
      const char c = text[i];
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
      if (c == ',') return "trailing comma";
      break;
    }
  }
  // nlohmann: "[json.exception.parse_error.101] parse error at line 1, column 2: syntax error ..."
  const auto colon = what.find(": ");
  std::string detail = colon == std::string::npos ? what : what.substr(colon + 2);
  for (char& c : detail) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  // `position` counts the byte that stopped the reader, so that byte is at position - 1. The
  // original text tells a real NUL from a real U+0001, which look the same to the lexer.
  if (position > 0 && position <= text.size() && text[position - 1] == '\0') name_nul(detail);
  shorten_quoted_context(detail);
  return detail;
}

namespace {

// Builds the value while refusing duplicate keys, overly deep nesting and non-finite numbers.
// Linear in the size of the text: each open object keeps a hash set of its keys, and a member of
// an order-keeping object is appended instead of looked up (its own lookup is a linear search).
template <typename Json>
class StrictBuilder {
 public:
  using number_integer_t = typename Json::number_integer_t;
  using number_unsigned_t = typename Json::number_unsigned_t;
  using number_float_t = typename Json::number_float_t;
  using string_t = typename Json::string_t;
  using binary_t = typename Json::binary_t;

  StrictBuilder(ReadProgress& progress, std::size_t max_depth)
      : progress_(progress), max_depth_(max_depth) {}

  bool null() { return put(Json(nullptr)); }
  bool boolean(bool value) { return put(Json(value)); }
  bool number_integer(number_integer_t value) { return put(Json(value)); }
  bool number_unsigned(number_unsigned_t value) { return put(Json(value)); }
  bool number_float(number_float_t value, const string_t&) {
    if (!std::isfinite(value)) return fail("number out of range");
    return put(Json(value));
  }
  bool string(string_t& value) { return put(Json(std::move(value))); }
  bool binary(binary_t&) { return fail("unexpected binary value"); }

  bool start_object(std::size_t) { return open(Json::object(), '{'); }
  bool key(string_t& key) {
    // The set takes a copy, as the key itself is moved to pending_key_ for the value that follows.
    // On a duplicate, fail() fills error_ first, which the next line then writes to.
    if (!stack_.back().keys.insert(key).second) {
      fail(fmt::format("duplicate field `{}`", key));
      error_->duplicate_key = key;
      return false;
    }
    pending_key_ = std::move(key);
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(Json::array(), '['); }
  bool end_array() { return close(); }

  bool parse_error(std::size_t position, const std::string& /*last_token*/,
                   const nlohmann::detail::exception& ex) {
    // Keeps an error that is already recorded.
    if (!error_) {
      // Tells describe_syntax_error which container was left open when the text ended; a NUL char
      // stands for none.
      const char innermost = stack_.empty() ? '\0' : stack_.back().kind;
      position = progress_.real_position(position);
      const auto at = line_column(progress_.text(), position);
      error_ = JsonError{describe_syntax_error(progress_.text(), position, ex.what(), innermost),
                         at.line, at.column};
    }
    return false;
  }

  std::optional<JsonError>& error() { return error_; }
  Json& result() { return root_; }

 private:
  bool fail(std::string message) {
    error_ = progress_.error_here(std::move(message));
    // The path names the open container, not the refused value: the second b in
    // {"a":[{"b":1,"b":2}]} gets "a", "0".
    error_->path = path_;
    return false;
  }

  // nlohmann's ordered_map is a vector of members underneath.
  static constexpr bool kOrdered = requires { typename Json::object_t::Container; };

  // Puts a value at the root, at the end of the innermost array, or under pending_key_ in the
  // innermost object, and returns where it now lives. The pointer holds while that container is
  // open: new values go to the innermost one only, so the vector or map that holds it does not
  // change meanwhile.
  Json* place(Json value) {
    if (stack_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    Json& parent = *stack_.back().value;
    if (parent.is_array()) {
      parent.push_back(std::move(value));
      return &parent.back();
    }
    // The key was checked new in key().
    auto& object = parent.template get_ref<typename Json::object_t&>();
    if constexpr (kOrdered) {
      using Members = typename Json::object_t::Container;
      // ordered_map derives from this vector, and appending to the base skips its search for an
      // equal key.
      auto& members = static_cast<Members&>(object);
      members.emplace_back(std::move(pending_key_), std::move(value));
      return &members.back().second;
    } else {
      return &object.emplace(std::move(pending_key_), std::move(value)).first->second;
    }
  }

  bool put(Json value) {
    place(std::move(value));
    return true;
  }

  bool open(Json empty, char kind) {
    // Checked before anything is pushed, so the path ends at the parent. With a limit of 128, the
    // 129th nested container is refused.
    if (stack_.size() >= max_depth_) return fail("recursion limit exceeded");
    if (!stack_.empty()) {
      const Json& parent = *stack_.back().value;
      // Must come before place(), which moves pending_key_ away and makes the array longer: the
      // size before the append is the new element's index.
      path_.push_back(parent.is_array() ? std::to_string(parent.size()) : std::string(pending_key_));
    }
    stack_.push_back({place(std::move(empty)), kind, {}});
    return true;
  }

  bool close() {
    stack_.pop_back();
    // The root adds no path entry, so path_ is one shorter than stack_ and is already empty when
    // the root closes.
    if (!path_.empty()) path_.pop_back();
    return true;
  }

  struct Open {
    // Points into the tree under root_, which is why a builder must stay where it is during a
    // parse.
    Json* value;
    char kind;                              // '{' or '['
    std::unordered_set<string_t> keys;  // an object's keys so far
  };

  ReadProgress& progress_;
  std::size_t max_depth_;
  Json root_;
  std::vector<Open> stack_;
  std::vector<std::string> path_;  // where the innermost open container stands
  // Set by key() and used up by the next value or container placed in that object.
  string_t pending_key_;
  std::optional<JsonError> error_;
};

}  // namespace

template <typename Json>
std::expected<Json, JsonError> parse_strict(std::string_view text, std::size_t max_depth) {
  ReadProgress progress(text);
  StrictBuilder<Json> builder(progress, max_depth);
  // sax_parse is strict by default: anything but blanks after the value is an error too.
  const bool ok = Json::sax_parse(progress.begin(), progress.end(), &builder);
  if (!ok || builder.error()) {
    if (builder.error()) return std::unexpected(*builder.error());
    return std::unexpected(progress.error_here("invalid JSON"));
  }
  // Moves the finished tree out instead of copying it; the builder is done with it.
  return std::move(builder.result());
}

// The template's body is in this file, so only the two types instantiated here can be linked from
// elsewhere.
template std::expected<nlohmann::json, JsonError> parse_strict<nlohmann::json>(std::string_view,
                                                                               std::size_t);
template std::expected<nlohmann::ordered_json, JsonError> parse_strict<nlohmann::ordered_json>(
    std::string_view, std::size_t);

}  // namespace scorvel::json
