/*
 * Reads and writes a struct from a list of field names and a matching span of seeds or values, so
 * one visitor serves every Shape passed in. The read function hands that visitor to the reader,
 * which calls visit_map for named fields or visit_seq for positional ones. Position i ties the
 * field name, its seed and its value together, so callers must keep the spans equally long and in
 * the same order.
 */
#include "fields_form.hpp"

#include <platform/serial/error.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace kelvra_math::fields_form {

namespace {

using platform::serial::Error;
using platform::serial::Status;

// The fields read so far, one bit each.
using FieldsFormSeen = std::uint64_t;

// A field key: the index of a field, or nothing for a key that is skipped.
class FieldsFormKeyVisitor final : public platform::serial::Visitor {
 public:
  explicit FieldsFormKeyVisitor(std::span<const std::string_view> fields) : fields_(fields) {}
  std::optional<std::size_t> index;

  [[nodiscard]] std::string expecting() const override { return "field identifier"; }
  Status visit_u64(platform::serial::u64 value) override {
    // An index past the end leaves the optional empty, which visit_map takes as a key to skip:
    // with 2 fields, 1 picks the second and 2 picks none.
    if (value < fields_.size()) index = static_cast<std::size_t>(value);
    return {};
  }
  Status visit_str(std::string_view value) override {
    for (std::size_t i = 0; i < fields_.size(); ++i) {
      if (fields_[i] == value) index = i;
    }
    return {};
  }
  Status visit_bytes(std::span<const std::byte> value) override {
    return visit_str(std::string_view(reinterpret_cast<const char*>(value.data()), value.size()));
  }
  // A single character names no field, even one whose name it spells.
  Status visit_char(char32_t) override { return {}; }

 private:
  std::span<const std::string_view> fields_;
};

// Owns its visitor so that visit_map can still look at the index once the key has been read.
class FieldsFormKeySeed final : public platform::serial::Seed {
 public:
  explicit FieldsFormKeySeed(std::span<const std::string_view> fields) : visitor(fields) {}
  Status read(platform::serial::Reader& reader) override { return reader.read_identifier(visitor); }
  FieldsFormKeyVisitor visitor;
};

class FieldsFormVisitor final : public platform::serial::Visitor {
 public:
  FieldsFormVisitor(const Shape& shape, std::span<platform::serial::Seed* const> seeds)
      : shape_(shape), seeds_(seeds) {}

  [[nodiscard]] std::string expecting() const override { return std::string(shape_.expecting); }

  Status visit_map(platform::serial::MapAccess& map) override {
    FieldsFormSeen seen = 0;
    for (;;) {
      // A new seed for each key starts with an empty index, so a skipped key cannot inherit the
      // field of the key before it.
      FieldsFormKeySeed key(shape_.fields);
      auto more = map.next_key_seed(key);
      if (!more) return platform::serial::fail(std::move(more).error());
      if (!*more) break;
      const std::optional<std::size_t> index = key.visitor.index;
      if (!index) {
        if (auto r = map.skip_value(); !r) return r;
        continue;
      }
      // The shift is defined only for an index below 64, hence the limit on Shape. Reading fields
      // 0 and 2 leaves seen at binary 101.
      const FieldsFormSeen bit = FieldsFormSeen{1} << *index;
      if ((seen & bit) != 0) return platform::serial::fail(Error::duplicate_field(shape_.fields[*index]));
      seen |= bit;
      if (auto r = map.next_value_seed(*seeds_[*index]); !r) return r;
    }
    // With three fields and seen at binary 101, bit 1 is clear and field 1 is reported.
    for (std::size_t i = 0; i < shape_.fields.size(); ++i) {
      if ((seen & (FieldsFormSeen{1} << i)) == 0)
        return platform::serial::fail(Error::missing_field(shape_.fields[i]));
    }
    return {};
  }

  Status visit_seq(platform::serial::SeqAccess& seq) override {
    for (std::size_t i = 0; i < seeds_.size(); ++i) {
      auto more = seq.next_element_seed(*seeds_[i]);
      if (!more) return platform::serial::fail(std::move(more).error());
      // Here i equals the number of elements already read: one element for two seeds fails at i =
      // 1.
      if (!*more) return platform::serial::fail(Error::invalid_length(i, shape_.length_expecting));
    }
    return {};
  }

 private:
  const Shape& shape_;
  std::span<platform::serial::Seed* const> seeds_;
};

}  // namespace

Status read(platform::serial::Reader& reader, const Shape& shape,
            std::span<platform::serial::Seed* const> seeds) {
  FieldsFormVisitor visitor(shape, seeds);
  return reader.read_struct(shape.name, shape.fields, visitor);
}

Status write(platform::serial::Writer& writer, const Shape& shape,
             std::span<const platform::serial::Serialize> values) {
  // The count announced comes from the field names but the loop runs over the values, so both must
  // have the same length.
  auto out = writer.write_struct(shape.name, shape.fields.size());
  if (!out) return platform::serial::fail(std::move(out).error());
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (auto r = (*out)->field(shape.fields[i], values[i]); !r) return r;
  }
  return (*out)->end();
}

}  // namespace kelvra_math::fields_form
