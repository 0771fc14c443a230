/*
 * Turns each write call it receives into one entry of a shared list of text lines, so that a test
 * can compare the whole sequence. Scalars are noted directly, while wrappers and fields note a
 * heading line and then have the inner value write itself into the same object. A call that begins
 * a compound answers a pointer to that same object under another interface, through which the
 * caller passes the members and then calls `end`. Every line goes through `note`, which also
 * decides whether the call fails.
 */
#pragma once

#include <platform/serial/writer.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A fake writer for the tests of the written forms: notes each call as one line of `log` ("struct
// Srgba 4", "field red", "f32 0.5", "end", "newtype_variant Color 2 Hsla") and writes nested values
// into itself. With `fail_at` set, the call of that number (counting from 0) fails with the custom
// error "refused" and is still noted, so a test sees which calls came after a failure.
namespace platform::testing {

// The compound interfaces are private bases, so outside code reaches them through the pointers
// that the write calls answer. Those pointers own nothing and are good only while this object
// lives. No stack of open compounds is kept: nesting shows only in the order of the lines, and
// declared lengths are logged without being compared with what follows.
class SerialLogWriter final : public platform::serial::Writer,
                              private platform::serial::StructWriter,
                              private platform::serial::SeqWriter,
                              private platform::serial::MapWriter {
 public:
  using Status = platform::serial::Status;
  template <class T>
  using Result = platform::serial::Result<T>;
  using Serialize = platform::serial::Serialize;
  using u32 = platform::serial::u32;
  using usize = platform::serial::usize;

  std::vector<std::string> log;
  // Heading lines and `end` count as calls too. With 1 here, a record that logs "struct P 1" as
  // call 0 is refused at "field x", and the field's value is never written.
  std::optional<std::size_t> fail_at;
  // What is_human_readable answers: false asks a value for its compact form.
  bool human = true;

  [[nodiscard]] bool is_human_readable() const override { return human; }

  Status write_bool(bool v) override { return note(v ? "bool true" : "bool false"); }
  // `std::to_string` takes the 8-bit integers as int, so they appear as digits and not as
  // characters.
  Status write_i8(platform::serial::i8 v) override { return note("i8 " + std::to_string(v)); }
  Status write_i16(platform::serial::i16 v) override { return note("i16 " + std::to_string(v)); }
  Status write_i32(platform::serial::i32 v) override { return note("i32 " + std::to_string(v)); }
  Status write_i64(platform::serial::i64 v) override { return note("i64 " + std::to_string(v)); }
  // Only the call is noted, since `std::to_string` has no 128-bit overload; the log can't tell two
  // such values apart.
  Status write_i128(platform::serial::i128) override { return note("i128"); }
  Status write_u8(platform::serial::u8 v) override { return note("u8 " + std::to_string(v)); }
  Status write_u16(platform::serial::u16 v) override { return note("u16 " + std::to_string(v)); }
  Status write_u32(platform::serial::u32 v) override { return note("u32 " + std::to_string(v)); }
  Status write_u64(platform::serial::u64 v) override { return note("u64 " + std::to_string(v)); }
  Status write_u128(platform::serial::u128) override { return note("u128"); }
  Status write_f32(float v) override { return note("f32 " + number(v)); }
  Status write_f64(double v) override { return note("f64 " + number(v)); }
  Status write_char(char32_t) override { return note("char"); }
  // The text goes in verbatim, without quotes or escapes; an empty string leaves "str " with its
  // trailing space.
  Status write_str(std::string_view v) override { return note("str " + std::string(v)); }
  Status write_bytes(std::span<const std::byte>) override { return note("bytes"); }
  Status write_none() override { return note("none"); }
  // Wrappers add no "end" line: an optional holding true gives "some", then "bool true".
  Status write_some(const Serialize& v) override { return nested("some", v); }
  Status write_unit() override { return note("unit"); }
  Status write_unit_struct(std::string_view name) override {
    return note("unit_struct " + std::string(name));
  }
  Status write_unit_variant(std::string_view name, u32 index, std::string_view variant) override {
    return note(variant_line("unit_variant", name, index, variant));
  }
  Status write_newtype_struct(std::string_view name, const Serialize& v) override {
    return nested("newtype_struct " + std::string(name), v);
  }
  Status write_newtype_variant(std::string_view name, u32 index, std::string_view variant,
                               const Serialize& v) override {
    return nested(variant_line("newtype_variant", name, index, variant), v);
  }
  // The length is dropped, so known and unknown lengths both log "seq"; a map does show its length
  // when given one.
  Result<platform::serial::SeqWriter*> write_seq(std::optional<usize>) override { return seq("seq"); }
  Result<platform::serial::SeqWriter*> write_tuple(usize length) override {
    return seq("tuple " + std::to_string(length));
  }
  Result<platform::serial::SeqWriter*> write_tuple_struct(std::string_view name, usize length) override {
    return seq("tuple_struct " + std::string(name) + " " + std::to_string(length));
  }
  Result<platform::serial::SeqWriter*> write_tuple_variant(std::string_view name, u32 index,
                                                           std::string_view variant, usize length) override {
    return seq(variant_line("tuple_variant", name, index, variant) + " " + std::to_string(length));
  }
  Result<platform::serial::MapWriter*> write_map(std::optional<usize> length) override {
    if (auto s = note(length ? "map " + std::to_string(*length) : std::string("map")); !s) {
      return platform::serial::fail(std::move(s).error());
    }
    return static_cast<platform::serial::MapWriter*>(this);
  }
  Result<platform::serial::StructWriter*> write_struct(std::string_view name, usize length) override {
    return structure("struct " + std::string(name) + " " + std::to_string(length));
  }
  Result<platform::serial::StructWriter*> write_struct_variant(std::string_view name, u32 index,
                                                               std::string_view variant,
                                                               usize length) override {
    return structure(variant_line("struct_variant", name, index, variant) + " " + std::to_string(length));
  }

 private:
  // StructWriter and SeqWriter: the fields and elements of the compound just begun.
  Status field(std::string_view name, const Serialize& value) override {
    return nested("field " + std::string(name), value);
  }
  Status element(const Serialize& value) override { return nested("element", value); }
  // MapWriter: "key" and "value" lines, each followed by what it holds.
  Status key(const Serialize& value) override { return nested("key", value); }
  // A map entry from "a" to 1 as an i32 gives four lines: "key", "str a", "value", "i32 1".
  Status value(const Serialize& value) override { return nested("value", value); }
  // This one override serves each base that declares such an `end`, so all compounds close with
  // the same line.
  Status end() override { return note("end"); }

  // Shortens the six decimals of `std::to_string`: "0.500000" becomes "0.5", and "2.000000" is cut
  // to "2." and then completed to "2.0". Magnitudes well below a millionth come out as zero, and
  // "inf" passes unchanged.
  static std::string number(double v) {
    std::string text = std::to_string(v);
    while (text.size() > 1 && text.back() == '0') text.pop_back();
    if (!text.empty() && text.back() == '.') text.push_back('0');
    return text;
  }
  static std::string variant_line(std::string_view call, std::string_view name, u32 index,
                                  std::string_view variant) {
    return std::string(call) + " " + std::string(name) + " " + std::to_string(index) + " " +
           std::string(variant);
  }
  Status note(std::string line) {
    // Taken before the push, while the log's size still equals this call's number. Later calls
    // find a longer log and succeed, so one setting refuses one call unless the test clears the
    // log.
    const bool refuse = fail_at && *fail_at == log.size();
    log.push_back(std::move(line));
    if (refuse) return platform::serial::fail(platform::serial::Error::custom("refused"));
    return {};
  }
  // The heading must come first; when it is refused the value is not visited, and otherwise the
  // value's own failure is passed on.
  Status nested(std::string line, const Serialize& value) {
    if (Status s = note(std::move(line)); !s) return s;
    return value.write(*this);
  }
  Result<platform::serial::SeqWriter*> seq(std::string line) {
    if (Status s = note(std::move(line)); !s) return platform::serial::fail(std::move(s).error());
    return static_cast<platform::serial::SeqWriter*>(this);
  }
  Result<platform::serial::StructWriter*> structure(std::string line) {
    if (Status s = note(std::move(line)); !s) return platform::serial::fail(std::move(s).error());
    return static_cast<platform::serial::StructWriter*>(this);
  }
};

}  // namespace platform::testing
