#pragma once

#include "platform/serial/error.hpp"
#include "platform/serial/visitor.hpp"

#include <span>
#include <string_view>

// A source of values: a format's reader, asked for one shape at a time. Each
// read_ function reads one value and answers through the visitor it is
// handed (or fails). What a format accepts for each shape is the format's
// (docs/ron.md for the object notation); the hints here are the usual ones.
namespace platform::serial {

class Reader {
 public:
  Reader() = default;
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;
  virtual ~Reader() = default;

  // Whether the format is text meant for people (the object notation is).
  [[nodiscard]] virtual bool is_human_readable() const { return true; }

  // Whatever the input holds, described by the input itself.
  virtual Status read_any(Visitor& visitor) = 0;
  virtual Status read_bool(Visitor& visitor) = 0;
  // Integers, range-checked into the width asked for; signed ones reach
  // visit_i64, unsigned ones visit_u64 (the 128-bit ones visit_i128/u128).
  virtual Status read_i8(Visitor& visitor) = 0;
  virtual Status read_i16(Visitor& visitor) = 0;
  virtual Status read_i32(Visitor& visitor) = 0;
  virtual Status read_i64(Visitor& visitor) = 0;
  virtual Status read_i128(Visitor& visitor) = 0;
  virtual Status read_u8(Visitor& visitor) = 0;
  virtual Status read_u16(Visitor& visitor) = 0;
  virtual Status read_u32(Visitor& visitor) = 0;
  virtual Status read_u64(Visitor& visitor) = 0;
  virtual Status read_u128(Visitor& visitor) = 0;
  virtual Status read_f32(Visitor& visitor) = 0;
  virtual Status read_f64(Visitor& visitor) = 0;
  virtual Status read_char(Visitor& visitor) = 0;
  // A text; the visitor gets visit_str (borrowed) or visit_string (owned).
  virtual Status read_str(Visitor& visitor) = 0;
  virtual Status read_string(Visitor& visitor) { return read_str(visitor); }
  virtual Status read_bytes(Visitor& visitor) = 0;
  // None (visit_none) or a present value (visit_some).
  virtual Status read_option(Visitor& visitor) = 0;
  virtual Status read_unit(Visitor& visitor) = 0;
  virtual Status read_unit_struct(std::string_view name, Visitor& visitor) = 0;
  virtual Status read_newtype_struct(std::string_view name, Visitor& visitor) = 0;
  virtual Status read_seq(Visitor& visitor) = 0;
  virtual Status read_tuple(usize length, Visitor& visitor) = 0;
  virtual Status read_tuple_struct(std::string_view name, usize length, Visitor& visitor) = 0;
  virtual Status read_map(Visitor& visitor) = 0;
  // A record with named fields, presented as a map whose keys are the field names.
  virtual Status read_struct(std::string_view name, std::span<const std::string_view> fields,
                             Visitor& visitor) = 0;
  virtual Status read_enum(std::string_view name, std::span<const std::string_view> variants,
                           Visitor& visitor) = 0;
  // The name of a field or variant.
  virtual Status read_identifier(Visitor& visitor) = 0;
  // A value of any shape that the caller drops; the visitor gets visit_unit
  // once it is read.
  virtual Status read_ignored_any(Visitor& visitor) = 0;
};

}  // namespace platform::serial
