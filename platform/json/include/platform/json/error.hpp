#pragma once

#include <cstddef>
#include <string>

// A failure of the JSON reader: what went wrong, its fixed message text and
// where the reader stopped.
//
// Position rule: `line` counts from 1; `column` counts bytes from 1 within the
// line. The position is that of the offending character, the first one the
// reader could not accept (the unexpected character after a value, the bad
// character inside a number, an escape or a literal, the bracket that opens one
// level too many, the control character inside a string, the character where
// four hex digits or a second "\u" escape were due). At the end of the input it
// is the position just past the last character. Two faults are found only once
// a whole token is read: "number out of range" points at the first character
// of the number, "invalid unicode code point" (a surrogate that cannot stand
// where it is) at the last hex digit of the escape that completes it.
//
// Strings and member names must be well-formed UTF-8; other bytes in them fail
// as "invalid unicode code point" at the first byte that cannot be accepted: a
// byte that cannot begin a sequence (a continuation byte, C0, C1, F5 to FF) is
// itself that byte; for a sequence that is overlong, encodes a surrogate, goes
// above U+10FFFF or stops short, it is the first byte that cannot continue it
// (just past the last character when the input ends inside the sequence).
namespace platform::json {

enum class ErrorCode {
  EofWhileParsingList,
  EofWhileParsingObject,
  EofWhileParsingString,
  EofWhileParsingValue,
  ExpectedColon,
  ExpectedListCommaOrEnd,
  ExpectedObjectCommaOrEnd,
  ExpectedIdent,
  ExpectedValue,
  InvalidEscape,
  InvalidNumber,
  NumberOutOfRange,
  InvalidUnicodeCodePoint,
  ControlCharacterInString,
  KeyMustBeAString,
  LoneLeadingSurrogate,
  TrailingComma,
  TrailingCharacters,
  UnexpectedEndOfHexEscape,
  RecursionLimitExceeded,
  // A read of one kind of value where the next value is of another kind: a
  // misuse of the reader by its caller rather than bad text.
  WrongKind,
};

// The fixed message text of a code (without any position).
[[nodiscard]] const char* message_of(ErrorCode code) noexcept;

struct Error {
  ErrorCode code = ErrorCode::ExpectedValue;
  std::string message;
  std::size_t line = 1;
  std::size_t column = 1;

  friend bool operator==(const Error&, const Error&) = default;
};

// "{message} at line {line} column {column}".
[[nodiscard]] std::string to_string(const Error& error);

}  // namespace platform::json
