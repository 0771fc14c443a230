// The compass enums' text form: a unit variant identified by its exact name or its index.

#include "kelvra_math/compass.hpp"

#include "kelvra_math/reflect/compass.hpp"

#include <platform/serial/reader.hpp>
#include <platform/serial/visitor.hpp>
#include <platform/serial/writer.hpp>

#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace kelvra_math {

namespace {

using platform::serial::Error;
using platform::serial::Reader;
using platform::serial::Result;
using platform::serial::Status;

// What one compass type's reader asks for and reports.
struct CompassForm {
  std::string_view name;                    // "CompassOctant"
  // A view, not a copy: the table must outlive the form. A name's position is its variant's
  // numeric value.
  std::span<const std::string_view> names;  // in index order
  std::string_view expecting;               // "enum CompassOctant"
  std::string_view index_expecting;         // "variant index 0 <= i < 8"
};

constexpr CompassForm COMPASS_OCTANT_FORM{"CompassOctant", COMPASS_OCTANT_NAMES, "enum CompassOctant",
                                          "variant index 0 <= i < 8"};
constexpr CompassForm COMPASS_QUADRANT_FORM{"CompassQuadrant", COMPASS_QUADRANT_NAMES, "enum CompassQuadrant",
                                            "variant index 0 <= i < 4"};

// Resolves a variant to its index without knowing the enum type, so both compass types share it;
// the typed readers below cast the index back.
class CompassEnumVisitor final : public platform::serial::ValueVisitor<std::size_t> {
 public:
  explicit CompassEnumVisitor(const CompassForm& form) : form_(form) {}
  [[nodiscard]] std::string expecting() const override { return std::string(form_.expecting); }
  Status visit_enum(platform::serial::EnumAccess& data) override {
    // The seed matches the identifier against the names and keeps the position found in its index,
    // which is read after the variant has been accepted.
    platform::serial::VariantIdentifierSeed seed(form_.names, form_.index_expecting);
    Result<platform::serial::VariantAccess*> access = data.variant_seed(seed);
    if (!access) return platform::serial::fail(std::move(access).error());
    // The variant's content must still be consumed as a unit, so an error there is passed on and
    // no index is returned.
    if (Status unit = (*access)->unit_variant(); !unit) return unit;
    return done(seed.index);
  }

 private:
  // Held by reference, so the form must outlive the visitor; the two forms above are
  // namespace-scope constants.
  const CompassForm& form_;
};

Result<std::size_t> compass_read(Reader& reader, const CompassForm& form) {
  CompassEnumVisitor visitor(form);
  // The lambda lends the visitor to the reader, and read_with hands back the index the visitor
  // stored or the error.
  return platform::serial::read_with<std::size_t>(
      visitor, [&](platform::serial::Visitor& v) { return reader.read_enum(form.name, form.names, v); });
}

// The index must be below the number of names, because the span is indexed without a check; both
// callers mask it first.
Status compass_write(std::size_t index, const CompassForm& form, platform::serial::Writer& writer) {
  return writer.write_unit_variant(form.name, static_cast<platform::serial::u32>(index), form.names[index]);
}

}  // namespace

}  // namespace kelvra_math

namespace platform::serial {

Status Form<kelvra_math::CompassOctant>::write(const kelvra_math::CompassOctant& value, Writer& writer) {
  // The mask keeps the index inside the eight names: a stray value of 9 is written as index 1.
  return kelvra_math::compass_write(static_cast<std::size_t>(value) & 7u, kelvra_math::COMPASS_OCTANT_FORM,
                                    writer);
}
Result<kelvra_math::CompassOctant> Form<kelvra_math::CompassOctant>::read(Reader& reader) {
  Result<std::size_t> index = kelvra_math::compass_read(reader, kelvra_math::COMPASS_OCTANT_FORM);
  if (!index) return fail(std::move(index).error());
  // The plain cast relies on the enumerators being numbered in the order of the names table.
  return static_cast<kelvra_math::CompassOctant>(*index);
}
Status Form<kelvra_math::CompassQuadrant>::write(const kelvra_math::CompassQuadrant& value, Writer& writer) {
  // Four names, so two bits are kept: a stray 5 is written as index 1.
  return kelvra_math::compass_write(static_cast<std::size_t>(value) & 3u, kelvra_math::COMPASS_QUADRANT_FORM,
                                    writer);
}
Result<kelvra_math::CompassQuadrant> Form<kelvra_math::CompassQuadrant>::read(Reader& reader) {
  Result<std::size_t> index = kelvra_math::compass_read(reader, kelvra_math::COMPASS_QUADRANT_FORM);
  if (!index) return fail(std::move(index).error());
  return static_cast<kelvra_math::CompassQuadrant>(*index);
}

}  // namespace platform::serial
