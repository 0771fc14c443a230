/*
 * Turns the label of a glTF sub-asset into its text, and joins that text to an asset path. One
 * visitor writes the text by appending to a caller's string; string conversion, path building and
 * stream output all go through it, so a label reads the same everywhere. These texts name the
 * sub-assets, so changing one changes the path by which that asset is found.
 */
#include "kelvra_gltf/label.hpp"

#include <charconv>
#include <ostream>
#include <utility>

namespace kelvra_gltf::label {

namespace {

// 24 characters hold any 64-bit value, which needs at most 20 digits. `to_chars` writes no
// terminator, so the end pointer it returns bounds the append.
void append_number(std::string& out, std::size_t number) {
  char digits[24];
  const std::to_chars_result written = std::to_chars(digits, digits + sizeof digits, number);
  out.append(digits, written.ptr);
}

void append_indexed(std::string& out, std::string_view prefix, std::size_t index) {
  out.append(prefix);
  append_number(out, index);
}

// `std::visit` needs an overload for each alternative of the label, so a new kind of label needs
// one here too.
struct Writer {
  std::string& out;

  void operator()(const GltfAssetLabel::Scene& v) const { append_indexed(out, "Scene", v.index); }
  void operator()(const GltfAssetLabel::Node& v) const { append_indexed(out, "Node", v.index); }
  void operator()(const GltfAssetLabel::Mesh& v) const { append_indexed(out, "Mesh", v.index); }
  // Mesh 2, primitive 0 gives "Mesh2/Primitive0"; its morph targets add "/MorphTargets" to the
  // same text.
  void operator()(const GltfAssetLabel::Primitive& v) const {
    append_indexed(out, "Mesh", v.mesh);
    append_indexed(out, "/Primitive", v.primitive);
  }
  void operator()(const GltfAssetLabel::MorphTarget& v) const {
    append_indexed(out, "Mesh", v.mesh);
    append_indexed(out, "/Primitive", v.primitive);
    out.append("/MorphTargets");
  }
  void operator()(const GltfAssetLabel::Texture& v) const { append_indexed(out, "Texture", v.index); }
  void operator()(const GltfAssetLabel::Material& v) const {
    append_indexed(out, "Material", v.index);
    if (v.inverted) out.append(" (inverted)");
  }
  void operator()(const GltfAssetLabel::DefaultMaterial& v) const {
    out.append("DefaultMaterial");
    if (v.inverted) out.append(" (inverted)");
  }
  void operator()(const GltfAssetLabel::Animation& v) const { append_indexed(out, "Animation", v.index); }
  void operator()(const GltfAssetLabel::Skin& v) const { append_indexed(out, "Skin", v.index); }
  void operator()(const GltfAssetLabel::InverseBindMatrices& v) const {
    append_indexed(out, "Skin", v.index);
    out.append("/InverseBindMatrices");
  }
};

}  // namespace

// Appends without clearing, so text already in `out` stays in front of the label.
void GltfAssetLabel::append_to(std::string& out) const { std::visit(Writer{out}, value_); }

std::string GltfAssetLabel::to_string() const {
  std::string out;
  append_to(out);
  return out;
}

// A path that does not parse returns its parse error before any label is made.
platform::base::Expected<kelvra_asset::AssetPath, kelvra_asset::ParseAssetPathError> GltfAssetLabel::from_asset(
    std::string_view path) const {
  auto parsed = kelvra_asset::AssetPath::try_parse(path);
  if (!parsed) return platform::base::Unexpected(parsed.error());
  return std::move(*parsed).into_owned().with_label(to_string());
}

std::ostream& operator<<(std::ostream& out, const GltfAssetLabel& label) { return out << label.to_string(); }

}  // namespace kelvra_gltf::label
