/*
 * Takes a glTF binary apart in stages: container lengths, JSON document, materials, mesh data and
 * finally the node tree. The order matters, because accessors are resolved against both the parsed
 * document and the binary chunk. Broken rules are mostly recorded as non-fatal test failures, so
 * reading goes on where it can and otherwise returns what it has so far. The small lookup helpers
 * turn missing parts into empty results, which lets callers chain them and loop over nothing.
 */
#pragma once

// Reads a binary glTF file back with the JSON reader and checks what every file of the world
// keeps: one embedded binary chunk, chunks padded to 4 bytes, accessors inside their views, float
// positions whose min and max are their data's, indices inside their primitive's vertices, every
// node named, metallic-roughness factors on every material, no cameras and no lights. Answers the
// triangles of scene 0 in its own coordinates (node translations applied; the scenes use no other
// node transform outside the skinned avatar).

#include <gtest/gtest.h>
#include <platform/json/value.hpp>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace glb_check {

namespace json = platform::json;
using Vec3 = std::array<float, 3>;
using Triangle = std::array<Vec3, 3>;

// The triangles are filled last, so a read that stops early leaves them empty. Accessor data
// points into `bin`, so the Glb must outlive every AccessorData taken from it and its bytes must
// not be resized meanwhile.
struct Glb {
  json::Value doc;
  std::vector<std::uint8_t> bin;
  std::vector<Triangle> triangles;
};

// Assembles the value byte by byte, lowest first, whatever the host's byte order: 1, 2, 0, 0 gives
// 1 + 2 * 256 = 513. Reading past the end throws std::out_of_range through at().
inline std::uint32_t le32(const std::vector<std::uint8_t>& bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) value |= std::uint32_t{bytes.at(at + i)} << (8 * i);
  return value;
}

inline const json::Value* member(const json::Value& value, std::string_view key) { return value.find(key); }

// Null and values that are not arrays both give an empty span. The span does not own its elements,
// so the document must stay alive and unchanged while it is used.
inline std::span<const json::Value> array(const json::Value* value) {
  if (value == nullptr) return {};
  auto elements = value->as_array();
  return elements ? *elements : std::span<const json::Value>{};
}

// A missing or non-numeric entry records a failure and answers 0. The caller carries on with that
// 0, so later failures may only be consequences of the first.
inline std::uint64_t uint_at(const json::Value& value, std::string_view key) {
  const json::Value* found = value.find(key);
  if (found == nullptr || !found->as_number()) {
    ADD_FAILURE() << "no number " << key;
    return 0;
  }
  return (*found->as_number()).u;
}

// The bytes of accessor `index`, with its element count and component count checked.
struct AccessorData {
  std::uint64_t component_type = 0;
  std::uint64_t count = 0;
  std::string type;
  // Stays null if the accessor or view index is out of range or the view runs past the binary
  // chunk; test it before reading elements.
  const std::uint8_t* data = nullptr;
};

// Follows the index from accessor to buffer view to bytes. Size and alignment errors are recorded,
// but only a view that leaves the chunk withholds the pointer.
inline AccessorData accessor(const Glb& glb, std::uint64_t index) {
  AccessorData out;
  const auto accessors = array(member(glb.doc, "accessors"));
  const auto views = array(member(glb.doc, "bufferViews"));
  if (index >= accessors.size()) {
    ADD_FAILURE() << "accessor " << index << " of " << accessors.size();
    return out;
  }
  const json::Value& a = accessors[index];
  out.component_type = uint_at(a, "componentType");
  out.count = uint_at(a, "count");
  out.type = std::string(*member(a, "type")->as_string());
  const std::uint64_t view_index = uint_at(a, "bufferView");
  if (view_index >= views.size()) {
    ADD_FAILURE() << "view " << view_index;
    return out;
  }
  const json::Value& view = views[view_index];
  const std::uint64_t offset = uint_at(view, "byteOffset");
  const std::uint64_t length = uint_at(view, "byteLength");
  // Every type not named here counts as 16 components, which is right for MAT4.
  const std::uint64_t components = out.type == "SCALAR" ? 1 : out.type == "VEC2" ? 2 : out.type == "VEC3" ? 3
                                   : out.type == "VEC4"   ? 4
                                                          : 16;
  const std::uint64_t size = out.component_type == 5126 || out.component_type == 5125 ? 4
                             : out.component_type == 5123                               ? 2
                                                                                        : 1;
  // A view must start at a multiple of its component size and hold all elements: 10 VEC3 elements
  // of 4-byte components need 10 * 3 * 4 = 120 bytes.
  EXPECT_EQ(offset % size, 0U);
  EXPECT_LE(out.count * components * size, length);
  EXPECT_LE(offset + length, glb.bin.size());
  // The expectation above does not stop the function, so the range is tested again before a
  // pointer is formed.
  if (offset + length <= glb.bin.size()) out.data = glb.bin.data() + offset;
  return out;
}

