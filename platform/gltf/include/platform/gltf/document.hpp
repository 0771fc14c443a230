#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// A glTF 2.0 document as typed records: every top-level array in document order, so that an
// object's index is its position in its vector. Members the file leaves out hold their glTF
// defaults. Every `extras` is the raw JSON text of the member's value exactly as written in the
// file (absent when the member is); every `name` is the object's name when it has one.
//
// The records are plain values: code may build a document by hand (a test of a graph the
// parser would refuse, say) and `validate` checks one the same way the parser does.
namespace platform::gltf {

using Index = std::uint32_t;

// Raw JSON text of a value as written, spaces and all.
using Extras = std::optional<std::string>;

// One member of an "extensions" object: its name and its value's raw JSON text.
struct RawExtension {
  std::string name;
  std::string json;

  friend bool operator==(const RawExtension&, const RawExtension&) = default;
};
using RawExtensions = std::vector<RawExtension>;

// A semantic ("POSITION", "TEXCOORD_0", "_CUSTOM") and the accessor it names.
struct Attribute {
  std::string semantic;
  Index accessor = 0;

  friend bool operator==(const Attribute&, const Attribute&) = default;
};

struct Asset {
  std::string version;  // required
  std::optional<std::string> min_version;
  std::optional<std::string> generator;
  std::optional<std::string> copyright;
  Extras extras;

  friend bool operator==(const Asset&, const Asset&) = default;
};

struct Scene {
  std::optional<std::string> name;
  std::vector<Index> nodes;  // root nodes
  Extras extras;

  friend bool operator==(const Scene&, const Scene&) = default;
};

struct Node {
  std::optional<std::string> name;
  std::vector<Index> children;
  std::optional<Index> mesh;
  std::optional<Index> skin;
  std::optional<Index> camera;
  std::optional<Index> light;  // KHR_lights_punctual
  // The local transform: the matrix (column-major) when the node gives one, else translation,
  // rotation (x, y, z, w) and scale.
  std::optional<std::array<float, 16>> matrix;
  std::array<float, 3> translation{0, 0, 0};
  std::array<float, 4> rotation{0, 0, 0, 1};
  std::array<float, 3> scale{1, 1, 1};
  std::vector<float> weights;  // morph weights of the node's mesh instance
  Extras extras;

  friend bool operator==(const Node&, const Node&) = default;
};

enum class PrimitiveMode : std::uint8_t {
  Points = 0,
  Lines = 1,
  LineLoop = 2,
  LineStrip = 3,
  Triangles = 4,
  TriangleStrip = 5,
  TriangleFan = 6,
};

struct Primitive {
  std::vector<Attribute> attributes;  // required; in the order written
  std::optional<Index> indices;
  std::optional<Index> material;
  PrimitiveMode mode = PrimitiveMode::Triangles;
  std::vector<std::vector<Attribute>> targets;  // morph targets
  RawExtensions extensions;
  Extras extras;

  friend bool operator==(const Primitive&, const Primitive&) = default;
};

struct Mesh {
  std::optional<std::string> name;
  std::vector<Primitive> primitives;  // required, at least one
  std::vector<float> weights;
  Extras extras;

  friend bool operator==(const Mesh&, const Mesh&) = default;
};

// A texture reference of a material. `scale` is the normal texture's scale or the occlusion
// texture's strength, 1 elsewhere.
struct TextureInfo {
  Index index = 0;  // required
  std::uint32_t tex_coord = 0;
  float scale = 1;
  RawExtensions extensions;  // KHR_texture_transform and the like
  Extras extras;

  friend bool operator==(const TextureInfo&, const TextureInfo&) = default;
};

enum class AlphaMode : std::uint8_t { Opaque, Mask, Blend };

struct PbrMetallicRoughness {
  std::array<float, 4> base_color_factor{1, 1, 1, 1};
  std::optional<TextureInfo> base_color_texture;
  float metallic_factor = 1;
  float roughness_factor = 1;
  std::optional<TextureInfo> metallic_roughness_texture;
  Extras extras;

