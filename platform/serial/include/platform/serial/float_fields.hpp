#pragma once

// The read form of a record of up to four f32 fields (a colour, a struct variant of a few sizes):
// a sequence of exactly the record's fields in order, or a map keyed by a field's name or its
// position. Unknown keys are skipped; a repeated field and a missing one are errors.

#include "platform/serial/form.hpp"

#include <array>
#include <span>
#include <string>
#include <string_view>

namespace platform::serial {

// The names a record is read under.
struct FloatFieldNames {
  std::span<const std::string_view> fields;  // in declaration order, at most MAX_FIELDS
  std::string_view expecting;                // "struct Srgba"
  std::string_view length;                   // "struct Srgba with 4 elements"
};

// Produces the fields in declaration order; entries past the record's field count are 0.
class FloatFieldsVisitor final : public ValueVisitor<std::array<float, 4>> {
 public:
  static constexpr usize MAX_FIELDS = 4;

  explicit FloatFieldsVisitor(const FloatFieldNames& names) noexcept : names_(names) {}
  [[nodiscard]] std::string expecting() const override { return std::string(names_.expecting); }
  Status visit_seq(SeqAccess& seq) override;
  Status visit_map(MapAccess& map) override;

 private:
  FloatFieldNames names_;
};

}  // namespace platform::serial