// `i` counts single floats, not elements: component c of vertex v in a VEC3 accessor is at 3 * v +
// c. Copying the bytes avoids reading a float through a byte pointer.
inline float float_at(const AccessorData& data, std::size_t i) {
  float value = 0;
  std::memcpy(&value, data.data + 4 * i, 4);
  return value;
}

// Widens 16-bit indices to 32 bits; any other component type is read as four bytes, so callers
// check the type first.
inline std::uint32_t index_at(const AccessorData& data, std::size_t i) {
  if (data.component_type == 5123) return std::uint32_t{data.data[2 * i]} | (std::uint32_t{data.data[2 * i + 1]} << 8U);
  std::uint32_t value = 0;
  std::memcpy(&value, data.data + 4 * i, 4);
  return value;
}

inline Glb read(const std::vector<std::uint8_t>& file) {
  Glb glb;
  EXPECT_GE(file.size(), 28U);
  // The JSON text starts at byte 20 and the binary chunk needs 8 more bytes for its own header, so
  // 28 is the least that the fixed reads below can work with.
  if (file.size() < 28) return glb;
  EXPECT_EQ(le32(file, 0), 0x46546C67U);
  EXPECT_EQ(le32(file, 4), 2U);
  EXPECT_EQ(le32(file, 8), file.size());
  const std::uint32_t json_length = le32(file, 12);
  EXPECT_EQ(le32(file, 16), 0x4E4F534AU);
  EXPECT_EQ(json_length % 4, 0U);
  // With a JSON chunk of 100 bytes the binary chunk's header is at 120 and its data at 128.
  const std::size_t bin_at = 20 + std::size_t{json_length};
  EXPECT_LT(bin_at + 8, file.size()) << "one binary chunk";
  if (bin_at + 8 > file.size()) return glb;
  EXPECT_EQ(le32(file, bin_at + 4), 0x004E4942U);
  const std::uint32_t bin_length = le32(file, bin_at);
  EXPECT_EQ(bin_length % 4, 0U);
  EXPECT_EQ(bin_at + 8 + bin_length, file.size()) << "nothing after the binary chunk";
  glb.bin.assign(file.begin() + static_cast<std::ptrdiff_t>(bin_at + 8), file.end());
  auto doc = json::parse(std::string_view(reinterpret_cast<const char*>(file.data()) + 20, json_length));
  EXPECT_TRUE(doc);
  if (!doc) return glb;
  // Spans into the document are taken only after this move, so they refer to the Glb's own copy.
  glb.doc = std::move(*doc);
  EXPECT_EQ(array(member(glb.doc, "buffers")).size(), 1U);
  EXPECT_EQ(member(glb.doc, "cameras"), nullptr);
  EXPECT_EQ(member(glb.doc, "extensionsUsed"), nullptr);
  EXPECT_EQ(member(glb.doc, "extensions"), nullptr);

  for (const json::Value& material : array(member(glb.doc, "materials"))) {
    const json::Value* pbr = member(material, "pbrMetallicRoughness");
    EXPECT_NE(pbr, nullptr);
    if (pbr != nullptr) {
      EXPECT_NE(member(*pbr, "metallicFactor"), nullptr);
      EXPECT_NE(member(*pbr, "roughnessFactor"), nullptr);
    }
    EXPECT_NE(member(material, "name"), nullptr);
  }

  // Per mesh, its triangles in mesh coordinates.
  std::vector<std::vector<Triangle>> mesh_triangles;
  for (const json::Value& mesh : array(member(glb.doc, "meshes"))) {
    // An entry is added before the primitives are looked at, so a mesh whose primitives are
    // skipped still keeps its place and mesh indices from nodes stay valid here.
    std::vector<Triangle>& triangles = mesh_triangles.emplace_back();
    for (const json::Value& primitive : array(member(mesh, "primitives"))) {
      const json::Value* attributes = member(primitive, "attributes");
      EXPECT_NE(attributes, nullptr);
      if (attributes == nullptr) continue;
      const AccessorData positions = accessor(glb, uint_at(*attributes, "POSITION"));
      EXPECT_EQ(positions.type, "VEC3");
      EXPECT_NE(member(*attributes, "NORMAL"), nullptr);
      EXPECT_NE(member(*attributes, "TEXCOORD_0"), nullptr);
      if (positions.data == nullptr) continue;
      // min and max are exactly the data's bounds.
      const json::Value& written = array(member(glb.doc, "accessors"))[uint_at(*attributes, "POSITION")];
      for (std::size_t c = 0; c < 3; ++c) {
        float low = float_at(positions, c);
        float high = low;
        for (std::size_t v = 0; v < positions.count; ++v) {
          low = std::min(low, float_at(positions, 3 * v + c));
          high = std::max(high, float_at(positions, 3 * v + c));
        }
        // The JSON number is narrowed to float and compared exactly, so the written text must
        // carry enough digits to give back the same float.
        EXPECT_EQ(static_cast<float>((*array(member(written, "min"))[c].as_number()).d), low);
        EXPECT_EQ(static_cast<float>((*array(member(written, "max"))[c].as_number()).d), high);
      }
      const json::Value* indices_at = member(primitive, "indices");
      EXPECT_NE(indices_at, nullptr);
      if (indices_at == nullptr) continue;
      const AccessorData indices = accessor(glb, (*indices_at->as_number()).u);
      EXPECT_TRUE(indices.component_type == 5123 || indices.component_type == 5125);
      EXPECT_EQ(indices.count % 3, 0U);
      if (indices.data == nullptr) continue;
      // Stops before an incomplete group: with 7 indices only those starting at 0 and 3 are read.
      for (std::size_t i = 0; i + 2 < indices.count; i += 3) {
        Triangle triangle;
        for (std::size_t k = 0; k < 3; ++k) {
          const std::uint32_t vertex = index_at(indices, i + k);
          EXPECT_LT(vertex, positions.count);
          // Such a vertex would be read from beyond the positions, so reading ends here and the
          // scene's triangles stay empty.
          if (vertex >= positions.count) return glb;
          triangle[k] = {float_at(positions, 3 * vertex), float_at(positions, 3 * vertex + 1),
                         float_at(positions, 3 * vertex + 2)};
        }
        triangles.push_back(triangle);
      }
    }
  }

  const auto nodes = array(member(glb.doc, "nodes"));
  for (const json::Value& node : nodes) {
    EXPECT_NE(member(node, "name"), nullptr) << "every node is named";
    EXPECT_EQ(member(node, "camera"), nullptr);
    EXPECT_EQ(member(node, "extensions"), nullptr);
  }
  // Scene 0's triangles, walking the node tree with translations added up.
  const auto scenes = array(member(glb.doc, "scenes"));
  EXPECT_FALSE(scenes.empty());
  if (scenes.empty()) return glb;
  // A node still to visit, with the summed translations of its ancestors; its own is added when it
  // is taken off the stack.
  struct Pending {
    std::uint64_t node;
    Vec3 offset;
  };
  std::vector<Pending> pending;
  for (const json::Value& root : array(member(scenes[0], "nodes"))) pending.push_back({(*root.as_number()).u, {0, 0, 0}});
  while (!pending.empty()) {
    // Copied rather than referenced, because the pop and the later pushes would invalidate a
    // reference.
    const Pending next = pending.back();
    pending.pop_back();
    if (next.node >= nodes.size()) {
      ADD_FAILURE() << "node " << next.node;
      continue;
    }
    const json::Value& node = nodes[next.node];
    Vec3 offset = next.offset;
    const auto translation = array(member(node, "translation"));
    if (translation.size() == 3) {
      for (std::size_t c = 0; c < 3; ++c) offset[c] += static_cast<float>((*translation[c].as_number()).d);
    }
    // Skinned meshes are left out, as glTF places their vertices by joints and not by the node.
    // For the rest, only translations are applied, so a rotation or scale on the mesh's node is a
    // failure.
    if (const json::Value* mesh = member(node, "mesh"); mesh != nullptr && member(node, "skin") == nullptr) {
      EXPECT_EQ(member(node, "rotation"), nullptr);
      EXPECT_EQ(member(node, "scale"), nullptr);
      const std::uint64_t m = (*mesh->as_number()).u;
      if (m < mesh_triangles.size()) {
        // Works on copies: several nodes may use one mesh, each with its own offset.
        for (Triangle triangle : mesh_triangles[m]) {
          for (Vec3& corner : triangle) {
            for (std::size_t c = 0; c < 3; ++c) corner[c] += offset[c];
          }
          glb.triangles.push_back(triangle);
        }
      }
    }
    // Children inherit the sum: a parent at (0, 1, 0) with a child at (2, 0, 0) puts the child's
    // mesh at (2, 1, 0).
    for (const json::Value& child : array(member(node, "children"))) pending.push_back({(*child.as_number()).u, offset});
  }
  return glb;
}

}  // namespace glb_check
