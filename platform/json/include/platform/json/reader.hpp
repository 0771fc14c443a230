#pragma once

#include "platform/base/expected.hpp"
#include "platform/json/error.hpp"
#include "platform/json/number.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Pull reader over one UTF-8 JSON text. The caller walks the text value by
// value: peek() tells the kind of the next value, then one read_* / begin_*
// call consumes it; inside an object next_member() yields each member's name
// and inside an array next_element() says whether another element follows.
// finish() checks that only whitespace is left. The reader never recurses and
// keeps one small frame per open array or object, at most `max_depth`.
//
// After an error the reader is spent: every later call returns the same error.
namespace platform::json {

enum class Kind : std::uint8_t { Null, Bool, Number, String, Array, Object };

struct ReaderOptions {
  // Arrays and objects may nest this deep, the outermost value being level 1.
  std::size_t max_depth = 127;
};

class Value;
class Reader;
base::Expected<Value, Error> parse(std::string_view text, ReaderOptions options);

class Reader {
 public:
  explicit Reader(std::string_view text, ReaderOptions options = {});

  // Kind of the next value; skips the whitespace before it.
  base::Expected<Kind, Error> peek();

  base::Expected<void, Error> read_null();
  base::Expected<bool, Error> read_bool();
  base::Expected<Number, Error> read_number();
  // The decoded string: a view into the input when it holds no escape, else
  // into the reader's own buffer. Valid until the next call on the reader.
  base::Expected<std::string_view, Error> read_string();

  // Opens an object; then call next_member() until it yields nothing.
  base::Expected<void, Error> begin_object();
  // Name of the next member (the reader then stands before its value), or
  // nothing when the object closed. The name is valid as read_string's.
  base::Expected<std::optional<std::string_view>, Error> next_member();

  // Opens an array; then call next_element() until it yields false.
  base::Expected<void, Error> begin_array();
  // True when another element follows (read it next), false when the array closed.
  base::Expected<bool, Error> next_element();

  // Consumes the next value whole, with the same syntax and depth checks.
  base::Expected<void, Error> skip_value();

  // Consumes the rest of the open arrays and objects until only `depth` of
  // them remain open. The reader must not stand before a member's value.
  base::Expected<void, Error> close_to(std::size_t depth);

  // Succeeds when nothing but whitespace is left after the value.
  base::Expected<void, Error> finish();

  // Where the reader stands now (same counting as Error).
  [[nodiscard]] std::size_t line() const;
  [[nodiscard]] std::size_t column() const;
  [[nodiscard]] std::size_t offset() const noexcept { return pos_; }
  // Offset just past the closing quote of the last member name read.
  [[nodiscard]] std::size_t name_end() const noexcept { return name_end_; }
  // Number of arrays and objects open now.
  [[nodiscard]] std::size_t depth() const noexcept { return frames_.size(); }

 private:
  // The document parse reads each value right after its own peek().
  friend base::Expected<Value, Error> parse(std::string_view text, ReaderOptions options);

  struct Frame {
    bool object;
    bool first;
  };

  base::Unexpected<Error> fail(ErrorCode code, std::size_t at);
  base::Unexpected<Error> fail_kind(Kind expected);
  void skip_whitespace() noexcept;
  base::Expected<void, Error> open(bool object);
  base::Expected<void, Error> read_literal(std::string_view word);
  // Consumes the scalar at the reader, or opens the container there.
  base::Expected<void, Error> step_over();
  // False on a fault, which error_ then holds. The view comes back as its two
  // parts, which keeps the copy out of memory on the hot path.
  bool scan_string(const char*& data, std::size_t& size);
  bool scan_string(std::string_view& out) {
    const char* data = nullptr;
    std::size_t size = 0;
    if (!scan_string(data, size)) return false;
    out = std::string_view(data, size);
    return true;
  }
  base::Expected<std::string_view, Error> scan_escaped(std::size_t run);
  base::Expected<std::size_t, Error> scan_number(bool& integral);
  // The number at pos_, which peek() found there.
  base::Expected<Number, Error> number_here();
  base::Expected<std::uint32_t, Error> read_hex4();

  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t name_end_ = 0;
  ReaderOptions options_;
  std::vector<Frame> frames_;
  std::optional<Error> error_;
  std::string scratch_;  // decoded text of the last escaped string
};

}  // namespace platform::json
