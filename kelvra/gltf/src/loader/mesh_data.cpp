/*
 * Reads accessor data into the engine's index lists, morph target images and inverse bind poses,
 * and morph target names from extras text. Each copy made here is charged to the ByteBudget before
 * it is allocated. primitive_morph_targets builds one iterator per target, and morph_target_image
 * drains those iterators through MorphIterSource. Data that is absent or unreadable mostly gives
 * an empty or default result; functions without an error in their return type leave a refused
 * charge recorded in the budget, where the caller has to look for it.
 */
#include "kelvra_gltf/loader/mesh_data.hpp"

#include "kelvra_gltf/convert_coordinates.hpp"
#include "kelvra_gltf/label.hpp"
#include "kelvra_gltf/loader/import_cost.hpp"

#include <kelvra_asset/loader.hpp>
#include <kelvra_mesh/mesh.hpp>
#include <kelvra_mesh/skinning.hpp>
#include <platform/json/reader.hpp>

#include <fmt/format.h>

#include <array>
#include <cstring>
#include <limits>
#include <utility>

namespace kelvra_gltf::loader {

namespace {

namespace gltf = platform::gltf;
using platform::base::Unexpected;

GltfError invalid_file(std::string message) {
  // The quoted form must be made first, because the next line moves the message away.
  std::string debug = fmt::format("{:?}", message);
  return GltfError::Gltf{ComponentError(std::move(message), std::move(debug))};
}

// Copies indices into a vector of T, which must be at least as wide as the stored component. The
// component must be one of the three unsigned types, since the default branch reads four bytes per
// element; read_indices checks this beforehand.
template <class T>
std::vector<T> widened_indices(const gltf::AccessorElements& elements) {
  std::vector<T> out(static_cast<std::size_t>(elements.count()));
  const std::uint8_t* in = elements.data();
  // Elements may lie apart in an interleaved buffer, so the pointer advances by the stride and not
  // by the component's size.
  const std::size_t stride = elements.stride();
  switch (elements.shape().component) {
    case gltf::ComponentType::UnsignedByte:
      for (T& index : out) index = *in, in += stride;
      break;
    case gltf::ComponentType::UnsignedShort:
      for (T& index : out) {
        std::uint16_t v = 0;
        // The bytes may not be aligned for a 16-bit read, so they are copied instead of read
        // through a cast pointer.
        std::memcpy(&v, in, sizeof v);
        index = static_cast<T>(v);
        in += stride;
      }
      break;
    default:
      for (T& index : out) {
        std::uint32_t v = 0;
        std::memcpy(&v, in, sizeof v);
        index = static_cast<T>(v);
        in += stride;
      }
      break;
  }
  return out;
}

// Past the end, or without data, this gives zero and leaves yielded as it was. The caller can thus
// share one flag among several sequences and learn whether any still had an element.
vecmath::Vec3 vector_at(const std::optional<gltf::AccessorElements>& elements, std::uint64_t i, bool& yielded) {
  if (!elements || i >= elements->count()) return {0.0F, 0.0F, 0.0F};
  yielded = true;
  const std::array<float, 3> v = elements->get<float, 3>(i);
  return {v[0], v[1], v[2]};
}

// The targets of a primitive as the morph-target image reads them.
class MorphIterSource final : public kelvra_mesh::MorphTargetSource {
 public:
  explicit MorphIterSource(std::span<PrimitiveMorphAttributesIter> targets) : targets_(targets) {}

  [[nodiscard]] std::size_t target_count() const override { return targets_.size(); }
  // The source starts before the first target, so one call is needed before the first read.
  void next_target() override { current_ = current_ == NONE ? 0 : current_ + 1; }
  std::size_t read(std::span<kelvra_mesh::MorphAttributes> out) override {
    // Covers both ends: NONE before the first target, and an index past the last one. Either way
    // nothing is read.
    if (current_ >= targets_.size()) return 0;
    std::size_t n = 0;
    for (; n < out.size(); ++n) {
      std::optional<kelvra_mesh::MorphAttributes> record = targets_[current_].next();
      // A count below out.size() tells the reader that this target has run out.
      if (!record) break;
      out[n] = *record;
    }
    return n;
  }

