#pragma once

#include "platform/serial/error.hpp"

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

// A sink of values: a format's writer with one function per shape of the
// data model. Compound values are written through small compound objects
// that the writer hands out (never null; valid until their end() is called,
// and nested compounds are ended innermost first).
namespace platform::serial {

class Writer;

// A value known only as "something that writes itself": a pointer to it and
// its type's table. The table also destroys a heap value of its type, so that
// an owner holding a value this way can free it (the view never does).
struct SerializeTable {
  Status (*write)(const void* value, Writer& writer);
  void (*destroy)(void* value) noexcept;
};

class Serialize {
 public:
  Serialize(const void* value, const SerializeTable& table) noexcept : value_(value), table_(&table) {}

  // A borrowed view of `value` written with Form<T> (form.hpp).
  template <class T>
  [[nodiscard]] static Serialize of(const T& value) noexcept;

  Status write(Writer& writer) const { return table_->write(value_, writer); }
  [[nodiscard]] const void* value() const noexcept { return value_; }
  [[nodiscard]] const SerializeTable& table() const noexcept { return *table_; }

 private:
  const void* value_;
  const SerializeTable* table_;
};

// Elements of a sequence, tuple, tuple struct or tuple variant.
class SeqWriter {
 public:
  SeqWriter() = default;
  SeqWriter(const SeqWriter&) = delete;
  SeqWriter& operator=(const SeqWriter&) = delete;
  virtual Status element(const Serialize& value) = 0;
  virtual Status end() = 0;

  template <class T>
  Status element(const T& value) {
    return element(Serialize::of(value));
  }

 protected:
  virtual ~SeqWriter() = default;
};

// Entries of a map: a key, then its value.
class MapWriter {
 public:
  MapWriter() = default;
  MapWriter(const MapWriter&) = delete;
  MapWriter& operator=(const MapWriter&) = delete;
  virtual Status key(const Serialize& key) = 0;
  virtual Status value(const Serialize& value) = 0;
  virtual Status end() = 0;
  Status entry(const Serialize& key, const Serialize& value) {
    if (auto r = this->key(key); !r) return r;
    return this->value(value);
  }

 protected:
  virtual ~MapWriter() = default;
};

// Fields of a struct or struct variant.
class StructWriter {
 public:
  StructWriter() = default;
  StructWriter(const StructWriter&) = delete;
  StructWriter& operator=(const StructWriter&) = delete;
  virtual Status field(std::string_view name, const Serialize& value) = 0;
  // A field left out of the written form (a format may note it; text formats do nothing).
  virtual Status skip_field(std::string_view) { return {}; }
  virtual Status end() = 0;

  template <class T>
  Status field(std::string_view name, const T& value) {
    return field(name, Serialize::of(value));
  }

 protected:
  virtual ~StructWriter() = default;
};

class Writer {
 public:
  Writer() = default;
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;
  virtual ~Writer() = default;

  [[nodiscard]] virtual bool is_human_readable() const { return true; }

  virtual Status write_bool(bool value) = 0;
  virtual Status write_i8(i8 value) { return write_i64(value); }
  virtual Status write_i16(i16 value) { return write_i64(value); }
  virtual Status write_i32(i32 value) { return write_i64(value); }
  virtual Status write_i64(i64 value) = 0;
  virtual Status write_i128(i128 value) = 0;
  virtual Status write_u8(u8 value) { return write_u64(value); }
  virtual Status write_u16(u16 value) { return write_u64(value); }
  virtual Status write_u32(u32 value) { return write_u64(value); }
  virtual Status write_u64(u64 value) = 0;
  virtual Status write_u128(u128 value) = 0;
  virtual Status write_f32(f32 value) = 0;
  virtual Status write_f64(f64 value) = 0;
  virtual Status write_char(char32_t value) = 0;
  virtual Status write_str(std::string_view value) = 0;
  virtual Status write_bytes(std::span<const std::byte> value) = 0;
  virtual Status write_none() = 0;
  virtual Status write_some(const Serialize& value) = 0;
  virtual Status write_unit() = 0;
  virtual Status write_unit_struct(std::string_view name) = 0;
  virtual Status write_unit_variant(std::string_view name, u32 index, std::string_view variant) = 0;
  virtual Status write_newtype_struct(std::string_view name, const Serialize& value) = 0;
  virtual Status write_newtype_variant(std::string_view name, u32 index, std::string_view variant,
                                       const Serialize& value) = 0;
  // `length` when known; a format may need it (text formats do not).
  virtual Result<SeqWriter*> write_seq(std::optional<usize> length) = 0;
  virtual Result<SeqWriter*> write_tuple(usize length) = 0;
  virtual Result<SeqWriter*> write_tuple_struct(std::string_view name, usize length) = 0;
  virtual Result<SeqWriter*> write_tuple_variant(std::string_view name, u32 index, std::string_view variant,
                                                 usize length) = 0;
  virtual Result<MapWriter*> write_map(std::optional<usize> length) = 0;
  virtual Result<StructWriter*> write_struct(std::string_view name, usize length) = 0;
  virtual Result<StructWriter*> write_struct_variant(std::string_view name, u32 index,
                                                     std::string_view variant, usize length) = 0;
};

}  // namespace platform::serial
