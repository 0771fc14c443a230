/*
 * Turns one glTF vertex attribute into a mesh attribute with a tightly packed value list, or into
 * an error that says why it cannot. The semantic selects a target attribute and a conversion rule,
 * the accessor's type selects an element shape, and rule and shape together give a plan: the
 * output kind and the operation that fills it. The plan's format is compared with the target's
 * before any element is converted, so the later steps rely on the earlier ones having narrowed the
 * shapes. The helpers keep no state between calls; the caller's byte budget is passed through and
 * charged along the way.
 */
#include "kelvra_gltf/vertex_attributes.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstddef>
#include <cstring>
#include <optional>
#include <system_error>
#include <vector>

namespace kelvra_gltf::vertex_attributes {

namespace {

namespace gltf = platform::gltf;
using kelvra_mesh::Mesh;
using kelvra_mesh::MeshVertexAttribute;
using kelvra_mesh::VertexAttributeValues;
using platform::base::Unexpected;
using ValueKind = VertexAttributeValues::Kind;

// How the stored values of a semantic become the attribute's: the conversions a rule names are
// tried first, everything else is kept as stored.
enum class Rule : std::uint8_t { AsStored, Colour, TexCoord, JointIndex, JointWeight };

struct Target {
  MeshVertexAttribute attribute;
  Rule rule = Rule::AsStored;
  // A request only: the plan honours it for float triples and quadruples and ignores it for other
  // shapes.
  bool flip = false;
};

// The set number after `prefix` ("COLOR_" in "COLOR_12"), when the rest is decimal digits that fit
// 32 bits.
std::optional<std::uint32_t> set_number(std::string_view semantic, std::string_view prefix) {
  // A bare prefix such as "COLOR_" has no number and is refused here, before the parse.
  if (!semantic.starts_with(prefix) || semantic.size() == prefix.size()) return std::nullopt;
  const std::string_view digits = semantic.substr(prefix.size());
  std::uint32_t n = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  // Both checks are needed: from_chars reports overflow through the error, but stops quietly at
  // the first non-digit, so "COLOR_1x" parses as 1 with `end` short of the text. Leading zeros
  // pass, so "TEXCOORD_01" gives 1.
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return n;
}

// The attribute of `semantic`, or none; `text` gets the semantic's text form either way.
std::optional<Target> target_of(std::string_view semantic, const loader::CustomVertexAttributes& custom,
                                bool convert_coordinates, std::string& text) {
  // Set before any return, because the caller puts this text into its error messages even when no
  // target is found.
  text.assign(semantic);
  if (semantic == "POSITION") return Target{Mesh::ATTRIBUTE_POSITION, Rule::AsStored, convert_coordinates};
  if (semantic == "NORMAL") return Target{Mesh::ATTRIBUTE_NORMAL, Rule::AsStored, convert_coordinates};
  if (semantic == "TANGENT") return Target{Mesh::ATTRIBUTE_TANGENT, Rule::AsStored, convert_coordinates};
  // Application-defined semantics are looked up without their underscore, "_FOO" as "FOO", so the
  // keys of `custom` must not carry it. The values are neither flipped nor converted by a rule,
  // and the text keeps the underscore.
  if (semantic.starts_with('_')) {
    const auto found = custom.find(std::string(semantic.substr(1)));
    if (found == custom.end()) return std::nullopt;
    return Target{found->second, Rule::AsStored, false};
  }
  struct Set {
    std::string_view prefix;
    // Must not exceed the size of `attributes`, since a set number below it is used as the index
    // there.
    std::uint32_t sets;  // how many sets the engine has
    MeshVertexAttribute attributes[2];
    Rule rule;
  };
  // Rows with one set repeat their attribute just to fill the array; the second entry is not
  // reached, as set 1 is refused first.
  static constexpr Set SETS[] = {
      {"COLOR_", 1, {Mesh::ATTRIBUTE_COLOR, Mesh::ATTRIBUTE_COLOR}, Rule::Colour},
      {"TEXCOORD_", 2, {Mesh::ATTRIBUTE_UV_0, Mesh::ATTRIBUTE_UV_1}, Rule::TexCoord},
      {"JOINTS_", 1, {Mesh::ATTRIBUTE_JOINT_INDEX, Mesh::ATTRIBUTE_JOINT_INDEX}, Rule::JointIndex},
      {"WEIGHTS_", 1, {Mesh::ATTRIBUTE_JOINT_WEIGHT, Mesh::ATTRIBUTE_JOINT_WEIGHT}, Rule::JointWeight},
  };
  for (const Set& set : SETS) {
    const std::optional<std::uint32_t> n = set_number(semantic, set.prefix);
    if (!n) continue;
    // Rebuilt from the parsed number, so "TEXCOORD_01" is reported as "TEXCOORD_1". This comes
    // before the range check so that a set the engine lacks, such as "TEXCOORD_2", gets the same
    // form.
    text = fmt::format("{}{}", set.prefix, *n);
    if (*n >= set.sets) return std::nullopt;
    return Target{set.attributes[*n], set.rule, false};
  }
  return std::nullopt;
}

// The element shape an accessor's storage is read as, or none for a combination vertex attributes
// cannot hold.
std::optional<gltf::ElementShape> readable_shape(const gltf::Accessor& accessor) {
  // Component count of one element. It stays between 1 and 4 past this switch, which the table
  // lookups by `n - 1` in stored_kind depend on; matrix types leave through the default.
  std::uint32_t n = 0;
  switch (accessor.type) {
    case gltf::AccessorType::Scalar: n = 1; break;
    case gltf::AccessorType::Vec2: n = 2; break;
    case gltf::AccessorType::Vec3: n = 3; break;
    case gltf::AccessorType::Vec4: n = 4; break;
    default: return std::nullopt;
  }
  bool fits = false;
  switch (accessor.component_type) {
    case gltf::ComponentType::Float:
    case gltf::ComponentType::UnsignedInt: fits = !accessor.normalized; break;
    case gltf::ComponentType::UnsignedShort:
    // Triples are let through although no stored kind exists for them, because the colour rule can
    // widen normalized ones to four floats. Under other rules plan_of refuses them.
    case gltf::ComponentType::UnsignedByte: fits = n >= 2; break;
    case gltf::ComponentType::Short:
    // Signed triples and scalars stop here, which lets stored_kind treat a signed count other than
    // 2 as 4.
    case gltf::ComponentType::Byte: fits = n == 2 || n == 4; break;
  }
  if (!fits) return std::nullopt;
  return gltf::ElementShape{accessor.component_type, n};
}

// How the elements are turned into the list.
enum class Op : std::uint8_t {
  Copy,          // as stored
  CopyFlipped,   // float triples or quadruples, x and z negated
  RgbToRgba,     // float triples, alpha 1 appended
  Unorm,         // 8- or 16-bit unsigned scaled to floats, alpha 1 appended to a triple
  WidenToU16,    // unsigned 8-bit quadruples zero-extended
};

// `kind` and `op` must describe the same element: the output buffer is sized from `kind`, while
// `op` decides how many bytes are written per element. `out_components` is read for Op::Unorm
// alone, where 4 against a stored 3 asks for the alpha.
struct Plan {
  ValueKind kind = ValueKind::Float32;
  Op op = Op::Copy;
  std::uint32_t out_components = 0;
};

// Relies on readable_shape having filtered the combination: `n` is 1 to 4, and `normalized` is not
// looked at for floats and 32-bit integers because it is false there. Unsigned 8- and 16-bit
// triples can still arrive and give none.
std::optional<ValueKind> stored_kind(gltf::ComponentType component, std::uint32_t n, bool normalized) {
  using C = gltf::ComponentType;
  switch (component) {
    case C::Float: {
      static constexpr ValueKind KINDS[] = {ValueKind::Float32, ValueKind::Float32x2, ValueKind::Float32x3,
                                            ValueKind::Float32x4};
      return KINDS[n - 1];
    }
    case C::UnsignedInt: {
      static constexpr ValueKind KINDS[] = {ValueKind::Uint32, ValueKind::Uint32x2, ValueKind::Uint32x3,
                                            ValueKind::Uint32x4};
      return KINDS[n - 1];
    }
    case C::Short:
      if (n == 2) return normalized ? ValueKind::Snorm16x2 : ValueKind::Sint16x2;
      return normalized ? ValueKind::Snorm16x4 : ValueKind::Sint16x4;
    case C::UnsignedShort:
      if (n == 2) return normalized ? ValueKind::Unorm16x2 : ValueKind::Uint16x2;
      if (n == 4) return normalized ? ValueKind::Unorm16x4 : ValueKind::Uint16x4;
      return std::nullopt;
    case C::Byte:
      if (n == 2) return normalized ? ValueKind::Snorm8x2 : ValueKind::Sint8x2;
      return normalized ? ValueKind::Snorm8x4 : ValueKind::Sint8x4;
    case C::UnsignedByte:
      if (n == 2) return normalized ? ValueKind::Unorm8x2 : ValueKind::Uint8x2;
      if (n == 4) return normalized ? ValueKind::Unorm8x4 : ValueKind::Uint8x4;
      return std::nullopt;
  }
  return std::nullopt;
}

// The list a rule makes of elements of `shape`, or none when the storage has no conversion.
std::optional<Plan> plan_of(Rule rule, bool flip, gltf::ElementShape shape, bool normalized) {
  using C = gltf::ComponentType;
  const std::uint32_t n = shape.components;
  const bool unorm = normalized && (shape.component == C::UnsignedByte || shape.component == C::UnsignedShort);
  const bool small_unsigned = shape.component == C::UnsignedByte || shape.component == C::UnsignedShort;
  // A case that finds no conversion breaks out to the as-stored path below rather than failing.
  // Unnormalized byte quadruples under the colour rule, for example, become Uint8x4, and the
  // format comparison in convert_attribute then decides whether the target takes them.
  switch (rule) {
    case Rule::Colour:
      if (shape.component == C::Float && n == 3) return Plan{ValueKind::Float32x4, Op::RgbToRgba, 4};
      if (unorm && (n == 3 || n == 4)) return Plan{ValueKind::Float32x4, Op::Unorm, 4};
      if (small_unsigned && n == 3) return std::nullopt;
      break;
    case Rule::JointIndex:
      // Joint indices already stored as unnormalized 16-bit quadruples need no work: they fall
      // through and are kept as Uint16x4.
      if (shape.component == C::UnsignedByte && n == 4 && !normalized)
        return Plan{ValueKind::Uint16x4, Op::WidenToU16, 4};
      break;
    case Rule::JointWeight:
      if (unorm && n == 4) return Plan{ValueKind::Float32x4, Op::Unorm, 4};
      break;
    case Rule::TexCoord:
      if (unorm && n == 2) return Plan{ValueKind::Float32x2, Op::Unorm, 2};
      break;
    case Rule::AsStored: break;
  }
  const std::optional<ValueKind> kind = stored_kind(shape.component, n, normalized);
  if (!kind) return std::nullopt;
  // The float test matters because CopyFlipped negates by toggling the sign bit of 32-bit words,
  // and the count test because it touches the third component.
  const bool flipped = flip && shape.component == C::Float && (n == 3 || n == 4);
  return Plan{*kind, flipped ? Op::CopyFlipped : Op::Copy, n};
}

// Loops over the elements, `convert` writing element i's output from its bytes.
template <class F>
void each_element(const gltf::AccessorElements& elements, std::byte* out, std::size_t out_size, F&& convert) {
  // Input advances by the accessor's stride, which may include gaps between elements; output
  // advances by `out_size`, so the result is packed.
  const std::uint8_t* in = elements.data();
  const std::size_t stride = elements.stride();
  const auto count = static_cast<std::size_t>(elements.count());
  for (std::size_t i = 0; i < count; ++i, in += stride, out += out_size) convert(in, out);
}

// Scales N unsigned components to floats. `out_components` must be N or N + 1; the extra one is
// filled with 1. With bytes, {51, 255, 0} becomes about {0.2, 1, 0}, and {0.2, 1, 0, 1} when four
// are asked for.
template <class In, std::uint32_t N>
void unorm_to_float(const gltf::AccessorElements& elements, std::byte* out, std::uint32_t out_components,
                    float scale) {
  const std::size_t out_size = out_components * sizeof(float);
  if (out_components == N) {
    each_element(elements, out, out_size, [scale](const std::uint8_t* in, std::byte* o) {
      In v[N];
      // Copied out rather than read through a cast pointer, as the source bytes need not be
      // aligned for `In`.
      std::memcpy(v, in, sizeof v);
      float f[N];
      for (std::uint32_t c = 0; c < N; ++c) f[c] = static_cast<float>(v[c]) * scale;
      std::memcpy(o, f, sizeof f);
    });
  } else {
    each_element(elements, out, out_size, [scale](const std::uint8_t* in, std::byte* o) {
      In v[N];
      std::memcpy(v, in, sizeof v);
      float f[N + 1];
      for (std::uint32_t c = 0; c < N; ++c) f[c] = static_cast<float>(v[c]) * scale;
      f[N] = 1.0F;
      std::memcpy(o, f, sizeof f);
    });
  }
}

// The nearest 32-bit floats to 1/255 and 1/65535: values are multiplied by them, not divided.
constexpr float UNORM8_SCALE = 0.003921569F;
constexpr float UNORM16_SCALE = 1.5259022e-05F;

// `out` must have room for the element count times `out_size`, and the plan must have been made
// from these elements' shape, since the operations assume component type and count without
// checking them again.
void convert_elements(const gltf::AccessorElements& elements, const Plan& plan, std::byte* out,
                      std::size_t out_size) {
  const gltf::ElementShape shape = elements.shape();
  const std::size_t in_size = shape.size();
  switch (plan.op) {
    case Op::Copy:
      if (elements.stride() == in_size) {
        // With no elements the output vector is empty and its pointer may be null, which memcpy
        // does not permit even for zero bytes.
        if (elements.count() != 0) std::memcpy(out, elements.data(), static_cast<std::size_t>(elements.count()) * in_size);
      } else {
        each_element(elements, out, out_size,
                     [in_size](const std::uint8_t* in, std::byte* o) { std::memcpy(o, in, in_size); });
      }
      return;
    case Op::CopyFlipped:
      each_element(elements, out, out_size, [in_size](const std::uint8_t* in, std::byte* o) {
        // Room for a quadruple; a triple fills and writes back 12 bytes, leaving the fourth word
        // untouched. For a tangent, y and w therefore pass through unchanged.
        std::uint32_t v[4];
        std::memcpy(v, in, in_size);
        // Toggling the top bit negates an IEEE float exactly, zeros included, without any
        // arithmetic on the value.
        v[0] ^= 0x8000'0000U;
        v[2] ^= 0x8000'0000U;
        std::memcpy(o, v, in_size);
      });
      return;
    case Op::RgbToRgba:
      each_element(elements, out, out_size, [](const std::uint8_t* in, std::byte* o) {
        // The copy overwrites the first three values, so the 1 in the last place remains as alpha.
        float v[4] = {0, 0, 0, 1.0F};
        std::memcpy(v, in, 3 * sizeof(float));
        std::memcpy(o, v, sizeof v);
      });
      return;
    case Op::WidenToU16:
      each_element(elements, out, out_size, [](const std::uint8_t* in, std::byte* o) {
        const std::uint16_t v[4] = {in[0], in[1], in[2], in[3]};
        std::memcpy(o, v, sizeof v);
      });
      return;
    case Op::Unorm: {
      const bool bytes = shape.component == gltf::ComponentType::UnsignedByte;
      switch (shape.components) {
        case 2:
          if (bytes) unorm_to_float<std::uint8_t, 2>(elements, out, plan.out_components, UNORM8_SCALE);
          else unorm_to_float<std::uint16_t, 2>(elements, out, plan.out_components, UNORM16_SCALE);
          return;
        case 3:
          if (bytes) unorm_to_float<std::uint8_t, 3>(elements, out, plan.out_components, UNORM8_SCALE);
          else unorm_to_float<std::uint16_t, 3>(elements, out, plan.out_components, UNORM16_SCALE);
          return;
        default:
          if (bytes) unorm_to_float<std::uint8_t, 4>(elements, out, plan.out_components, UNORM8_SCALE);
          else unorm_to_float<std::uint16_t, 4>(elements, out, plan.out_components, UNORM16_SCALE);
          return;
      }
    }
  }
}

}  // namespace

// Needs one overload per alternative of `value_`; adding an alternative without one fails to
// compile.
std::string ConvertAttributeError::to_string() const {
  struct Visitor {
    std::string operator()(const FormatMismatch& e) const {
      return fmt::format("Vertex attribute {} has format {} but expected {} for target attribute {}", e.semantic,
                         kelvra_mesh::vertex_format_name(e.given), kelvra_mesh::vertex_format_name(e.expected),
                         e.target_name);
    }
    std::string operator()(const AccessorFailure& e) const {
      return fmt::format("{} in accessor {}",
                         e.failed == AccessFailed::Malformed ? "Malformed vertex attribute data"
                                                             : "Unsupported vertex attribute format",
                         e.accessor);
    }
    std::string operator()(const UnmappedSemantic& e) const {
      return fmt::format("Unknown vertex attribute {}", e.semantic);
    }
  };
  return std::visit(Visitor{}, value_);
}

// Checks run in a fixed order that decides which error wins: unknown semantic, accessor index,
// shape, reading the data, plan, format, then budget. A semantic without a target is thus reported
// even if its accessor index is also bad.
platform::base::Expected<ConvertedAttribute, ConvertAttributeError> convert_attribute(
    std::string_view semantic, gltf::Index accessor, const gltf::Document& document, gltf::BufferBlocks buffers,
    const loader::CustomVertexAttributes& custom, bool convert_coordinates, gltf::ByteBudget& budget) {
  std::string text;
  const std::optional<Target> target = target_of(semantic, custom, convert_coordinates, text);
  if (!target) return Unexpected(ConvertAttributeError(ConvertAttributeError::UnmappedSemantic{std::move(text)}));
  const auto failure = [accessor](AccessFailed failed) {
    return Unexpected(ConvertAttributeError(ConvertAttributeError::AccessorFailure{failed, accessor}));
  };

  // Has to precede the indexing on the next line, as the index is used there unchecked.
  if (accessor >= document.accessors.size()) return failure(AccessFailed::Malformed);
  const gltf::Accessor& record = document.accessors[accessor];
  const std::optional<gltf::ElementShape> shape = readable_shape(record);
  if (!shape) return failure(AccessFailed::Unsupported);
  std::optional<gltf::AccessorElements> elements = gltf::read_accessor(document, accessor, *shape, buffers, budget);
  if (!elements) return failure(AccessFailed::Malformed);
  const std::optional<Plan> plan = plan_of(target->rule, target->flip, *shape, record.normalized);
  if (!plan) return failure(AccessFailed::Unsupported);

  // The format is known before anything is converted, so a list the attribute would refuse is
  // never made.
  VertexAttributeValues values = VertexAttributeValues::from_bytes(plan->kind, {});
  // The empty list built above serves to ask the planned kind for its format and, below, its
  // element size. Float triples under "TEXCOORD_0", for instance, are planned as Float32x3 and
  // rejected here if the attribute expects another format.
  if (values.format() != target->attribute.format) {
    return Unexpected(ConvertAttributeError(ConvertAttributeError::FormatMismatch{
        std::move(text), values.format(), std::string(target->attribute.name), target->attribute.format}));
  }
  const std::size_t out_size = values.element_size();
  // The output size is charged before the vector is allocated, so an element count too large for
  // the budget ends in an error instead of the allocation. The refusal is reported as Malformed,
  // like a failed read.
  if (!budget.charge(elements->count(), out_size)) return failure(AccessFailed::Malformed);
  std::vector<std::byte> bytes(static_cast<std::size_t>(elements->count()) * out_size);
  convert_elements(*elements, *plan, bytes.data(), out_size);
  return ConvertedAttribute{target->attribute, VertexAttributeValues::from_bytes(plan->kind, std::move(bytes))};
}

}  // namespace kelvra_gltf::vertex_attributes
