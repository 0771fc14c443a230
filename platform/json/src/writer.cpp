#include "platform/json/writer.hpp"

#include "platform/json/decimal.hpp"

#include "platform/base/panic.hpp"
#include "platform/base/utf8.hpp"

#include <charconv>
#include <cmath>

namespace platform::json {

void write_string(std::string& out, std::string_view text) {
  static constexpr char HEX[] = "0123456789abcdef";
  out.push_back('"');
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') continue;
    if (c >= 0x80) {
      // Well-formed sequences are kept; each ill-formed part (as much of a
      // sequence as is well formed, at least one byte) becomes one U+FFFD.
      const base::Utf8Sequence sequence = base::read_utf8_sequence(text, i);
      if (!sequence.whole) {
        out.append(text.substr(run, i - run));
        out += "\xEF\xBF\xBD";
        run = i + sequence.taken;
      }
      i += sequence.taken - 1;
      continue;
    }
    out.append(text.substr(run, i - run));
    run = i + 1;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        out += "\\u00";
        out.push_back(HEX[c >> 4]);
        out.push_back(HEX[c & 0xF]);
    }
  }
  out.append(text.substr(run));
  out.push_back('"');
}

void Writer::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (!open_.empty()) {
    if (open_.back().object) base::panic("json writer: a member value needs its key first");
    if (!open_.back().first) out_.push_back(',');
    open_.back().first = false;
  }
}

void Writer::close(bool object, char bracket) {
  if (open_.empty() || open_.back().object != object || after_key_) {
    base::panic(object ? "json writer: no object to close" : "json writer: no array to close");
  }
  out_.push_back(bracket);
  open_.pop_back();
}

namespace {

// Appends the shortest digit string that reads back as `value` (finite), laid
// out by its decimal exponent e, where 10^(e-1) <= |value| < 10^e: positional
// while e <= `positional_limit` ("100.0", "12.34"), "0.00ddd" down to e = -5,
// and otherwise one digit, the rest after a point and the exponent ("1e16",
// "1.5e-7"). Integral values keep a ".0", zero is "0.0" (with its sign).
template <class F>
void append_float(std::string& out, F value, int positional_limit) {
  if (value == 0) {
    out += std::signbit(value) ? "-0.0" : "0.0";
    return;
  }
  const Decimal decimal = shortest_decimal(value);
  if (decimal.negative) out.push_back('-');
  const std::string_view all = decimal.view();
  const int e = decimal.exponent;
  if (-5 <= e && e <= positional_limit) {
    append_positional(out, decimal);
  } else {
    out.push_back(all.front());
    if (all.size() > 1) {
      out.push_back('.');
      out += all.substr(1);
    }
    out.push_back('e');
    out += std::to_string(e - 1);
  }
}

template <class I>
void append_integer(std::string& out, I value) {
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  // Pointer and length: the iterator-range overload rebuilds the string in some library builds,
  // which makes a long run of integers quadratic.
  out.append(buffer, static_cast<std::size_t>(result.ptr - buffer));
}

}  // namespace

void append_float32(std::string& out, float value) { append_float(out, value, 13); }
void append_float64(std::string& out, double value) { append_float(out, value, 16); }

Writer& Writer::begin_object() {
  before_value();
  out_.push_back('{');
  open_.push_back(Open{true, true});
  return *this;
}

Writer& Writer::end_object() {
  close(true, '}');
  return *this;
}

Writer& Writer::begin_array() {
  before_value();
  out_.push_back('[');
  open_.push_back(Open{false, true});
  return *this;
}

Writer& Writer::end_array() {
  close(false, ']');
  return *this;
}

Writer& Writer::key(std::string_view name) {
  if (open_.empty() || !open_.back().object || after_key_)
    base::panic("json writer: a key outside an object");
  if (!open_.back().first) out_.push_back(',');
  open_.back().first = false;
  write_string(out_, name);
  out_.push_back(':');
  after_key_ = true;
  return *this;
}

Writer& Writer::raw(std::string_view json_text) {
  before_value();
  out_ += json_text;
  return *this;
}

Writer& Writer::null() {
  before_value();
  out_ += "null";
  return *this;
}

Writer& Writer::boolean(bool b) {
  before_value();
  out_ += b ? "true" : "false";
  return *this;
}

Writer& Writer::unsigned_integer(std::uint64_t n) {
  before_value();
  append_integer(out_, n);
  return *this;
}

Writer& Writer::signed_integer(std::int64_t n) {
  before_value();
  append_integer(out_, n);
  return *this;
}

Writer& Writer::float64(double d) {
  if (!std::isfinite(d)) return null();
  before_value();
  append_float64(out_, d);
  return *this;
}

Writer& Writer::float32(float f) {
  if (!std::isfinite(f)) return null();
  before_value();
  append_float32(out_, f);
  return *this;
}

Writer& Writer::number(const Number& n) {
  if (!n.text.empty()) {
    before_value();
    out_ += n.text;
    return *this;
  }
  // A number without its text (one from a Value): written from its value so
  // that it reads back as the same kind.
  switch (n.kind) {
    case NumberKind::Unsigned:
      return unsigned_integer(n.u);
    case NumberKind::Negative:
      if (n.i == 0) {
        before_value();
        out_ += "-0";
        return *this;
      }
      return signed_integer(n.i);
    case NumberKind::Float: {
      if (!std::isfinite(n.d)) return null();
      before_value();
      append_float64(out_, n.d);
      return *this;
    }
  }
  return *this;
}

Writer& Writer::string(std::string_view s) {
  before_value();
  write_string(out_, s);
  return *this;
}

Writer& Writer::value(const Value& v) {
  switch (v.kind()) {
    case Kind::Null:
      return null();
    case Kind::Bool:
      return boolean(*v.as_bool());
    case Kind::Number:
      return number(*v.as_number());
    case Kind::String:
      return string(*v.as_string());
    case Kind::Array:
      begin_array();
      for (const Value& element : *v.as_array()) value(element);
      return end_array();
    case Kind::Object:
      begin_object();
      for (const Member& member : *v.as_object()) {
        key(member.name);
        value(member.value);
      }
      return end_object();
  }
  return *this;
}

std::string to_text(const Value& value) {
  Writer writer;
  writer.value(value);
  return writer.take();
}

}  // namespace platform::json
