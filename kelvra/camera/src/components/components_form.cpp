// The text forms of the 3D camera's depth load op and depth usage bits.

#include "kelvra_camera/components/serial.hpp"

#include <platform/serial/reader.hpp>
#include <platform/serial/visitor.hpp>
#include <platform/serial/writer.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace kelvra_camera::components::components_form {

namespace {

using platform::serial::Error;
using platform::serial::Reader;
using platform::serial::Result;
using platform::serial::Status;

// Passed to both the writer and the reader, so the name written is the name asked for when
// reading.
constexpr std::string_view LOAD_OP_NAME = "Camera3dDepthLoadOp";
// The count is spelled out and has to be changed by hand when Camera3dDepthLoadOp::VARIANT_NAMES
// grows.
constexpr std::string_view LOAD_OP_INDEX_EXPECTING = "variant index 0 <= i < 2";

constexpr std::string_view USAGE_NAME = "Camera3dDepthTextureUsage";
constexpr std::string_view USAGE_EXPECTING = "tuple struct Camera3dDepthTextureUsage";
constexpr std::string_view USAGE_LENGTH_EXPECTING = "tuple struct Camera3dDepthTextureUsage with 1 element";

// Picks the variant by its identifier first and then reads what belongs to it: a depth for Clear,
// nothing for Load.
class LoadOpVisitor final : public platform::serial::ValueVisitor<Camera3dDepthLoadOp> {
 public:
  [[nodiscard]] std::string expecting() const override { return "enum Camera3dDepthLoadOp"; }
  Status visit_enum(platform::serial::EnumAccess& data) override {
    platform::serial::VariantIdentifierSeed variant(Camera3dDepthLoadOp::VARIANT_NAMES,
                                                    LOAD_OP_INDEX_EXPECTING);
    // Fills in variant.index as well as returning the access object, so the index is read only
    // after the error check.
    Result<platform::serial::VariantAccess*> access = data.variant_seed(variant);
    if (!access) return platform::serial::fail(std::move(access).error());
    // Index 0 is Clear with its float payload. Input naming Clear with 0.5 ends as Clear{0.5}; a
    // payload that is no float passes its error on.
    if (variant.index == 0) {
      Result<float> depth = (*access)->newtype_variant<float>();
      if (!depth) return platform::serial::fail(std::move(depth).error());
      return done(Camera3dDepthLoadOp::Clear{*depth});
    }
    // Load has no payload, yet its unit content must be taken before the value is set, so that a
    // failure there is not lost.
    if (Status unit = (*access)->unit_variant(); !unit) return unit;
    return done(Camera3dDepthLoadOp::Load{});
  }
};

// Accepts two shapes for the same value, since a reader may present the struct as a plain wrapper
// around the bits or as a sequence of elements.
class UsageVisitor final : public platform::serial::ValueVisitor<Camera3dDepthTextureUsage> {
 public:
  [[nodiscard]] std::string expecting() const override { return std::string(USAGE_EXPECTING); }
  Status visit_newtype_struct(Reader& reader) override {
    // The wrapper adds nothing of its own, so the number is read straight from the same reader. No
    // bit is checked: every u32 is taken as it is.
    Result<std::uint32_t> bits = platform::serial::Form<std::uint32_t>::read(reader);
    if (!bits) return platform::serial::fail(std::move(bits).error());
    return done(Camera3dDepthTextureUsage{*bits});
  }
  // The first element is the bits; further ones are the reader's to refuse.
  Status visit_seq(platform::serial::SeqAccess& seq) override {
    // Two layers to tell apart: a failed Result is a read error, while an empty optional inside a
    // good one means that the sequence has ended.
    Result<std::optional<std::uint32_t>> bits = seq.next_element<std::uint32_t>();
    if (!bits) return platform::serial::fail(std::move(bits).error());
    // The 0 is the number of elements found before the sequence ended.
    if (!*bits) return platform::serial::fail(Error::invalid_length(0, USAGE_LENGTH_EXPECTING));
    return done(Camera3dDepthTextureUsage{**bits});
  }
};

}  // namespace

}  // namespace kelvra_camera::components::components_form

namespace platform::serial {

namespace components = kelvra_camera::components;
namespace components_form = kelvra_camera::components::components_form;

Status Form<components::Camera3dDepthLoadOp>::write(const components::Camera3dDepthLoadOp& value,
                                                    Writer& writer) {
  // The index and variant_name() both come from the value, so they describe the same variant.
  // Clear goes out with its depth, Load with index and name alone.
  const auto index = static_cast<u32>(value.index());
  if (const auto* clear = std::get_if<components::Camera3dDepthLoadOp::Clear>(&value)) {
    return writer.write_newtype_variant(components_form::LOAD_OP_NAME, index, value.variant_name(),
                                        Serialize::of(clear->field0));
  }
  return writer.write_unit_variant(components_form::LOAD_OP_NAME, index, value.variant_name());
}

Result<components::Camera3dDepthLoadOp> Form<components::Camera3dDepthLoadOp>::read(Reader& reader) {
  components_form::LoadOpVisitor visitor;
  return read_with<components::Camera3dDepthLoadOp>(visitor, [&](Visitor& v) {
    return reader.read_enum(components_form::LOAD_OP_NAME, components::Camera3dDepthLoadOp::VARIANT_NAMES, v);
  });
}

Status Form<components::Camera3dDepthTextureUsage>::write(const components::Camera3dDepthTextureUsage& value,
                                                          Writer& writer) {
  // Written as a wrapper around the raw bits, the shape that visit_newtype_struct takes back.
  return writer.write_newtype_struct(components_form::USAGE_NAME, Serialize::of(value.field0));
}

Result<components::Camera3dDepthTextureUsage> Form<components::Camera3dDepthTextureUsage>::read(
    Reader& reader) {
  components_form::UsageVisitor visitor;
  // Whether visit_newtype_struct or visit_seq is called is up to the reader; both end in the same
  // value.
  return read_with<components::Camera3dDepthTextureUsage>(
      visitor, [&](Visitor& v) { return reader.read_newtype_struct(components_form::USAGE_NAME, v); });
}

}  // namespace platform::serial
