#pragma once

// Binary glTF 2.0 files built in code. A `Document` collects the binary data of its accessors and
// images in one buffer and the objects that refer to them by index; `write_glb` gives the file:
// the 12-byte header, the JSON chunk padded with spaces and the one binary chunk padded with zeros,
// every chunk a multiple of 4 bytes. Objects are written in the order they were added, members in
// a fixed order and floats in their shortest exact form, so the same calls give the same bytes.
//
// Indices are checked when the file is written: an index that names no object panics.
//
// The records below are what every file needs; the details of `NodeDetail`, `MeshDetail` and
// `MaterialDetail` are what a test of a reader asks for besides (cameras, lights, morph targets,
// further textures, extensions). Every `extras` and extension text is one JSON value written into
// the file as given, spaces and all, so a test can read it back byte for byte; empty means the
// member is left out. The caller vouches that each is well-formed.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace platform::gltf_writer {

enum class ComponentType : std::uint32_t {
  Byte = 5120,
  UnsignedByte = 5121,
  Short = 5122,
  UnsignedShort = 5123,
  UnsignedInt = 5125,
  Float = 5126,
};

enum class AccessorType : std::uint8_t { Scalar, Vec2, Vec3, Vec4, Mat4 };

// What a buffer view holds, for its "target".
enum class ViewTarget : std::uint32_t { None = 0, Vertices = 34962, Indices = 34963 };

// An extension object by name, its JSON text as written.
using RawExtensions = std::vector<std::pair<std::string, std::string>>;

enum class AlphaMode : std::uint8_t { Opaque, Mask, Blend };

struct Material {
  std::string name;
  std::array<float, 4> base_color{1, 1, 1, 1};
  float metallic = 1;
  float roughness = 1;
  std::optional<std::uint32_t> base_color_texture;  // a texture index
  bool double_sided = false;
};

struct MaterialDetail {
  std::uint32_t base_color_tex_coord = 0;
  RawExtensions base_color_texture_extensions;  // KHR_texture_transform and the like
  std::optional<std::uint32_t> normal_texture;
  std::optional<std::uint32_t> emissive_texture;
  std::array<float, 3> emissive{0, 0, 0};
  AlphaMode alpha_mode = AlphaMode::Opaque;
  std::optional<float> alpha_cutoff;
  RawExtensions extensions;  // KHR_materials_* objects
  std::string extras;
};

struct Primitive {
  // Attribute name ("POSITION", "NORMAL", "TEXCOORD_0", "JOINTS_0", ...) to accessor, in the order
  // they are written.
  std::vector<std::pair<std::string, std::uint32_t>> attributes;
  std::optional<std::uint32_t> indices;
  std::optional<std::uint32_t> material;
};

struct Mesh {
  std::string name;
  std::vector<Primitive> primitives;
};

struct PrimitiveDetail {
  // Morph targets: attribute name to accessor, per target.
  std::vector<std::vector<std::pair<std::string, std::uint32_t>>> targets;
  std::string extras;
};

struct MeshDetail {
  std::vector<float> weights;  // default morph weights
  std::vector<PrimitiveDetail> primitives;  // by primitive index; may be shorter
  std::string extras;
};

struct Node {
  std::string name;
  std::optional<std::uint32_t> mesh;
  std::optional<std::uint32_t> skin;
  std::vector<std::uint32_t> children;
  std::optional<std::array<float, 3>> translation;
  std::optional<std::array<float, 4>> rotation;  // x, y, z, w
  std::optional<std::array<float, 3>> scale;
};

struct NodeDetail {
  std::optional<std::array<float, 16>> matrix;  // column-major
  std::optional<std::uint32_t> camera;
  std::optional<std::uint32_t> light;  // a punctual light
  std::vector<float> weights;
  std::string extras;
};

struct Camera {
  std::string name;
  bool orthographic = false;
  // Perspective: vertical field of view in radians and, when set, aspect ratio; no far plane
  // when `zfar` is not set.
  float yfov = 0.8f;
  std::optional<float> aspect_ratio;
  // Orthographic: half extents.
  float xmag = 1;
  float ymag = 1;
  float znear = 0.1f;
  std::optional<float> zfar;
  std::string extras;
};

enum class LightType : std::uint8_t { Directional, Point, Spot };

struct Light {
  std::string name;
  LightType type = LightType::Point;
  std::array<float, 3> color{1, 1, 1};
  float intensity = 1;
  std::optional<float> range;
  float inner_cone_angle = 0;         // spot lights
  float outer_cone_angle = 0.785398f;  // spot lights
  std::string extras;
};

struct Skin {
  std::string name;
  std::vector<std::uint32_t> joints;
  std::optional<std::uint32_t> inverse_bind_matrices;  // a MAT4 float accessor, one per joint
  std::optional<std::uint32_t> skeleton;
};

enum class Interpolation : std::uint8_t { Linear, Step, CubicSpline };
enum class TargetPath : std::uint8_t { Translation, Rotation, Scale, Weights };

struct AnimationSampler {
  std::uint32_t input = 0;   // key times, a scalar float accessor with min and max
  std::uint32_t output = 0;  // values
  Interpolation interpolation = Interpolation::Linear;
};

struct AnimationChannel {
  std::uint32_t sampler = 0;  // index into the animation's samplers
  std::uint32_t node = 0;
  TargetPath path = TargetPath::Rotation;
};

