#pragma once

#include "platform/serial/error.hpp"

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

// The callback side of reading. A value type asks a Reader for one shape and
// hands it a Visitor; the reader calls back exactly one visit_ function with
// what the input holds. Every visit_ function not overridden fails with
// invalid_type, naming what was found and the visitor's expecting() text.
//
// Compound values arrive as accesses (SeqAccess, MapAccess, EnumAccess) that
// the visitor drives; each nested value is read through a Seed, a stateful
// read request that is handed the reader positioned at that value and keeps
// what it read.
namespace platform::serial {

class Reader;
class SeqAccess;
class MapAccess;
class EnumAccess;

class Visitor {
 public:
  Visitor() = default;
  Visitor(const Visitor&) = default;
  Visitor& operator=(const Visitor&) = default;
  virtual ~Visitor() = default;

  // What this visitor reads, for error texts: "a sequence of 3 f32 values".
  [[nodiscard]] virtual std::string expecting() const = 0;

  virtual Status visit_bool(bool value);
  // Signed integers of every width arrive here, unsigned ones at visit_u64.
  virtual Status visit_i64(i64 value);
  virtual Status visit_u64(u64 value);
  virtual Status visit_i128(i128 value);
  virtual Status visit_u128(u128 value);
  // Defaults to visit_f64 of the same value.
  virtual Status visit_f32(f32 value);
  virtual Status visit_f64(f64 value);
  // Defaults to visit_str of the character's UTF-8 text.
  virtual Status visit_char(char32_t value);
  // A text that lives only for the call.
  virtual Status visit_str(std::string_view value);
  // A text the visitor may keep; defaults to visit_str.
  virtual Status visit_string(std::string&& value);
  virtual Status visit_bytes(std::span<const std::byte> value);
  virtual Status visit_none();
  // The reader is positioned at the value inside.
  virtual Status visit_some(Reader& reader);
  virtual Status visit_unit();
  // The reader is positioned at the one field.
  virtual Status visit_newtype_struct(Reader& reader);
  virtual Status visit_seq(SeqAccess& seq);
  virtual Status visit_map(MapAccess& map);
  virtual Status visit_enum(EnumAccess& data);

 protected:
  // invalid_type of `unexpected` against expecting().
  [[nodiscard]] Error wrong_type(const Unexpected& unexpected) const;
};

// A stateful read request: reads one value from the reader it is handed and
// keeps it (or whatever it builds) itself.
class Seed {
 public:
  Seed() = default;
  Seed(const Seed&) = default;
  Seed& operator=(const Seed&) = default;
  virtual ~Seed() = default;
  virtual Status read(Reader& reader) = 0;
};

// The elements of a sequence, tuple or tuple struct, one at a time.
class SeqAccess {
 public:
  SeqAccess() = default;
  SeqAccess(const SeqAccess&) = delete;
  SeqAccess& operator=(const SeqAccess&) = delete;
  virtual ~SeqAccess() = default;

  // Reads the next element with `seed`; false (and nothing read) at the end.
  virtual Result<bool> next_element_seed(Seed& seed) = 0;
  // The number of elements left when the format knows it. A hint only:
  // never size anything from it.
  [[nodiscard]] virtual std::optional<usize> size_hint() const { return std::nullopt; }

  // The next element as a T (read with Form<T>, form.hpp); none at the end.
  template <class T>
  Result<std::optional<T>> next_element();
};

// The entries of a map or the fields of a struct: a key, then its value.
class MapAccess {
 public:
  MapAccess() = default;
  MapAccess(const MapAccess&) = delete;
  MapAccess& operator=(const MapAccess&) = delete;
  virtual ~MapAccess() = default;

  // Reads the next key with `seed`; false (and nothing read) at the end.
  virtual Result<bool> next_key_seed(Seed& seed) = 0;
  // Reads the value of the key just read.
  virtual Status next_value_seed(Seed& seed) = 0;
  [[nodiscard]] virtual std::optional<usize> size_hint() const { return std::nullopt; }

