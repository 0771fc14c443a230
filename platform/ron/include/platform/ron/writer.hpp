#pragma once

#include "platform/ron/options.hpp"
#include "platform/serial/form.hpp"
#include "platform/serial/writer.hpp"

#include <string>
#include <vector>

// The object-notation text writer (layout rules: docs/ron.md).
//
// Pretty by default: four spaces per level, records, lists and maps one entry
// a line with a comma after each, tuples on one line, no record names. Floats
// are written in the shortest form that reads back to the same value, without
// an exponent and with ".0" when integral.
namespace platform::ron {

class TextWriter final : public serial::Writer,
                         private serial::SeqWriter,
                         private serial::MapWriter,
                         private serial::StructWriter {
 public:
  explicit TextWriter(std::string& out, WriteOptions options = {});

  serial::Status write_bool(bool value) override;
  serial::Status write_i64(serial::i64 value) override;
  serial::Status write_i128(serial::i128 value) override;
  serial::Status write_u64(serial::u64 value) override;
  serial::Status write_u128(serial::u128 value) override;
  serial::Status write_f32(float value) override;
  serial::Status write_f64(double value) override;
  serial::Status write_char(char32_t value) override;
  serial::Status write_str(std::string_view value) override;
  serial::Status write_bytes(std::span<const std::byte> value) override;
  serial::Status write_none() override;
  serial::Status write_some(const serial::Serialize& value) override;
  serial::Status write_unit() override;
  serial::Status write_unit_struct(std::string_view name) override;
  serial::Status write_unit_variant(std::string_view name, serial::u32 index,
                                    std::string_view variant) override;
  serial::Status write_newtype_struct(std::string_view name, const serial::Serialize& value) override;
  serial::Status write_newtype_variant(std::string_view name, serial::u32 index, std::string_view variant,
                                       const serial::Serialize& value) override;
  serial::Result<serial::SeqWriter*> write_seq(std::optional<serial::usize> length) override;
  serial::Result<serial::SeqWriter*> write_tuple(serial::usize length) override;
  serial::Result<serial::SeqWriter*> write_tuple_struct(std::string_view name, serial::usize length) override;
  serial::Result<serial::SeqWriter*> write_tuple_variant(std::string_view name, serial::u32 index,
                                                         std::string_view variant,
                                                         serial::usize length) override;
  serial::Result<serial::MapWriter*> write_map(std::optional<serial::usize> length) override;
  serial::Result<serial::StructWriter*> write_struct(std::string_view name, serial::usize length) override;
  serial::Result<serial::StructWriter*> write_struct_variant(std::string_view name, serial::u32 index,
                                                             std::string_view variant,
                                                             serial::usize length) override;

 private:
  enum class Layout { Lines, Inline };
  struct Frame {
    Layout layout;
    char closing;
    bool empty = true;
  };

  serial::Status element(const serial::Serialize& value) override;
  serial::Status key(const serial::Serialize& key) override;
  serial::Status value(const serial::Serialize& value) override;
  serial::Status field(std::string_view name, const serial::Serialize& value) override;
  serial::Status end() override;

  serial::Status open(char opening, char closing, Layout layout);
  serial::Status nested(const serial::Serialize& value);
  // `(value)`, one level deeper.
  serial::Status wrapped(const serial::Serialize& value);
  // The separator and indentation before an entry; fails outside a compound.
  serial::Status begin_entry();
  // A field, struct or variant name: as it is, as `r#name`, or an error
  // naming `what` when no identifier can spell it.
  serial::Status name(std::string_view value, std::string_view what);
  // The name of a struct when struct names are written.
  serial::Status record_name(std::string_view value);
  void indent(std::size_t levels);
  void text(std::string_view value);

  std::string& out_;
  WriteOptions options_;
  std::vector<Frame> frames_;
  std::size_t depth_ = 0;
  std::size_t line_levels_ = 0;
};

// Writes `value` (with serial::Form<T>) as object-notation text.
template <class T>
serial::Result<std::string> to_text(const T& value, WriteOptions options = {}) {
  std::string out;
  TextWriter writer(out, std::move(options));
  if (auto r = serial::Form<T>::write(value, writer); !r) return serial::fail(std::move(r).error());
  return out;
}

// Writes a type-erased value.
serial::Result<std::string> to_text(const serial::Serialize& value, WriteOptions options = {});

// The text of a float as the writer writes it: "1.0", "0.1", "-0.0", "inf", "NaN".
[[nodiscard]] std::string float_text(float value);
[[nodiscard]] std::string float_text(double value);

}  // namespace platform::ron
