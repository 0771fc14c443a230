/*
 * Reads a record of float fields, given as a sequence or as a map, into one array in the order of
 * names_.fields. A sequence is matched by position; for a map, a seed turns each key into a
 * position first. Entries past the record's own fields stay zero. The record must have at most
 * MAX_FIELDS fields, because the arrays are indexed by field position.
 */
#include "platform/serial/float_fields.hpp"

#include "platform/serial/reader.hpp"

#include <cstddef>
#include <optional>
#include <utility>

namespace platform::serial {

namespace {

// One past the last array position, so it can't be mistaken for a real field.
constexpr usize IGNORED_KEY = FloatFieldsVisitor::MAX_FIELDS;

// One map key: a field's position, or IGNORED_KEY for a key that names none.
class FieldKeyVisitor final : public ValueVisitor<usize> {
 public:
  explicit FieldKeyVisitor(std::span<const std::string_view> fields) noexcept : fields_(fields) {}
  [[nodiscard]] std::string expecting() const override { return "field identifier"; }
  // An index out of range is ignored just as an unknown name is: with three fields, 2 is the last
  // one and 3 is skipped.
  Status visit_u64(u64 v) override { return done(v < fields_.size() ? static_cast<usize>(v) : IGNORED_KEY); }
  Status visit_str(std::string_view text) override {
    for (usize i = 0; i < fields_.size(); ++i) {
      if (fields_[i] == text) return done(i);
    }
    return done(IGNORED_KEY);
  }
  Status visit_bytes(std::span<const std::byte> bytes) override {
    return visit_str(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  }

 private:
  std::span<const std::string_view> fields_;
};

class FieldKeySeed final : public Seed {
 public:
  explicit FieldKeySeed(std::span<const std::string_view> fields) noexcept : fields_(fields) {}
  usize field = IGNORED_KEY;
  Status read(Reader& reader) override {
    FieldKeyVisitor visitor(fields_);
    Result<usize> key = read_with<usize>(visitor, [&](Visitor& v) { return reader.read_identifier(v); });
    if (!key) return fail(std::move(key).error());
    field = *key;
    return {};
  }

 private:
  std::span<const std::string_view> fields_;
};

}  // namespace

// Exactly the record's fields are asked for; what follows them is the format's to judge.
Status FloatFieldsVisitor::visit_seq(SeqAccess& seq) {
  std::array<float, MAX_FIELDS> out{};
  for (usize i = 0; i < names_.fields.size(); ++i) {
    // The outer result tells failure, the inner optional tells the end. If the input ends after
    // two of three elements, i is 2 and is reported as the length.
    Result<std::optional<float>> element = seq.next_element<float>();
    if (!element) return fail(std::move(element).error());
    if (!*element) return fail(Error::invalid_length(i, names_.length));
    out[i] = **element;
  }
  return done(out);
}

Status FloatFieldsVisitor::visit_map(MapAccess& map) {
  std::array<std::optional<float>, MAX_FIELDS> slots;
  for (;;) {
    FieldKeySeed key(names_.fields);
    Result<bool> more = map.next_key_seed(key);
    if (!more) return fail(std::move(more).error());
    if (!*more) break;
    if (key.field == IGNORED_KEY) {
      // The value has to be consumed even though it is dropped, or the next key request would be
      // out of step.
      if (Status skipped = map.skip_value(); !skipped) return skipped;
      continue;
    }
    std::optional<float>& slot = slots[key.field];
    // Checked before the value is read, so a repeated key is reported as such whatever its value
    // holds.
    if (slot) return fail(Error::duplicate_field(names_.fields[key.field]));
    Result<float> value = map.next_value<float>();
    if (!value) return fail(std::move(value).error());
    slot = *value;
  }
  std::array<float, MAX_FIELDS> out{};
  for (usize i = 0; i < names_.fields.size(); ++i) {
    // Absence is known only after the map has ended. The first missing field in record order is
    // the one reported.
    if (!slots[i]) return fail(Error::missing_field(names_.fields[i]));
    out[i] = *slots[i];
  }
  return done(out);
}

}  // namespace platform::serial
