#pragma once

// The written and read form shared by the math struct types (the transforms
// and the primitive shapes): a struct of the type's name with its fields in a
// fixed order.
//
// Reading takes either named fields in any order or a sequence of the fields
// in order. A key is a field name (a string or bytes, compared exactly) or a
// field index as an unsigned integer; any other name or index, and any single
// character, is skipped with its value; any other key is the invalid-type
// error expecting "field identifier". A second occurrence of a field fails
// with the duplicate-field error before its value is read; at the end the
// first absent field, in declaration order, is the missing-field error. A
// sequence that ends early is the invalid-length error for the number read so
// far, expecting "struct NAME with N elements"; elements past the last field
// are left to the reader. Any other input is the invalid-type error expecting
// "struct NAME".

#include <platform/serial/reader.hpp>
#include <platform/serial/visitor.hpp>
#include <platform/serial/writer.hpp>

#include <span>
#include <string_view>

namespace kelvra_math::fields_form {

// At most 64 fields.
struct Shape {
  std::string_view name;                     // "Rot2"
  std::span<const std::string_view> fields;  // in declaration order
  std::string_view expecting;                // "struct Rot2"
  std::string_view length_expecting;         // "struct Rot2 with 2 elements"
};

// Reads one struct of `shape`; `seeds[i]` reads field i. On success every seed
// has read exactly once; on failure nothing is to be kept.
platform::serial::Status read(platform::serial::Reader& reader, const Shape& shape,
                              std::span<platform::serial::Seed* const> seeds);

// Writes the struct with `values[i]` under field name i.
platform::serial::Status write(platform::serial::Writer& writer, const Shape& shape,
                               std::span<const platform::serial::Serialize> values);

}  // namespace kelvra_math::fields_form
