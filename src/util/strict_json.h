#pragma once
// Strict JSON reading: one value, duplicate object keys refused, nesting bounded, and every
// failure a one-line text with the place where reading stopped (" at line {} column {}").

#include <nlohmann/json.hpp>

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace scorvel::json {

inline constexpr std::size_t kMaxDepth = 128;

struct JsonError {
  std::string message;  // "duplicate field `a`", "recursion limit exceeded", ...
  std::size_t line = 1;
  std::size_t column = 0;
  // For a refused value (duplicate key, depth, number range): the object keys (or array indexes)
  // from the top down to the container it stands in; empty for syntax errors.
  std::vector<std::string> path;
  // For a duplicate key: the key given twice.
  std::string duplicate_key;
  // message + " at line {} column {}"
  std::string display() const;
};

struct LineColumn {
  std::size_t line;
  std::size_t column;
};
// Lines count from 1; the column is the number of bytes after the last line feed before `offset`.
LineColumn line_column(std::string_view text, std::size_t offset);

// The value types nlohmann's SAX parser asks of an event handler for plain JSON.
struct PlainSaxTypes {
  using number_integer_t = nlohmann::json::number_integer_t;
  using number_unsigned_t = nlohmann::json::number_unsigned_t;
  using number_float_t = nlohmann::json::number_float_t;
  using string_t = nlohmann::json::string_t;
  using binary_t = nlohmann::json::binary_t;
};

// Counts how far the reader has read; handed to nlohmann's SAX parser so that handlers know the
// position of each event.
//
// Outside strings a run of blanks reaches the lexer as its first and last byte only: the lexer
// quotes every byte since the last string or number in its error messages, eight bytes for each
// control character, so a long run would make a huge message at great cost. The lexer's positions
// then lag behind by skipped(); real_position() puts that back.
class ReadProgress {
 public:
  static constexpr char kNulStandIn = '\x01';

  explicit ReadProgress(std::string_view text) : text_(text) {}
  std::size_t offset() const { return offset_; }
  std::string_view text() const { return text_; }
  // A position the lexer reported, as an offset into the text.
  std::size_t real_position(std::size_t lexer_position) const { return lexer_position + skipped_; }
  JsonError error_here(std::string message) const;

  class Iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    Iterator() = default;
    Iterator(ReadProgress* progress, std::size_t index) : progress_(progress), index_(index) {}
    // nlohmann's lexer takes a NUL byte for the end of a C string, which would end reading in the
    // middle of our text: it is handed over as another control character, so that it is refused
    // wherever the grammar allows no such byte (the message names it as NUL again).
    reference operator*() const {
      const char& c = progress_->text_[index_];
      return c == '\0' ? kNulStandIn : c;
    }
    Iterator& operator++() {
      progress_->pass(index_);
      if (index_ > progress_->offset_) progress_->offset_ = index_;
      return *this;
    }
    Iterator operator++(int) {
      Iterator before = *this;
      ++*this;
      return before;
    }
    bool operator==(const Iterator& other) const { return index_ == other.index_; }

   private:
    ReadProgress* progress_ = nullptr;
    std::size_t index_ = 0;
  };

  Iterator begin() { return {this, 0}; }
  Iterator end() { return {this, text_.size()}; }

 private:
  static bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

  // Moves `index` past the byte it stands on, and over the inside of a run of blanks.
  void pass(std::size_t& index) {
    const char c = text_[index++];
    if (in_string_) {
      if (escaped_) {
        escaped_ = false;
      } else if (c == '\\') {
        escaped_ = true;
      } else if (c == '"') {
        in_string_ = false;
      }
      return;
    }
    if (c == '"') {
      in_string_ = true;
    } else if (blank(c) && index + 1 < text_.size() && blank(text_[index]) && blank(text_[index + 1])) {
      const std::size_t first = index;
      while (index + 1 < text_.size() && blank(text_[index + 1])) ++index;
      skipped_ += index - first;
    }
  }

  std::string_view text_;
  std::size_t offset_ = 0;
  std::size_t skipped_ = 0;
  bool in_string_ = false;
  bool escaped_ = false;
};

// Turns nlohmann's syntax error into our message ("EOF while parsing a value", "trailing
// characters", "trailing comma", ...). The text it quotes from before the error is cut to its
// last few characters.
std::string describe_syntax_error(std::string_view text, std::size_t position, const std::string& what,
                                  char innermost_container);

// Parses `text` into a JSON value (nlohmann::json or nlohmann::ordered_json).
template <typename Json>
std::expected<Json, JsonError> parse_strict(std::string_view text, std::size_t max_depth = kMaxDepth);

inline std::expected<nlohmann::json, JsonError> parse_strict_json(std::string_view text) {
  return parse_strict<nlohmann::json>(text);
}
inline std::expected<nlohmann::ordered_json, JsonError> parse_strict_ordered(std::string_view text) {
  return parse_strict<nlohmann::ordered_json>(text);
}

extern template std::expected<nlohmann::json, JsonError> parse_strict<nlohmann::json>(
    std::string_view, std::size_t);
extern template std::expected<nlohmann::ordered_json, JsonError>
parse_strict<nlohmann::ordered_json>(std::string_view, std::size_t);

}  // namespace scorvel::json