  template <class T>
  Result<std::optional<T>> next_key();
  template <class T>
  Result<T> next_value();
  // Reads the value and drops it, whatever its shape.
  Status skip_value();
};

// The payload of the variant that an EnumAccess has identified. Exactly one
// of these is called, once.
class VariantAccess {
 public:
  VariantAccess() = default;
  VariantAccess(const VariantAccess&) = delete;
  VariantAccess& operator=(const VariantAccess&) = delete;
  virtual ~VariantAccess() = default;

  virtual Status unit_variant() = 0;
  virtual Status newtype_variant_seed(Seed& seed) = 0;
  virtual Status tuple_variant(usize length, Visitor& visitor) = 0;
  virtual Status struct_variant(std::span<const std::string_view> fields, Visitor& visitor) = 0;

  template <class T>
  Result<T> newtype_variant();
};

// An enum value: first the variant's identifier, then its payload.
class EnumAccess {
 public:
  EnumAccess() = default;
  EnumAccess(const EnumAccess&) = delete;
  EnumAccess& operator=(const EnumAccess&) = delete;
  virtual ~EnumAccess() = default;

  // Reads the identifier with `seed` (the reader is asked for an
  // identifier); gives the access to the payload, never null, valid until
  // the visitor returns.
  virtual Result<VariantAccess*> variant_seed(Seed& seed) = 0;
};

// The variant an enum value names, by its position in `variants`: reads the
// identifier and fails with unknown_variant (listing `variants`) for any other.
struct NamedVariant {
  usize index;
  VariantAccess* access;
};
Result<NamedVariant> read_variant(EnumAccess& data, std::span<const std::string_view> variants);

// Reads the identifier of an enum's variant into `index`: the variant's exact
// name as text or bytes, or its unsigned index. Another name is
// unknown_variant listing `variants` (bytes shown as lossy_text); an index
// past the end is invalid_value against `index_expecting` ("variant index
// 0 <= i < 10"); every other shape is refused as a "variant identifier".
class VariantIdentifierSeed final : public Seed {
 public:
  VariantIdentifierSeed(std::span<const std::string_view> variants, std::string_view index_expecting) noexcept
      : variants_(variants), index_expecting_(index_expecting) {}
  Status read(Reader& reader) override;
  usize index = 0;

 private:
  std::span<const std::string_view> variants_;
  std::string_view index_expecting_;
};

// The bytes as text, each maximal invalid UTF-8 subpart replaced by U+FFFD.
[[nodiscard]] std::string lossy_text(std::span<const std::byte> bytes);

// Reads an identifier (or a string) and keeps an owned copy.
class IdentifierSeed final : public Seed {
 public:
  Status read(Reader& reader) override;
  std::string value;
};

// Reads any value and drops it.
class IgnoredSeed final : public Seed {
 public:
  Status read(Reader& reader) override;
};

// Accepts every shape and keeps nothing; nested parts are read and dropped.
class IgnoredVisitor final : public Visitor {
 public:
  [[nodiscard]] std::string expecting() const override { return "anything"; }
  Status visit_bool(bool) override { return {}; }
  Status visit_i64(i64) override { return {}; }
  Status visit_u64(u64) override { return {}; }
  Status visit_i128(i128) override { return {}; }
  Status visit_u128(u128) override { return {}; }
  Status visit_f64(f64) override { return {}; }
  Status visit_str(std::string_view) override { return {}; }
  Status visit_bytes(std::span<const std::byte>) override { return {}; }
  Status visit_none() override { return {}; }
  Status visit_some(Reader& reader) override;
  Status visit_unit() override { return {}; }
  Status visit_newtype_struct(Reader& reader) override;
  Status visit_seq(SeqAccess& seq) override;
  Status visit_map(MapAccess& map) override;
};

}  // namespace platform::serial