struct Animation {
  std::string name;
  std::vector<AnimationChannel> channels;
  std::vector<AnimationSampler> samplers;
};

struct Scene {
  std::string name;
  std::vector<std::uint32_t> nodes;
};

// One accessor as written: where its data lies and what it is.
struct Accessor {
  std::uint32_t buffer_view = 0;
  ComponentType component = ComponentType::Float;
  AccessorType type = AccessorType::Scalar;
  std::uint32_t count = 0;
  bool normalized = false;
  // Per-component bounds, written when present (as floats for float accessors, as integers
  // otherwise).
  std::vector<double> min;
  std::vector<double> max;
};

class Document {
 public:
  // Appends `bytes` to the binary buffer at an offset aligned to `alignment` (a power of two, at
  // least 4) and answers the new buffer view.
  std::uint32_t add_buffer_view(std::span<const std::uint8_t> bytes, ViewTarget target = ViewTarget::None,
                                std::uint32_t alignment = 4);
  std::uint32_t add_accessor(Accessor accessor);

  // Float data of `type`, `values.size()` a multiple of its component count; with `bounds`, the
  // accessor carries per-component min and max.
  std::uint32_t add_floats(std::span<const float> values, AccessorType type, bool bounds,
                           ViewTarget target = ViewTarget::Vertices);
  // Triangle indices, as 16-bit when every index fits and as 32-bit otherwise.
  std::uint32_t add_indices(std::span<const std::uint32_t> indices);
  // Four joint indices per vertex as unsigned 16-bit VEC4.
  std::uint32_t add_joints(std::span<const std::uint16_t> joints);

  // A PNG image stored in the buffer; answers the image index.
  std::uint32_t add_png_image(std::span<const std::uint8_t> png, std::string name = {});
  // An image in a file of its own, named by `uri` as written (relative to the glTF file); answers
  // the image index.
  std::uint32_t add_image_file(std::string uri, std::string name = {});
  // A texture of `image` with the document's one linear, repeating sampler; answers its index.
  std::uint32_t add_texture(std::uint32_t image);

  std::uint32_t add_material(Material material);
  std::uint32_t add_mesh(Mesh mesh);
  std::uint32_t add_node(Node node);
  std::uint32_t add_skin(Skin skin);
  std::uint32_t add_animation(Animation animation);
  std::uint32_t add_scene(Scene scene);
  std::uint32_t add_camera(Camera camera);
  std::uint32_t add_light(Light light);

  // The details of an object added before; each reference is valid until the next call.
  NodeDetail& node_detail(std::uint32_t node);
  MeshDetail& mesh_detail(std::uint32_t mesh);
  MaterialDetail& material_detail(std::uint32_t material);
  // The raw extras of a scene, a skin, an animation or the document itself.
  std::string& scene_extras(std::uint32_t scene);
  std::string& skin_extras(std::uint32_t skin);
  std::string& animation_extras(std::uint32_t animation);
  std::string& extras() { return extras_; }
  // The extensions the file requires, written as "extensionsRequired" in this order (and listed in
  // "extensionsUsed" as well).
  std::vector<std::string>& extensions_required() { return extensions_required_; }

  // Appends `child` to the children of `parent`.
  void add_child(std::uint32_t parent, std::uint32_t child) { nodes_.at(parent).children.push_back(child); }
  [[nodiscard]] std::uint32_t node_count() const noexcept { return static_cast<std::uint32_t>(nodes_.size()); }
  // Valid until the next node is added.
  [[nodiscard]] Node& node(std::uint32_t index) { return nodes_.at(index); }

  // The JSON text and the whole file.
  [[nodiscard]] std::string json() const;
  [[nodiscard]] std::vector<std::uint8_t> write_glb() const;

 private:
  struct View {
    std::uint32_t offset;
    std::uint32_t length;
    ViewTarget target;
  };
  // A picture in the buffer (`view`) or in a file of its own (`uri`).
  struct Image {
    std::uint32_t view;
    std::string name;
    std::string uri;
  };

  void check() const;

  std::vector<std::uint8_t> bin_;
  std::vector<View> views_;
  std::vector<Accessor> accessors_;
  std::vector<Image> images_;
  std::vector<std::uint32_t> textures_;
  std::vector<Material> materials_;
  std::vector<Mesh> meshes_;
  std::vector<Node> nodes_;
  std::vector<Skin> skins_;
  std::vector<Animation> animations_;
  std::vector<Scene> scenes_;
  std::vector<Camera> cameras_;
  std::vector<Light> lights_;
  std::vector<NodeDetail> node_details_;  // as long as the highest node given details, at most
  std::vector<MeshDetail> mesh_details_;
  std::vector<MaterialDetail> material_details_;
  std::vector<std::string> scene_extras_;
  std::vector<std::string> skin_extras_;
  std::vector<std::string> animation_extras_;
  std::string extras_;
  std::vector<std::string> extensions_required_;
};

// The number of components of an accessor type (1, 2, 3, 4 or 16).
[[nodiscard]] std::uint32_t component_count(AccessorType type) noexcept;
// "SCALAR", "VEC2", "VEC3", "VEC4", "MAT4".
[[nodiscard]] const char* type_name(AccessorType type) noexcept;

}  // namespace platform::gltf_writer