  friend bool operator==(const PbrMetallicRoughness&, const PbrMetallicRoughness&) = default;
};

struct Material {
  std::optional<std::string> name;
  PbrMetallicRoughness pbr;
  std::optional<TextureInfo> normal_texture;
  std::optional<TextureInfo> occlusion_texture;
  std::optional<TextureInfo> emissive_texture;
  std::array<float, 3> emissive_factor{0, 0, 0};
  AlphaMode alpha_mode = AlphaMode::Opaque;
  float alpha_cutoff = 0.5f;
  bool double_sided = false;
  // KHR_materials_* and the rest, raw: the texture references inside them are not checked.
  RawExtensions extensions;
  Extras extras;

  [[nodiscard]] const RawExtension* extension(std::string_view name) const noexcept {
    for (const RawExtension& e : extensions) {
      if (e.name == name) return &e;
    }
    return nullptr;
  }

  friend bool operator==(const Material&, const Material&) = default;
};

struct Texture {
  std::optional<std::string> name;
  std::optional<Index> sampler;
  std::optional<Index> source;  // an image
  RawExtensions extensions;
  Extras extras;

  friend bool operator==(const Texture&, const Texture&) = default;
};

struct Sampler {
  std::optional<std::string> name;
  std::optional<std::uint32_t> mag_filter;
  std::optional<std::uint32_t> min_filter;
  std::uint32_t wrap_s = 10497;  // repeat
  std::uint32_t wrap_t = 10497;
  Extras extras;

  friend bool operator==(const Sampler&, const Sampler&) = default;
};

// Exactly one of `uri` and `buffer_view`; a buffer view comes with its `mime_type`.
struct Image {
  std::optional<std::string> name;
  std::optional<std::string> uri;
  std::optional<Index> buffer_view;
  std::optional<std::string> mime_type;
  Extras extras;

  friend bool operator==(const Image&, const Image&) = default;
};

enum class ComponentType : std::uint32_t {
  Byte = 5120,
  UnsignedByte = 5121,
  Short = 5122,
  UnsignedShort = 5123,
  UnsignedInt = 5125,
  Float = 5126,
};

enum class AccessorType : std::uint8_t { Scalar, Vec2, Vec3, Vec4, Mat2, Mat3, Mat4 };

struct SparseIndices {
  Index buffer_view = 0;
  std::uint64_t byte_offset = 0;
  ComponentType component_type = ComponentType::UnsignedInt;

  friend bool operator==(const SparseIndices&, const SparseIndices&) = default;
};

struct SparseValues {
  Index buffer_view = 0;
  std::uint64_t byte_offset = 0;

  friend bool operator==(const SparseValues&, const SparseValues&) = default;
};

struct Sparse {
  std::uint64_t count = 0;
  SparseIndices indices;
  SparseValues values;

  friend bool operator==(const Sparse&, const Sparse&) = default;
};

// The record only: reading an accessor's elements out of its buffer is a step of its own.
struct Accessor {
  std::optional<std::string> name;
  std::optional<Index> buffer_view;
  std::uint64_t byte_offset = 0;
  ComponentType component_type = ComponentType::Float;  // required
  bool normalized = false;
  std::uint64_t count = 0;                   // required
  AccessorType type = AccessorType::Scalar;  // required
  std::vector<double> min;
  std::vector<double> max;
  std::optional<Sparse> sparse;
  Extras extras;

  friend bool operator==(const Accessor&, const Accessor&) = default;
};

struct BufferView {
  std::optional<std::string> name;
  Index buffer = 0;  // required
  std::uint64_t byte_offset = 0;
  std::uint64_t byte_length = 0;  // required
  std::optional<std::uint32_t> byte_stride;
  std::optional<std::uint32_t> target;
  Extras extras;

  friend bool operator==(const BufferView&, const BufferView&) = default;
};

// Without a `uri`, the first buffer is the binary container's data chunk.
struct Buffer {
  std::optional<std::string> name;
  std::optional<std::string> uri;
  std::uint64_t byte_length = 0;  // required
  Extras extras;

