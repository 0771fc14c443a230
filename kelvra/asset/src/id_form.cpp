/*
 * Writes an AssetIndex as a struct of two fields and reads it back from a map or a sequence.
 * Form::read passes a RecordVisitor to the reader, which calls visit_map or visit_seq according to
 * the input. For a map, FieldSeed and FieldVisitor turn each key into a Field, whose number picks
 * the slot for the value. A sequence carries no names, so there the position decides.
 */
#include "kelvra_asset/id_form.hpp"

#include <platform/serial/reader.hpp>
#include <platform/serial/writer.hpp>

#include <array>
#include <string>
#include <utility>

namespace kelvra_asset::asset_index_form {

using platform::serial::Error;
using platform::serial::fail;
using platform::serial::MapAccess;
using platform::serial::Reader;
using platform::serial::Result;
using platform::serial::Status;

constexpr std::string_view RECORD_NAME = "AssetIndex";
constexpr std::string_view RECORD_EXPECTING = "struct AssetIndex";
constexpr std::string_view SEQ_EXPECTING = "struct AssetIndex with 2 elements";
constexpr std::string_view FIELD_EXPECTING = "field identifier";
// The order is shared by the numbers of Field, the slots in RecordVisitor and the order of
// writing; change them together.
constexpr std::array<std::string_view, 2> FIELDS{"generation", "index"};

// Which field a name stands for: 0 generation, 1 index, 2 any other (dropped).
enum class Field : unsigned char { Generation = 0, Index = 1, Other = 2 };

class FieldVisitor final : public platform::serial::Visitor {
 public:
  Field field = Field::Other;
  [[nodiscard]] std::string expecting() const override { return std::string(FIELD_EXPECTING); }
  Status visit_u64(platform::serial::u64 value) override {
    // Keys may come as field numbers: 0 is generation, 1 is index, and a key such as 7 becomes
    // Other instead of an error.
    field = value == 0 ? Field::Generation : value == 1 ? Field::Index : Field::Other;
    return {};
  }
  Status visit_str(std::string_view value) override {
    field = value == FIELDS[0] ? Field::Generation : value == FIELDS[1] ? Field::Index : Field::Other;
    return {};
  }
  Status visit_bytes(std::span<const std::byte> value) override {
    return visit_str({reinterpret_cast<const char*>(value.data()), value.size()});
  }
};

class FieldSeed final : public platform::serial::Seed {
 public:
  Field field = Field::Other;
  Status read(Reader& reader) override {
    FieldVisitor visitor;
    if (auto r = reader.read_identifier(visitor); !r) return r;
    field = visitor.field;
    return {};
  }
};

class RecordVisitor final : public platform::serial::ValueVisitor<AssetIndex> {
 public:
  [[nodiscard]] std::string expecting() const override { return std::string(RECORD_EXPECTING); }

  Status visit_map(MapAccess& map) override {
    // Optionals tell a field not yet read from one read as zero, which both the duplicate and the
    // missing check need.
    std::array<std::optional<std::uint32_t>, 2> values;
    for (;;) {
      FieldSeed key;
      Result<bool> more = map.next_key_seed(key);
      if (!more) return fail(std::move(more).error());
      if (!*more) break;
      if (key.field == Field::Other) {
        // The value of an unknown key must still be consumed before the next key can be read.
        if (auto r = map.skip_value(); !r) return r;
        continue;
      }
      // Other was handled above, so the slot is 0 or 1 and within both arrays.
      const auto slot = static_cast<std::size_t>(key.field);
      // Checked before the value is read, so a repeated key fails even if its value is malformed.
      if (values[slot]) return fail(Error::duplicate_field(FIELDS[slot]));
      Result<std::uint32_t> value = map.next_value<std::uint32_t>();
      if (!value) return fail(std::move(value).error());
      values[slot] = *value;
    }
    // Map keys may come in either order. With both missing, the error names generation, the first
    // slot.
    for (std::size_t slot = 0; slot < FIELDS.size(); ++slot) {
      if (!values[slot]) return fail(Error::missing_field(FIELDS[slot]));
    }
    return done(AssetIndex{*values[0], *values[1]});
  }

  Status visit_seq(platform::serial::SeqAccess& seq) override {
    std::array<std::uint32_t, 2> values{};
    for (std::size_t slot = 0; slot < values.size(); ++slot) {
      Result<std::optional<std::uint32_t>> value = seq.next_element<std::uint32_t>();
      if (!value) return fail(std::move(value).error());
      // The sequence ended early: for [7], slot 0 takes 7 and slot 1 finds nothing, so the
      // reported length is 1.
      if (!*value) return fail(Error::invalid_length(slot, SEQ_EXPECTING));
      values[slot] = **value;
    }
    return done(AssetIndex{values[0], values[1]});
  }
};

}  // namespace kelvra_asset::asset_index_form

namespace platform::serial {

Status Form<kelvra_asset::AssetIndex>::write(const kelvra_asset::AssetIndex& value, Writer& writer) {
  using namespace kelvra_asset::asset_index_form;
  auto out = writer.write_struct(RECORD_NAME, FIELDS.size());
  if (!out) return fail(std::move(out).error());
  // Generation goes first because visit_seq takes the first element as the generation; a format
  // that drops names relies on this order.
  if (auto r = (*out)->field(FIELDS[0], value.generation); !r) return r;
  if (auto r = (*out)->field(FIELDS[1], value.index); !r) return r;
  return (*out)->end();
}

Result<kelvra_asset::AssetIndex> Form<kelvra_asset::AssetIndex>::read(Reader& reader) {
  using namespace kelvra_asset::asset_index_form;
  RecordVisitor visitor;
  return read_with<kelvra_asset::AssetIndex>(
      visitor, [&](Visitor& v) { return reader.read_struct(RECORD_NAME, FIELDS, v); });
}

}  // namespace platform::serial
