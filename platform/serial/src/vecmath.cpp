/*
 * Writes an EulerRot as a unit variant with its number and name, and reads it back by finding the
 * name in a list built from ALL_EULER_ROTS. The position in that list then picks the value from
 * the same array.
 */
#include "platform/serial/vecmath.hpp"

#include <array>
#include <string_view>

namespace platform::serial {

namespace {

// The 24 variant names in index order.
const std::array<std::string_view, ::vecmath::EULER_ROT_COUNT>& euler_rot_names() {
  // Built once, at the first call, and kept for the program's life, so views of it stay valid.
  static const std::array<std::string_view, ::vecmath::EULER_ROT_COUNT> names = [] {
    std::array<std::string_view, ::vecmath::EULER_ROT_COUNT> out{};
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = ::vecmath::name(::vecmath::ALL_EULER_ROTS[i]);
    return out;
  }();
  return names;
}

}  // namespace

Status Form<::vecmath::EulerRot>::write(::vecmath::EulerRot order, Writer& writer) {
  return writer.write_unit_variant("EulerRot", static_cast<u32>(order), ::vecmath::name(order));
}

Result<::vecmath::EulerRot> Form<::vecmath::EulerRot>::read(Reader& reader) {
  struct V final : ValueVisitor<::vecmath::EulerRot> {
    [[nodiscard]] std::string expecting() const override { return "an EulerRot enum"; }
    Status visit_enum(EnumAccess& data) override {
      auto variant = read_variant(data, euler_rot_names());
      if (!variant) return fail(std::move(variant).error());
      // The variant must be accepted as one without content before the value is given out. The
      // index needs no range check, since the names and ALL_EULER_ROTS have the same length and
      // order.
      if (auto r = variant->access->unit_variant(); !r) return r;
      return done(::vecmath::ALL_EULER_ROTS[variant->index]);
    }
  } visitor;
  return read_with<::vecmath::EulerRot>(
      visitor, [&](Visitor& v) { return reader.read_enum("EulerRot", euler_rot_names(), v); });
}

}  // namespace platform::serial