  friend bool operator==(const Buffer&, const Buffer&) = default;
};

struct Skin {
  std::optional<std::string> name;
  std::optional<Index> inverse_bind_matrices;  // an accessor
  std::optional<Index> skeleton;               // a node
  std::vector<Index> joints;                   // required: nodes
  Extras extras;

  friend bool operator==(const Skin&, const Skin&) = default;
};

// `Other` is a path or interpolation that an extension defines; the readers skip it.
enum class TargetPath : std::uint8_t { Translation, Rotation, Scale, Weights, Other };
enum class Interpolation : std::uint8_t { Linear, Step, CubicSpline, Other };

struct AnimationChannel {
  Index sampler = 0;                          // required: into the animation's samplers
  std::optional<Index> node;                  // the target node
  TargetPath path = TargetPath::Translation;  // required
  Extras extras;

  friend bool operator==(const AnimationChannel&, const AnimationChannel&) = default;
};

struct AnimationSampler {
  Index input = 0;   // required: accessor of key times
  Index output = 0;  // required: accessor of values
  Interpolation interpolation = Interpolation::Linear;
  Extras extras;

  friend bool operator==(const AnimationSampler&, const AnimationSampler&) = default;
};

struct Animation {
  std::optional<std::string> name;
  std::vector<AnimationChannel> channels;  // required
  std::vector<AnimationSampler> samplers;  // required
  Extras extras;

  friend bool operator==(const Animation&, const Animation&) = default;
};

enum class CameraType : std::uint8_t { Perspective, Orthographic };

struct Perspective {
  std::optional<float> aspect_ratio;
  float yfov = 0;  // required
  std::optional<float> zfar;
  float znear = 0;  // required

  friend bool operator==(const Perspective&, const Perspective&) = default;
};

struct Orthographic {
  float xmag = 0;  // all four required
  float ymag = 0;
  float zfar = 0;
  float znear = 0;

  friend bool operator==(const Orthographic&, const Orthographic&) = default;
};

// The member that `type` names is required; the other is kept when present.
struct Camera {
  std::optional<std::string> name;
  CameraType type = CameraType::Perspective;
  std::optional<Perspective> perspective;
  std::optional<Orthographic> orthographic;
  Extras extras;

  friend bool operator==(const Camera&, const Camera&) = default;
};

enum class LightType : std::uint8_t { Directional, Point, Spot };

// A KHR_lights_punctual light.
struct Light {
  std::optional<std::string> name;
  LightType type = LightType::Point;  // required
  std::array<float, 3> color{1, 1, 1};
  float intensity = 1;
  std::optional<float> range;
  float inner_cone_angle = 0;                   // spot only
  float outer_cone_angle = 0.785398163397448f;  // spot only, pi / 4
  Extras extras;

  friend bool operator==(const Light&, const Light&) = default;
};

struct Document {
  Asset asset;
  std::optional<Index> scene;  // the default scene; its range is the reader's to check
  std::vector<std::string> extensions_used;
  std::vector<std::string> extensions_required;
  std::vector<Scene> scenes;
  std::vector<Node> nodes;
  std::vector<Mesh> meshes;
  std::vector<Material> materials;
  std::vector<Texture> textures;
  std::vector<Sampler> samplers;
  std::vector<Image> images;
  std::vector<Accessor> accessors;
  std::vector<BufferView> buffer_views;
  std::vector<Buffer> buffers;
  std::vector<Skin> skins;
  std::vector<Animation> animations;
  std::vector<Camera> cameras;
  std::vector<Light> lights;
  Extras extras;

  friend bool operator==(const Document&, const Document&) = default;
};

// The number of components of an accessor type (1, 2, 3, 4, 4, 9 or 16).
[[nodiscard]] std::uint32_t component_count(AccessorType type) noexcept;
// The size of one component in bytes (1, 2 or 4).
[[nodiscard]] std::uint32_t component_size(ComponentType type) noexcept;

}  // namespace platform::gltf