 private:
  static constexpr std::size_t NONE = std::numeric_limits<std::size_t>::max();
  std::span<PrimitiveMorphAttributesIter> targets_;
  std::size_t current_ = NONE;
};

// The strings of the array the reader stands before, or none when it holds anything else.
bool read_string_array(platform::json::Reader& reader, std::vector<std::string>& out) {
  // On failure the strings read so far stay in out, so callers must discard it;
  // MorphTargetNames::read does so by returning none.
  const auto kind = reader.peek();
  if (!kind || *kind != platform::json::Kind::Array || !reader.begin_array()) return false;
  while (true) {
    const auto more = reader.next_element();
    if (!more) return false;
    if (!*more) return true;
    const auto element = reader.peek();
    if (!element || *element != platform::json::Kind::String) return false;
    const auto text = reader.read_string();
    if (!text) return false;
    out.emplace_back(*text);
  }
}

}  // namespace

// None means the primitive has no index list, its accessor is out of range or its data cannot be
// read. An error is kept for an accessor of the wrong type and for a refused budget.
platform::base::Expected<std::optional<kelvra_mesh::Indices>, GltfError> read_indices(
    const gltf::Document& document, const gltf::Primitive& primitive, gltf::BufferBlocks buffers,
    gltf::ByteBudget& budget) {
  if (!primitive.indices) return std::optional<kelvra_mesh::Indices>();
  const gltf::Index accessor = *primitive.indices;
  if (accessor >= document.accessors.size()) return std::optional<kelvra_mesh::Indices>();
  const gltf::Accessor& record = document.accessors[accessor];
  const gltf::ComponentType component = record.component_type;
  const bool index_type = component == gltf::ComponentType::UnsignedByte ||
                          component == gltf::ComponentType::UnsignedShort ||
                          component == gltf::ComponentType::UnsignedInt;
  if (!index_type || record.type != gltf::AccessorType::Scalar) {
    return Unexpected(invalid_file(fmt::format(
        "index accessor {} must hold unsigned 8-, 16- or 32-bit scalars (component type {})", accessor,
        static_cast<std::uint32_t>(component))));
  }
  const auto over_budget = [&] {
    return Unexpected(refusal_error(budget, fmt::format("the index list of accessor {}", accessor)));
  };
  std::optional<gltf::AccessorElements> elements =
      gltf::read_accessor(document, accessor, gltf::ElementShape{component, 1}, buffers, budget);
  if (!elements) {
    // An empty result from read_accessor has two causes, and only the budget's refusal tells them
    // apart: a refusal fails the import, unreadable data gives no indices.
    if (budget.refusal()) return over_budget();
    return std::optional<kelvra_mesh::Indices>();
  }
  if (component == gltf::ComponentType::UnsignedInt) {
    if (!budget.charge(elements->count(), sizeof(std::uint32_t))) return over_budget();
    return std::optional(kelvra_mesh::Indices::U32(widened_indices<std::uint32_t>(*elements)));
  }
  // Both 8-bit and 16-bit indices end up as 16-bit, so 1000 byte-sized indices are charged as 2000
  // bytes.
  if (!budget.charge(elements->count(), sizeof(std::uint16_t))) return over_budget();
  return std::optional(kelvra_mesh::Indices::U16(widened_indices<std::uint16_t>(*elements)));
}

PrimitiveMorphAttributesIter::PrimitiveMorphAttributesIter(std::optional<gltf::AccessorElements> positions,
                                                           std::optional<gltf::AccessorElements> normals,
                                                           std::optional<gltf::AccessorElements> tangents,
                                                           bool convert_coordinates) noexcept
    : positions_(std::move(positions)),
      normals_(std::move(normals)),
      tangents_(std::move(tangents)),
      convert_coordinates_(convert_coordinates) {}

PrimitiveMorphAttributesIter PrimitiveMorphAttributesIter::make(const gltf::Document& document,
                                                                std::span<const gltf::Attribute> target,
                                                                gltf::BufferBlocks buffers, bool convert_coordinates,
                                                                gltf::ByteBudget& budget) {
  const auto sequence = [&](std::string_view semantic) -> std::optional<gltf::AccessorElements> {
    for (const gltf::Attribute& attribute : target) {
      // The first attribute with the semantic decides. If its accessor cannot be read the sequence
      // is none, just as when the attribute is missing, and next() then supplies zeros for it.
      if (attribute.semantic != semantic) continue;
      return gltf::read_accessor(document, attribute.accessor, gltf::ElementShape{gltf::ComponentType::Float, 3},
                                 buffers, budget);
    }
    return std::nullopt;
  };
  return PrimitiveMorphAttributesIter(sequence("POSITION"), sequence("NORMAL"), sequence("TANGENT"),
                                      convert_coordinates);
}

// Runs until the longest of the three sequences ends and fills the shorter ones with zeros. With 3
// positions, 2 normals and no tangents, the third record has a position and zero normal and
// tangent, and the fourth call gives none.
std::optional<kelvra_mesh::MorphAttributes> PrimitiveMorphAttributesIter::next() noexcept {
  bool yielded = false;
  kelvra_mesh::MorphAttributes record;
  record.position = vector_at(positions_, at_, yielded);
  record.normal = vector_at(normals_, at_, yielded);
  record.tangent = vector_at(tangents_, at_, yielded);
  // Returning before the position advances keeps the end stable: further calls give none again.
  if (!yielded) return std::nullopt;
  ++at_;
  if (convert_coordinates_) {
    record.position = ConvertCoordinates::convert(record.position);
    record.normal = ConvertCoordinates::convert(record.normal);
    record.tangent = ConvertCoordinates::convert(record.tangent);
  }
  return record;
}

// Keeps the targets in file order, with an entry even for one whose data is unreadable. A refused
// charge shows only in the budget.
std::vector<PrimitiveMorphAttributesIter> primitive_morph_targets(const gltf::Document& document,
                                                                  const gltf::Primitive& primitive,
                                                                  gltf::BufferBlocks buffers, bool convert_coordinates,
                                                                  gltf::ByteBudget& budget) {
  std::vector<PrimitiveMorphAttributesIter> targets;
  targets.reserve(primitive.targets.size());
  for (const std::vector<gltf::Attribute>& target : primitive.targets) {
    targets.push_back(PrimitiveMorphAttributesIter::make(document, target, buffers, convert_coordinates, budget));
  }
  return targets;
}

// Drains the iterators in targets, so they cannot supply a second image afterwards.
platform::base::Expected<kelvra_mesh::MorphTargetImage, GltfError> morph_target_image(
    std::span<PrimitiveMorphAttributesIter> targets, std::uint64_t vertex_count, std::string_view label,
    gltf::ByteBudget& budget) {
  // The image's size is known from its layout; one that cannot be laid out fails in `make` before
  // it allocates.
  constexpr std::uint64_t MOST_VERTICES = kelvra_mesh::MAX_MORPH_COMPONENTS / kelvra_mesh::MorphAttributes::COMPONENT_COUNT;
  // These limits keep the product below within MAX_MORPH_COMPONENTS before it is cast to 32 bits.
  // Input beyond them is not charged here but goes on to make, which reports the error.
  if (targets.size() <= kelvra_mesh::MAX_MORPH_WEIGHTS && vertex_count <= MOST_VERTICES) {
    const auto components = static_cast<std::uint32_t>(vertex_count * kelvra_mesh::MorphAttributes::COMPONENT_COUNT);
    if (const auto layout = kelvra_mesh::lowest_2d(components, kelvra_mesh::MAX_MORPH_TEXTURE_SIDE)) {
      // Each target fills one layer with a float per texel: a 10 by 4 layout takes 160 bytes, so
      // three targets are charged 480.
      const std::uint64_t layer = std::uint64_t{layout->width} * layout->height * sizeof(float);
      if (!budget.charge(targets.size(), layer)) {
        return Unexpected(GltfError(GltfError::OverBudget{fmt::format("the morph target image of {}", label),
                                                          targets.size() * layer, budget.remaining()}));
      }
    }
  }
  MorphIterSource source(targets);
  auto image = kelvra_mesh::MorphTargetImage::make(source, vertex_count, kelvra_asset::RenderAssetUsages());
  if (!image) return Unexpected(GltfError(GltfError::MorphTarget{image.error()}));
  return std::move(*image);
}

// Accepts two shapes: an object with a targetNames member, or an array whose single item is the
// list of names. {"targetNames": ["a", "b"]} and [["a", "b"]] both give a and b. Any other shape,
// or a name that is not a string, gives none and no partial list.
std::optional<MorphTargetNames> MorphTargetNames::read(std::string_view extras) {
  platform::json::Reader reader(extras, platform::json::ReaderOptions{.max_depth = 128});
  const auto kind = reader.peek();
  if (!kind) return std::nullopt;
  MorphTargetNames names;
  if (*kind == platform::json::Kind::Object) {
    if (!reader.begin_object()) return std::nullopt;
    bool found = false;
    while (true) {
      const auto member = reader.next_member();
      if (!member) return std::nullopt;
      if (!*member) break;
      if (**member == "targetNames") {
        // A second targetNames member rejects the text, so names from two lists are never joined.
        if (found || !read_string_array(reader, names.target_names)) return std::nullopt;
        found = true;
      } else if (!reader.skip_value()) {
        return std::nullopt;
      }
    }
    if (!found) return std::nullopt;
  } else if (*kind == platform::json::Kind::Array) {
    if (!reader.begin_array()) return std::nullopt;
    const auto first = reader.next_element();
    if (!first || !*first || !read_string_array(reader, names.target_names)) return std::nullopt;
    const auto second = reader.next_element();
    // The outer array must end after the list of names; a further item rejects the text.
    if (!second || *second) return std::nullopt;
  } else {
    return std::nullopt;
  }
  // Anything left over after the value also makes the result none.
  if (!reader.finish()) return std::nullopt;
  return names;
}

// Handle i belongs to skin i, as each skin gets one even without usable matrices. Only a refused
// charge stops the loop early and leaves the list shorter than the skins, so check the budget
// before indexing it.
std::vector<kelvra_asset::Handle<kelvra_mesh::SkinnedMeshInverseBindposes>> add_inverse_bindposes(
    const gltf::Document& document, gltf::BufferBlocks buffers, bool convert_coordinates,
    kelvra_asset::LoadContext& context, gltf::ByteBudget& budget) {
  std::vector<kelvra_asset::Handle<kelvra_mesh::SkinnedMeshInverseBindposes>> handles;
  handles.reserve(document.skins.size());
  for (std::size_t s = 0; s < document.skins.size(); ++s) {
    const gltf::Skin& skin = document.skins[s];
    std::optional<gltf::AccessorElements> elements;
    if (skin.inverse_bind_matrices) {
      elements = gltf::read_accessor(document, *skin.inverse_bind_matrices,
                                     gltf::ElementShape{gltf::ComponentType::Float, 16}, buffers, budget);
      // Dropping the elements on a refused charge is not mistaken for missing data, because the
      // refusal is tested next.
      if (elements && !budget.charge(elements->count(), sizeof(vecmath::Mat4))) elements.reset();
    }
    // This must come before the identity fallback below, which would otherwise treat a refused
    // skin as one without matrices.
    if (budget.refusal()) break;  // the import fails with it once the step returns
    std::vector<vecmath::Mat4> matrices;
    if (elements) {
      matrices.reserve(static_cast<std::size_t>(elements->count()));
      for (std::uint64_t i = 0; i < elements->count(); ++i) {
        const std::array<float, 16> m = elements->get<float, 16>(i);
        // The 16 floats are stored column by column, so m[12] to m[14] hold the translation.
        const vecmath::Mat4 matrix = vecmath::Mat4::from_cols({m[0], m[1], m[2], m[3]}, {m[4], m[5], m[6], m[7]},
                                                              {m[8], m[9], m[10], m[11]},
                                                              {m[12], m[13], m[14], m[15]});
        matrices.push_back(convert_coordinates ? ConvertCoordinates::convert(matrix) : matrix);
      }
    } else if (budget.charge(skin.joints.size(), sizeof(vecmath::Mat4))) {
      // Without readable matrices each joint gets an identity, so a skin with 20 joints still has
      // 20 poses.
      matrices.assign(skin.joints.size(), vecmath::Mat4::IDENTITY);
    } else {
      break;
    }
    handles.push_back(context.add_labeled_asset<kelvra_mesh::SkinnedMeshInverseBindposes>(
        label::GltfAssetLabel(label::GltfAssetLabel::InverseBindMatrices{s}).to_string(),
        kelvra_mesh::SkinnedMeshInverseBindposes(std::move(matrices))));
  }
  return handles;
}

}  // namespace kelvra_gltf::loader
