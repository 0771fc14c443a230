/*
 * Composes the texts of read errors. The kinds that speak of a length, a field or a variant keep
 * their parts (subject, expected names, length) and let reword build the message from them, so
 * that a record name or another wording set later can still change it. The other kinds get a
 * finished text once and keep it. Unexpected turns the value that was found into a phrase, which
 * goes into the invalid-type and invalid-value texts. The position is stored apart from the
 * message and joined to it only when to_string or debug_text is called.
 */
#include "platform/serial/error.hpp"

#include <platform/base/utf8.hpp>

#include <fmt/format.h>

#include <string>

namespace platform::serial {

namespace {

// Takes digits from the low end and puts each in front of the text, so 340 grows as "0", "40",
// "340". Zero is answered first because the loop would leave the text empty.
std::string decimal(u128 value) {
  if (value == 0) return "0";
  std::string out;
  while (value != 0) {
    out.insert(out.begin(), static_cast<char>('0' + static_cast<int>(value % 10)));
    value /= 10;
  }
  return out;
}

// Gives an empty text for an empty list, which reword takes as the sign that there are no names to
// offer. The wording matters from three names on: A, B, C gives "one of `A`, `B`, `C`", and with
// Wording::Short "one of `A`, `B`, or `C`".
std::string list_of(const std::vector<std::string>& names, Wording wording) {
  std::string out;
  if (names.empty()) return out;
  if (names.size() == 1) return "`" + names[0] + "`";
  if (names.size() == 2) return "either `" + names[0] + "` or `" + names[1] + "`";
  out = "one of ";
  for (usize i = 0; i < names.size(); ++i) {
    if (i != 0) out += wording == Wording::Short && i + 1 == names.size() ? ", or " : ", ";
    out += "`" + names[i] + "`";
  }
  return out;
}

// "zero elements", "one element", "3 elements".
std::string element_count(usize length) {
  if (length == 0) return "zero elements";
  if (length == 1) return "one element";
  return fmt::format("{} elements", length);
}

// Copies the names because an Error can outlive the caller's span, and reword reads them again
// whenever the record or the wording changes.
std::vector<std::string> owned(std::span<const std::string_view> names) {
  std::vector<std::string> out;
  out.reserve(names.size());
  for (auto name : names) out.emplace_back(name);
  return out;
}

}  // namespace

std::string_view kind_name(ErrorKind kind) noexcept {
  switch (kind) {
    case ErrorKind::Custom:
      return "Custom";
    case ErrorKind::Syntax:
      return "Syntax";
    case ErrorKind::InvalidType:
      return "InvalidType";
    case ErrorKind::InvalidValue:
      return "InvalidValue";
    case ErrorKind::InvalidLength:
      return "InvalidLength";
    case ErrorKind::UnknownVariant:
      return "UnknownVariant";
    case ErrorKind::UnknownField:
      return "UnknownField";
    case ErrorKind::MissingField:
      return "MissingField";
    case ErrorKind::DuplicateField:
      return "DuplicateField";
  }
  // Reached just for a value outside the listed enumerators. With no default label above, a
  // compiler can warn when a new kind has no case.
  return "Custom";
}

Unexpected Unexpected::boolean(bool value) {
  return Unexpected(value ? "boolean `true`" : "boolean `false`");
}
Unexpected Unexpected::signed_integer(i128 value) {
  // Negating the smallest i128 would overflow, so the value is raised by one before the sign is
  // flipped and the one is added back as unsigned. For -5 that is -4, then 4, then 5, with the
  // minus sign put in by the text.
  if (value < 0) return Unexpected("integer `-" + decimal(static_cast<u128>(-(value + 1)) + 1) + "`");
  return Unexpected("integer `" + decimal(static_cast<u128>(value)) + "`");
}
Unexpected Unexpected::unsigned_integer(u128 value) { return Unexpected("integer `" + decimal(value) + "`"); }
Unexpected Unexpected::wide_signed_integer(i128 value) {
  // Adds the width to the ordinary phrase, so -1 reads "integer `-1` as i128".
  return Unexpected(signed_integer(value).text() + " as i128");
}
Unexpected Unexpected::wide_unsigned_integer(u128 value) {
  return Unexpected(unsigned_integer(value).text() + " as u128");
}
Unexpected Unexpected::floating(f64 value) {
  // The check below looks for a character other than a digit or a minus sign. -2.0 is formatted as
  // "-2", has none and becomes "-2.0"; "1.5" has a point and "1e+300" has a letter, so both stay
  // as they are.
  std::string text = fmt::format("{}", value);
  // An integral value keeps a fraction so it reads as a float: "1.0", not "1".
  if (text.find_first_not_of("-0123456789") == std::string::npos) text += ".0";
  return Unexpected(fmt::format("floating point `{}`", text));
}
Unexpected Unexpected::character(char32_t value) {
  std::string text = "character `";
  platform::base::append_utf8(text, value);
  return Unexpected(text + "`");
}
Unexpected Unexpected::string(std::string_view value) {
  return Unexpected("string \"" + std::string(value) + "\"");
}
Unexpected Unexpected::bytes() { return Unexpected("byte array"); }
Unexpected Unexpected::unit() { return Unexpected("unit value"); }
Unexpected Unexpected::option() { return Unexpected("optional value"); }
Unexpected Unexpected::newtype_struct() { return Unexpected("newtype struct"); }
Unexpected Unexpected::sequence() { return Unexpected("sequence"); }
Unexpected Unexpected::map() { return Unexpected("map"); }
Unexpected Unexpected::enumeration() { return Unexpected("enum"); }
Unexpected Unexpected::unit_variant() { return Unexpected("unit variant"); }
Unexpected Unexpected::newtype_variant() { return Unexpected("newtype variant"); }
Unexpected Unexpected::tuple_variant() { return Unexpected("tuple variant"); }
Unexpected Unexpected::struct_variant() { return Unexpected("struct variant"); }
Unexpected Unexpected::other(std::string_view description) { return Unexpected(std::string(description)); }

std::string expected_list(std::span<const std::string_view> names, Wording wording) {
  return list_of(owned(names), wording);
}

Error Error::custom(std::string message) { return Error(ErrorKind::Custom, std::move(message)); }
Error Error::syntax(std::string message) { return Error(ErrorKind::Syntax, std::move(message)); }

// The finished text is all that is kept here. Neither set_record nor set_wording changes it
// afterwards.
Error Error::invalid_type(const Unexpected& unexpected, std::string_view expected) {
  return Error(ErrorKind::InvalidType,
               fmt::format("invalid type: {}, expected {}", unexpected.text(), expected));
}

Error Error::invalid_value(const Unexpected& unexpected, std::string_view expected) {
  return Error(ErrorKind::InvalidValue,
               fmt::format("invalid value: {}, expected {}", unexpected.text(), expected));
}

// The parts must be in place before reword runs, since it reads them to build the message. The
// factories below follow the same order.
Error Error::invalid_length(usize length, std::string_view expected) {
  Error e(ErrorKind::InvalidLength, {});
  e.expectation_ = expected;
  e.length_ = length;
  e.reword();
  return e;
}

Error Error::unknown_variant(std::string_view variant, std::span<const std::string_view> expected) {
  Error e(ErrorKind::UnknownVariant, {});
  e.subject_ = variant;
  e.expected_ = owned(expected);
  e.reword();
  return e;
}

Error Error::unknown_field(std::string_view field, std::span<const std::string_view> expected) {
  Error e(ErrorKind::UnknownField, {});
  e.subject_ = field;
  e.expected_ = owned(expected);
  e.reword();
  return e;
}

Error Error::missing_field(std::string_view field) {
  Error e(ErrorKind::MissingField, {});
  e.subject_ = field;
  e.reword();
  return e;
}

Error Error::duplicate_field(std::string_view field) {
  Error e(ErrorKind::DuplicateField, {});
  e.subject_ = field;
  e.reword();
  return e;
}

// Pairs a ready text with a kind that has no stored parts. A kind that reword handles would lose
// the text at the next rewording, because its parts would be empty, so it is turned into Custom:
// MissingField with "x" gives a Custom error that says "x".
Error Error::with_text(ErrorKind kind, std::string message) {
  switch (kind) {
    case ErrorKind::Syntax:
    case ErrorKind::InvalidType:
    case ErrorKind::InvalidValue:
      return Error(kind, std::move(message));
    default:
      return Error(ErrorKind::Custom, std::move(message));
  }
}

void Error::set_position(Position position) {
  // The first position stays, so outer callers may set theirs on the way up without hiding the
  // inner one.
  if (!position_) position_ = position;
}

void Error::set_record(std::string_view name, bool is_enum) {
  // The first record to be set stays. An empty name doesn't take the place, so an outer record
  // with a name can still fill it.
  if (in_record_ || name.empty()) return;
  switch (kind_) {
    case ErrorKind::UnknownVariant:
    case ErrorKind::UnknownField:
    case ErrorKind::MissingField:
    case ErrorKind::DuplicateField:
      record_ = name;
      record_is_enum_ = is_enum;
      in_record_ = true;
      reword();
      break;
    default:
      break;
  }
}

// Closes the error to later record names without giving one. The message takes its record form but
// has no " in ..." part: "Unexpected missing field named `a`".
void Error::set_unnamed_record() {
  if (in_record_) return;
  switch (kind_) {
    case ErrorKind::UnknownVariant:
    case ErrorKind::UnknownField:
    case ErrorKind::MissingField:
    case ErrorKind::DuplicateField:
      in_record_ = true;
      reword();
      break;
    default:
      break;
  }
}

void Error::set_wording(Wording wording) {
  if (wording_ == wording) return;
  wording_ = wording;
  // The wording is stored for every kind, but the text is rebuilt just for those whose message
  // comes from stored parts.
  switch (kind_) {
    case ErrorKind::InvalidLength:
    case ErrorKind::UnknownVariant:
    case ErrorKind::UnknownField:
    case ErrorKind::MissingField:
    case ErrorKind::DuplicateField:
      reword();
      break;
    default:
      break;
  }
}

// Builds the message anew from the stored parts and never from the old message, so it may run
// repeatedly and the setters may be called in either order. Kinds without a case keep their text.
void Error::reword() {
  const std::string& s = subject_;
  // True for an unnamed record as well, in which case `where` stays empty.
  const bool named = in_record_;
  const std::string where =
      !record_.empty() ? fmt::format(" in {}`{}`", record_is_enum_ ? "enum " : "", record_) : "";
  switch (kind_) {
    case ErrorKind::InvalidLength:
      // With length 1 and the expectation "a pair", the short form is "Expected a pair but found
      // one element" and the other is "invalid length 1, expected a pair".
      message_ = wording_ == Wording::Short
                     ? fmt::format("Expected {} but found {}", expectation_, element_count(length_))
                     : fmt::format("invalid length {}, expected {}", length_, expectation_);
      break;
    case ErrorKind::UnknownVariant:
    case ErrorKind::UnknownField: {
      const bool variant = kind_ == ErrorKind::UnknownVariant;
      // Empty exactly when expected_ holds no names, which selects the "there are no ..."
      // sentences below.
      const std::string list = list_of(expected_, wording_);
      if (!named) {
        message_ = list.empty()
                       ? fmt::format("unknown {} `{}`, there are no {}", variant ? "variant" : "field", s,
                                     variant ? "variants" : "fields")
                       : fmt::format("unknown {} `{}`, expected {}", variant ? "variant" : "field", s, list);
      } else {
        message_ = list.empty()
                       ? fmt::format("Unexpected {} named `{}`{}, there are no {}",
                                     variant ? "variant" : "field", s, where, variant ? "variants" : "fields")
                       : fmt::format("Unexpected {} named `{}`{}, expected {} instead",
                                     variant ? "variant" : "field", s, where, list);
      }
      break;
    }
    case ErrorKind::MissingField:
      message_ = named ? fmt::format("Unexpected missing field named `{}`{}", s, where)
                       : fmt::format("missing field `{}`", s);
      break;
    case ErrorKind::DuplicateField:
      message_ = named ? fmt::format("Unexpected duplicate field named `{}`{}", s, where)
                       : fmt::format("duplicate field `{}`", s);
      break;
    default:
      break;
  }
}

std::string Error::to_string() const {
  if (!position_) return message_;
  return fmt::format("{}:{}: {}", position_->line, position_->column, message_);
}

std::string Error::debug_text() const {
  if (!position_) return fmt::format("{}: {}", kind_name(kind_), message_);
  return fmt::format("{} at {}:{}: {}", kind_name(kind_), position_->line, position_->column, message_);
}

}  // namespace platform::serial
