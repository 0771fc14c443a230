/*
 * Builds a glTF document in memory and writes it as JSON text or as a GLB file. The add calls
 * append to one vector per kind of object and answer the position there, which is the index the
 * JSON refers to; binary data goes through add_buffer_view into the shared bin_. A view must exist
 * before its accessor, an image before its texture and an object before its details, while other
 * references may name objects added later, as check tests them when json runs. write_glb calls
 * json and wraps the text and bin_ in chunks.
 */
#include "platform/gltf_writer/glb.hpp"

#include "platform/base/panic.hpp"
#include "platform/json/writer.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <string_view>
#include <platform/base/never_destroyed.hpp>

namespace platform::gltf_writer {

// Float, index and joint data are copied into the buffer as they lie in memory.
static_assert(std::endian::native == std::endian::little, "the binary chunk is little-endian");

namespace {

// Appends the lowest byte first whatever the host's byte order, since the cast keeps the low 8
// bits of each shifted value: 0x46546C67 becomes 67 6C 54 46, the letters glTF.
void put_le32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// Compares with the current size, so while a kind has no objects even index 0 panics. The message
// starts with `what`: joint 5 in a document of 3 nodes gives "glb: joint 5 names none of 3".
void check_index(std::uint32_t index, std::size_t size, std::string_view what) {
  if (index >= size) {
    base::panic("glb: " + std::string(what) + " " + std::to_string(index) + " names none of " +
                std::to_string(size));
  }
}

// Writes the value only, so the key has to come first. Callers do both in one expression, passing
// w.key("scale") as the writer, which works because key answers the writer itself.
void write_floats(json::Writer& w, std::span<const float> values) {
  w.begin_array();
  for (const float value : values) w.float32(value);
  w.end_array();
}

// No values give an empty array. Where the member has to be absent instead, the caller tests for
// that first, as json does for a node's children.
void write_indices(json::Writer& w, std::span<const std::uint32_t> values) {
  w.begin_array();
  for (const std::uint32_t value : values) w.unsigned_integer(value);
  w.end_array();
}

// An empty string means no extras rather than an empty JSON value; a caller who wants an empty
// object in the file gives the text {}.
void write_extras(json::Writer& w, const std::string& extras) {
  if (!extras.empty()) w.key("extras").raw(extras);
}

// Keeps the caller's order, since the list is a vector of pairs and not a map.
void write_extensions(json::Writer& w, const RawExtensions& extensions) {
  if (extensions.empty()) return;
  w.key("extensions").begin_object();
  for (const auto& [name, text] : extensions) w.key(name).raw(text);
  w.end_object();
}

// This and the name functions below have no default label, so a compiler that warns about
// unhandled enumerators points at a newly added one. Until it gets a case, it would be written
// under the name after the switch.
const char* alpha_mode_name(AlphaMode mode) {
  switch (mode) {
    case AlphaMode::Mask:
      return "MASK";
    case AlphaMode::Blend:
      return "BLEND";
    case AlphaMode::Opaque:
      break;
  }
  return "OPAQUE";
}

const char* light_type_name(LightType type) {
  switch (type) {
    case LightType::Directional:
      return "directional";
    case LightType::Spot:
      return "spot";
    case LightType::Point:
      break;
  }
  return "point";
}

const char* interpolation_name(Interpolation interpolation) {
  switch (interpolation) {
    case Interpolation::Step:
      return "STEP";
    case Interpolation::CubicSpline:
      return "CUBICSPLINE";
    case Interpolation::Linear:
      break;
  }
  return "LINEAR";
}

// The strings are the same as the member names json writes on a node, as a channel animates that
// very property.
const char* path_name(TargetPath path) {
  switch (path) {
    case TargetPath::Translation:
      return "translation";
    case TargetPath::Scale:
      return "scale";
    case TargetPath::Weights:
      return "weights";
    case TargetPath::Rotation:
      break;
  }
  return "rotation";
}

// The size of one component, not of an element: a VEC3 of floats takes 3 * 4 = 12 bytes once
// add_accessor has multiplied in component_count.
std::uint32_t component_bytes(ComponentType component) {
  switch (component) {
    case ComponentType::Byte:
    case ComponentType::UnsignedByte:
      return 1;
    case ComponentType::Short:
    case ComponentType::UnsignedShort:
      return 2;
    case ComponentType::UnsignedInt:
    case ComponentType::Float:
      break;
  }
  return 4;
}

}  // namespace

// Never answers 0, so add_floats can divide by the result.
std::uint32_t component_count(AccessorType type) noexcept {
  switch (type) {
    case AccessorType::Scalar:
      return 1;
    case AccessorType::Vec2:
      return 2;
    case AccessorType::Vec3:
      return 3;
    case AccessorType::Vec4:
      return 4;
    case AccessorType::Mat4:
      break;
  }
  return 16;
}

const char* type_name(AccessorType type) noexcept {
  switch (type) {
    case AccessorType::Scalar:
      return "SCALAR";
    case AccessorType::Vec2:
      return "VEC2";
    case AccessorType::Vec3:
      return "VEC3";
    case AccessorType::Vec4:
      return "VEC4";
    case AccessorType::Mat4:
      break;
  }
  return "MAT4";
}

// Copies the bytes, so the caller's data may go away after the call. Offsets given out earlier
// stay true because bin_ only grows at its end.
std::uint32_t Document::add_buffer_view(std::span<const std::uint8_t> bytes, ViewTarget target,
                                        std::uint32_t alignment) {
  // A power of two has a single bit set, so alignment & (alignment - 1) clears it and leaves 0: 8
  // & 7 is 0, while 12 & 11 is 8. The rounding below gives right results for such values only.
  if (alignment < 4 || (alignment & (alignment - 1)) != 0) {
    base::panic("glb: buffer view alignment " + std::to_string(alignment) + " is not a power of two of 4 or more");
  }
  // Counts the whole alignment although the padding is at most alignment - 1 bytes. A sum that
  // passes therefore guarantees that the offset and the length both fit their 32-bit fields.
  if (bin_.size() + bytes.size() + alignment > std::numeric_limits<std::uint32_t>::max()) {
    base::panic("glb: the binary chunk would pass 4 GiB");
  }
  // Rounds the size up to a multiple of the alignment and fills the gap with zeros: 10 bytes at
  // alignment 4 become (10 + 3) & ~3 = 12, and 12 stays 12. The offset has to be read between this
  // and the insert.
  bin_.resize((bin_.size() + alignment - 1) & ~std::size_t{alignment - 1}, 0);
  const auto offset = static_cast<std::uint32_t>(bin_.size());
  bin_.insert(bin_.end(), bytes.begin(), bytes.end());
  views_.push_back({offset, static_cast<std::uint32_t>(bytes.size()), target});
  return static_cast<std::uint32_t>(views_.size() - 1);
}

// The accessor is taken to start at the first byte of its view with its elements packed without
// gaps, as json writes neither an accessor offset nor a stride. Data that is laid out otherwise
// needs a view of its own.
std::uint32_t Document::add_accessor(Accessor accessor) {
  check_index(accessor.buffer_view, views_.size(), "accessor's buffer view");
  // Widened before multiplying: a large count times 16 components of 4 bytes can reach about 2^38,
  // which would wrap in 32 bits and slip past the test. Three VEC3 floats need 3 * 3 * 4 = 36
  // bytes; a longer view is accepted.
  const std::uint64_t needed =
      std::uint64_t{accessor.count} * component_count(accessor.type) * component_bytes(accessor.component);
  if (needed > views_[accessor.buffer_view].length) {
    base::panic("glb: accessor of " + std::to_string(accessor.count) + " elements needs " + std::to_string(needed) +
                " bytes of a " + std::to_string(views_[accessor.buffer_view].length) + "-byte view");
  }
  accessors_.push_back(std::move(accessor));
  return static_cast<std::uint32_t>(accessors_.size() - 1);
}

std::uint32_t Document::add_floats(std::span<const float> values, AccessorType type, bool bounds, ViewTarget target) {
  const std::uint32_t components = component_count(type);
  // The empty span needs its own test because 0 % components is 0. Testing before add_buffer_view
  // means that refused values put nothing into bin_.
  if (values.empty() || values.size() % components != 0) {
    base::panic("glb: " + std::to_string(values.size()) + " floats are no whole number of " + type_name(type));
  }
  Accessor accessor;
  accessor.buffer_view = add_buffer_view(
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(values.data()), values.size_bytes()), target);
  accessor.component = ComponentType::Float;
  accessor.type = type;
  accessor.count = static_cast<std::uint32_t>(values.size() / components);
  if (bounds) {
    // Starting from the infinities lets the first value of each component replace both bounds. The
    // values are interleaved, so i % components finds the component: the VEC2 values 1, 5, 3, 2
    // end with min 1, 2 and max 3, 5.
    accessor.min.assign(components, std::numeric_limits<double>::infinity());
    accessor.max.assign(components, -std::numeric_limits<double>::infinity());
    for (std::size_t i = 0; i < values.size(); ++i) {
      const std::size_t c = i % components;
      accessor.min[c] = std::min(accessor.min[c], static_cast<double>(values[i]));
      accessor.max[c] = std::max(accessor.max[c], static_cast<double>(values[i]));
    }
  }
  return add_accessor(std::move(accessor));
}

std::uint32_t Document::add_indices(std::span<const std::uint32_t> indices) {
  if (indices.empty()) base::panic("glb: no indices");
  const std::uint32_t largest = *std::max_element(indices.begin(), indices.end());
  Accessor accessor;
  accessor.type = AccessorType::Scalar;
  accessor.count = static_cast<std::uint32_t>(indices.size());
  // A double holds every 32-bit integer exactly, so no index is rounded on its way through the
  // bounds. json writes them as integers because the component type is not Float.
  accessor.min = {static_cast<double>(*std::min_element(indices.begin(), indices.end()))};
  accessor.max = {static_cast<double>(largest)};
  // The largest index decides the width, not the number of indices: 100000 indices into 300
  // vertices take 2 bytes each, while a single index of 70000 makes all of them take 4.
  if (largest <= std::numeric_limits<std::uint16_t>::max()) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(indices.size() * 2);
    for (const std::uint32_t index : indices) {
      // Low byte first: 300 is 0x012C and gives 2C 01. Three indices make 6 bytes, and
      // add_buffer_view then starts the next view at a multiple of 4.
      bytes.push_back(static_cast<std::uint8_t>(index));
      bytes.push_back(static_cast<std::uint8_t>(index >> 8U));
    }
    accessor.component = ComponentType::UnsignedShort;
    accessor.buffer_view = add_buffer_view(bytes, ViewTarget::Indices);
  } else {
    accessor.component = ComponentType::UnsignedInt;
    accessor.buffer_view = add_buffer_view(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(indices.data()), indices.size_bytes()),
        ViewTarget::Indices);
  }
  return add_accessor(std::move(accessor));
}

std::uint32_t Document::add_joints(std::span<const std::uint16_t> joints) {
  if (joints.empty() || joints.size() % 4 != 0) base::panic("glb: joints come in fours");
  Accessor accessor;
  accessor.buffer_view = add_buffer_view(
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(joints.data()), joints.size_bytes()),
      ViewTarget::Vertices);
  accessor.component = ComponentType::UnsignedShort;
  accessor.type = AccessorType::Vec4;
  // Counts vertices, not joint numbers, so 8 values give a count of 2. The numbers are positions
  // in a skin's joints list rather than node indices, and they are not compared with any skin
  // here.
  accessor.count = static_cast<std::uint32_t>(joints.size() / 4);
  return add_accessor(std::move(accessor));
}

std::uint32_t Document::add_png_image(std::span<const std::uint8_t> png, std::string name) {
  // The bytes are stored as given, without a look at their content. The empty uri marks the
  // picture as lying in the buffer, which is what json tests.
  images_.push_back({add_buffer_view(png), std::move(name), {}});
  return static_cast<std::uint32_t>(images_.size() - 1);
}

std::uint32_t Document::add_image_file(std::string uri, std::string name) {
  // The view of 0 only fills the field; json does not read it for an image with a uri.
  images_.push_back({0, std::move(name), std::move(uri)});
  return static_cast<std::uint32_t>(images_.size() - 1);
}

std::uint32_t Document::add_texture(std::uint32_t image) {
  check_index(image, images_.size(), "texture's image");
  // A texture is stored as a bare image index because the sampler is the same for all of them.
  // Adding one image twice gives two textures.
  textures_.push_back(image);
  return static_cast<std::uint32_t>(textures_.size() - 1);
}

// Like the mesh, node, skin, animation and scene calls below, this does not look at the references
// inside the object. A node can thus name a child that is added after it, as long as the child
// exists when the file is written.
std::uint32_t Document::add_material(Material material) {
  materials_.push_back(std::move(material));
  return static_cast<std::uint32_t>(materials_.size() - 1);
}

std::uint32_t Document::add_mesh(Mesh mesh) {
  meshes_.push_back(std::move(mesh));
  return static_cast<std::uint32_t>(meshes_.size() - 1);
}

std::uint32_t Document::add_node(Node node) {
  nodes_.push_back(std::move(node));
  return static_cast<std::uint32_t>(nodes_.size() - 1);
}

std::uint32_t Document::add_skin(Skin skin) {
  skins_.push_back(std::move(skin));
  return static_cast<std::uint32_t>(skins_.size() - 1);
}

std::uint32_t Document::add_animation(Animation animation) {
  animations_.push_back(std::move(animation));
  return static_cast<std::uint32_t>(animations_.size() - 1);
}

std::uint32_t Document::add_scene(Scene scene) {
  scenes_.push_back(std::move(scene));
  return static_cast<std::uint32_t>(scenes_.size() - 1);
}

namespace {

// The detail of `index` in `details`, grown with defaults as far as needed.
template <class T>
T& detail_of(std::vector<T>& details, std::uint32_t index, std::size_t count, std::string_view what) {
  // `count` is the number of objects, not of details, so a details vector never gets longer than
  // the vector of its objects. check relies on this when it uses a detail's position as a mesh
  // index.
  check_index(index, count, what);
  // Grows only as far as `index`: asking first for node 4 makes five entries, four of them
  // defaults. The resize can move the entries, which ends earlier references into the same vector.
  if (details.size() <= index) details.resize(index + 1);
  return details[index];
}

// The detail of `index`, or a default one when none was given.
template <class T>
const T& detail_or_default(const std::vector<T>& details, std::size_t index) {
  // One default per type, shared by every lookup that misses. Being static it outlives the call,
  // so the reference stays good, and it is handed out as const because a change would show in
  // every object without details.
  static const platform::base::NeverDestroyed<T> none;
  return index < details.size() ? details[index] : none.get();
}

}  // namespace

// The entry is made on the first call even if the caller then sets nothing. That leaves the file
// unchanged, since json treats a default entry and a missing one alike. The same holds for the
// getters below.
NodeDetail& Document::node_detail(std::uint32_t node) {
  return detail_of(node_details_, node, nodes_.size(), "detailed node");
}
MeshDetail& Document::mesh_detail(std::uint32_t mesh) {
  return detail_of(mesh_details_, mesh, meshes_.size(), "detailed mesh");
}
MaterialDetail& Document::material_detail(std::uint32_t material) {
  return detail_of(material_details_, material, materials_.size(), "detailed material");
}
std::string& Document::scene_extras(std::uint32_t scene) {
  return detail_of(scene_extras_, scene, scenes_.size(), "scene");
}
std::string& Document::skin_extras(std::uint32_t skin) { return detail_of(skin_extras_, skin, skins_.size(), "skin"); }
std::string& Document::animation_extras(std::uint32_t animation) {
  return detail_of(animation_extras_, animation, animations_.size(), "animation");
}

std::uint32_t Document::add_camera(Camera camera) {
  cameras_.push_back(std::move(camera));
  return static_cast<std::uint32_t>(cameras_.size() - 1);
}

std::uint32_t Document::add_light(Light light) {
  lights_.push_back(std::move(light));
  return static_cast<std::uint32_t>(lights_.size() - 1);
}

// Covers the references that were not tested on adding. An accessor's view and a texture's image
// were tested then and stay valid, as no object is ever removed.
void Document::check() const {
  for (const Material& material : materials_) {
    if (material.base_color_texture) check_index(*material.base_color_texture, textures_.size(), "material's texture");
  }
  for (const MaterialDetail& material : material_details_) {
    if (material.normal_texture) check_index(*material.normal_texture, textures_.size(), "material's normal texture");
    if (material.emissive_texture) {
      check_index(*material.emissive_texture, textures_.size(), "material's emissive texture");
    }
  }
  for (const Mesh& mesh : meshes_) {
    for (const Primitive& primitive : mesh.primitives) {
      // The attribute name goes into the message, so a bad index reads like "glb: NORMAL 9 names
      // none of 4".
      for (const auto& [name, accessor] : primitive.attributes) check_index(accessor, accessors_.size(), name);
      if (primitive.indices) check_index(*primitive.indices, accessors_.size(), "indices");
      if (primitive.material) check_index(*primitive.material, materials_.size(), "material");
    }
  }
  for (std::size_t m = 0; m < mesh_details_.size(); ++m) {
    // The caller fills the list of primitive details freely, so only here can its length be
    // compared with the mesh. Surplus entries would otherwise vanish silently, as json walks the
    // mesh's own primitives; a shorter list is fine and leaves the rest at defaults.
    if (mesh_details_[m].primitives.size() > meshes_[m].primitives.size()) {
      base::panic("glb: details of " + std::to_string(mesh_details_[m].primitives.size()) + " primitives for a mesh of " +
                  std::to_string(meshes_[m].primitives.size()));
    }
    for (const PrimitiveDetail& primitive : mesh_details_[m].primitives) {
      for (const auto& target : primitive.targets) {
        for (const auto& [name, accessor] : target) check_index(accessor, accessors_.size(), name);
      }
    }
  }
  for (const Node& node : nodes_) {
    if (node.mesh) check_index(*node.mesh, meshes_.size(), "node's mesh");
    if (node.skin) check_index(*node.skin, skins_.size(), "node's skin");
    for (const std::uint32_t child : node.children) check_index(child, nodes_.size(), "child node");
  }
  for (const NodeDetail& node : node_details_) {
    if (node.camera) check_index(*node.camera, cameras_.size(), "node's camera");
    if (node.light) check_index(*node.light, lights_.size(), "node's light");
  }
  for (const Skin& skin : skins_) {
    for (const std::uint32_t joint : skin.joints) check_index(joint, nodes_.size(), "joint");
    if (skin.inverse_bind_matrices) check_index(*skin.inverse_bind_matrices, accessors_.size(), "inverse binds");
    if (skin.skeleton) check_index(*skin.skeleton, nodes_.size(), "skeleton");
  }
  for (const Animation& animation : animations_) {
    for (const AnimationSampler& sampler : animation.samplers) {
      check_index(sampler.input, accessors_.size(), "sampler input");
      check_index(sampler.output, accessors_.size(), "sampler output");
    }
    for (const AnimationChannel& channel : animation.channels) {
      // Counted within this animation alone, unlike node and accessor indices, which run through
      // the whole document. Sampler 0 of two animations means two different samplers.
      check_index(channel.sampler, animation.samplers.size(), "channel's sampler");
      check_index(channel.node, nodes_.size(), "channel's node");
    }
  }
  for (const Scene& scene : scenes_) {
    for (const std::uint32_t node : scene.nodes) check_index(node, nodes_.size(), "scene node");
  }
}

// Writes the text anew on each call and changes nothing, so it can be called between adds. Lists
// without objects are left out as a whole.
std::string Document::json() const {
  check();
  json::Writer w;
  w.begin_object();
  w.key("asset").begin_object().key("generator").string("Ostrel Kestry glTF writer").key("version").string("2.0").end_object();
  std::vector<std::string> used;
  // Keeps the order of first use and drops repeats: with lights present and KHR_lights_punctual
  // also required, the name appears once. The search is linear so that the order, and with it the
  // bytes, follows from the calls alone.
  const auto use = [&used](const std::string& name) {
    if (std::find(used.begin(), used.end(), name) == used.end()) used.push_back(name);
  };
  for (const MaterialDetail& material : material_details_) {
    for (const auto& extension : material.extensions) use(extension.first);
    for (const auto& extension : material.base_color_texture_extensions) use(extension.first);
  }
  if (!lights_.empty()) use("KHR_lights_punctual");
  for (const std::string& name : extensions_required_) use(name);
  if (!used.empty()) {
    w.key("extensionsUsed").begin_array();
    for (const std::string& name : used) w.string(name);
    w.end_array();
  }
  if (!extensions_required_.empty()) {
    w.key("extensionsRequired").begin_array();
    for (const std::string& name : extensions_required_) w.string(name);
    w.end_array();
  }
  // Makes the first scene added the one that readers show by default.
  if (!scenes_.empty()) w.key("scene").unsigned_integer(0);
  const auto named = [&w](const std::string& name) {
    if (!name.empty()) w.key("name").string(name);
  };
  if (!scenes_.empty()) {
    w.key("scenes").begin_array();
    for (std::size_t s = 0; s < scenes_.size(); ++s) {
      const Scene& scene = scenes_[s];
      w.begin_object();
      named(scene.name);
      w.key("nodes");
      write_indices(w, scene.nodes);
      write_extras(w, detail_or_default(scene_extras_, s));
      w.end_object();
    }
    w.end_array();
  }
  if (!nodes_.empty()) {
    w.key("nodes").begin_array();
    for (std::size_t n = 0; n < nodes_.size(); ++n) {
      const Node& node = nodes_[n];
      const NodeDetail& detail = detail_or_default(node_details_, n);
      w.begin_object();
      named(node.name);
      // glTF does not allow an empty children array, so a leaf node has no such member.
      if (!node.children.empty()) {
        w.key("children");
        write_indices(w, node.children);
      }
      if (node.mesh) w.key("mesh").unsigned_integer(*node.mesh);
      if (node.skin) w.key("skin").unsigned_integer(*node.skin);
      if (node.translation) write_floats(w.key("translation"), *node.translation);
      if (node.rotation) write_floats(w.key("rotation"), *node.rotation);
      if (node.scale) write_floats(w.key("scale"), *node.scale);
      if (detail.matrix) write_floats(w.key("matrix"), *detail.matrix);
      if (detail.camera) w.key("camera").unsigned_integer(*detail.camera);
      if (!detail.weights.empty()) write_floats(w.key("weights"), detail.weights);
      // Core glTF has no member for lights, so the reference sits in an extension object. The
      // index counts in the document's lights list, written near the end of the text.
      if (detail.light) {
        w.key("extensions").begin_object().key("KHR_lights_punctual").begin_object();
        w.key("light").unsigned_integer(*detail.light).end_object().end_object();
      }
      write_extras(w, detail.extras);
      w.end_object();
    }
    w.end_array();
  }
  if (!meshes_.empty()) {
    w.key("meshes").begin_array();
    for (std::size_t m = 0; m < meshes_.size(); ++m) {
      const Mesh& mesh = meshes_[m];
      const MeshDetail& mesh_detail = detail_or_default(mesh_details_, m);
      w.begin_object();
      named(mesh.name);
      w.key("primitives").begin_array();
      for (std::size_t p = 0; p < mesh.primitives.size(); ++p) {
        const Primitive& primitive = mesh.primitives[p];
        // For a mesh without details, mesh_detail is the shared default with an empty primitives
        // list, so this lookup misses too and gives the default primitive detail.
        const PrimitiveDetail& detail = detail_or_default(mesh_detail.primitives, p);
        w.begin_object().key("attributes").begin_object();
        for (const auto& [name, accessor] : primitive.attributes) w.key(name).unsigned_integer(accessor);
        w.end_object();
        if (primitive.indices) w.key("indices").unsigned_integer(*primitive.indices);
        if (primitive.material) w.key("material").unsigned_integer(*primitive.material);
        // Mode 4 is a triangle list in glTF, so the indices are read in threes.
        w.key("mode").unsigned_integer(4);
        if (!detail.targets.empty()) {
          w.key("targets").begin_array();
          for (const auto& target : detail.targets) {
            w.begin_object();
            for (const auto& [name, accessor] : target) w.key(name).unsigned_integer(accessor);
            w.end_object();
          }
          w.end_array();
        }
        write_extras(w, detail.extras);
        w.end_object();
      }
      w.end_array();
      // These are the defaults for the mesh; weights written on a node take their place for that
      // node.
      if (!mesh_detail.weights.empty()) write_floats(w.key("weights"), mesh_detail.weights);
      write_extras(w, mesh_detail.extras);
      w.end_object();
    }
    w.end_array();
  }
  if (!materials_.empty()) {
    w.key("materials").begin_array();
    for (std::size_t m = 0; m < materials_.size(); ++m) {
      const Material& material = materials_[m];
      const MaterialDetail& detail = detail_or_default(material_details_, m);
      w.begin_object();
      named(material.name);
      w.key("pbrMetallicRoughness").begin_object();
      write_floats(w.key("baseColorFactor"), material.base_color);
      if (material.base_color_texture) {
        w.key("baseColorTexture").begin_object().key("index").unsigned_integer(*material.base_color_texture);
        // Readers assume set 0 when the member is absent. Black emissive, the opaque alpha mode
        // and single-sided are likewise left out below, whereas the base color, metallic and
        // roughness factors are written even at their defaults.
        if (detail.base_color_tex_coord != 0) w.key("texCoord").unsigned_integer(detail.base_color_tex_coord);
        write_extensions(w, detail.base_color_texture_extensions);
        w.end_object();
      }
      w.key("metallicFactor").float32(material.metallic).key("roughnessFactor").float32(material.roughness);
      w.end_object();
      if (detail.normal_texture) {
        w.key("normalTexture").begin_object().key("index").unsigned_integer(*detail.normal_texture).end_object();
      }
      if (detail.emissive_texture) {
        w.key("emissiveTexture").begin_object().key("index").unsigned_integer(*detail.emissive_texture).end_object();
      }
      if (detail.emissive != std::array<float, 3>{0, 0, 0}) write_floats(w.key("emissiveFactor"), detail.emissive);
      if (detail.alpha_mode != AlphaMode::Opaque) w.key("alphaMode").string(alpha_mode_name(detail.alpha_mode));
      // Written whenever it is set, whatever the alpha mode, though readers use it with MASK only.
      if (detail.alpha_cutoff) w.key("alphaCutoff").float32(*detail.alpha_cutoff);
      if (material.double_sided) w.key("doubleSided").boolean(true);
      write_extensions(w, detail.extensions);
      write_extras(w, detail.extras);
      w.end_object();
    }
    w.end_array();
  }
  if (!skins_.empty()) {
    w.key("skins").begin_array();
    for (std::size_t s = 0; s < skins_.size(); ++s) {
      const Skin& skin = skins_[s];
      w.begin_object();
      named(skin.name);
      if (skin.inverse_bind_matrices) w.key("inverseBindMatrices").unsigned_integer(*skin.inverse_bind_matrices);
      if (skin.skeleton) w.key("skeleton").unsigned_integer(*skin.skeleton);
      w.key("joints");
      write_indices(w, skin.joints);
      write_extras(w, detail_or_default(skin_extras_, s));
      w.end_object();
    }
    w.end_array();
  }
  if (!animations_.empty()) {
    w.key("animations").begin_array();
    for (std::size_t a = 0; a < animations_.size(); ++a) {
      const Animation& animation = animations_[a];
      w.begin_object();
      named(animation.name);
      w.key("channels").begin_array();
      for (const AnimationChannel& channel : animation.channels) {
        w.begin_object().key("sampler").unsigned_integer(channel.sampler);
        w.key("target").begin_object().key("node").unsigned_integer(channel.node).key("path").string(path_name(channel.path));
        // Closes the target first and then the channel.
        w.end_object().end_object();
      }
      w.end_array().key("samplers").begin_array();
      for (const AnimationSampler& sampler : animation.samplers) {
        w.begin_object().key("input").unsigned_integer(sampler.input);
        w.key("interpolation").string(interpolation_name(sampler.interpolation));
        w.key("output").unsigned_integer(sampler.output).end_object();
      }
      w.end_array();
      write_extras(w, detail_or_default(animation_extras_, a));
      w.end_object();
    }
    w.end_array();
  }
  if (!cameras_.empty()) {
    w.key("cameras").begin_array();
    for (const Camera& camera : cameras_) {
      w.begin_object();
      named(camera.name);
      if (camera.orthographic) {
        w.key("type").string("orthographic").key("orthographic").begin_object();
        w.key("xmag").float32(camera.xmag).key("ymag").float32(camera.ymag);
        // glTF demands a far plane for an orthographic camera, so 100 is written when none is set.
        // A perspective camera may go without one, which means an infinite projection, and so the
        // branch below leaves it out.
        w.key("zfar").float32(camera.zfar.value_or(100.0f)).key("znear").float32(camera.znear).end_object();
      } else {
        w.key("type").string("perspective").key("perspective").begin_object();
        if (camera.aspect_ratio) w.key("aspectRatio").float32(*camera.aspect_ratio);
        w.key("yfov").float32(camera.yfov);
        if (camera.zfar) w.key("zfar").float32(*camera.zfar);
        w.key("znear").float32(camera.znear).end_object();
      }
      write_extras(w, camera.extras);
      w.end_object();
    }
    w.end_array();
  }
  if (!textures_.empty()) {
    w.key("textures").begin_array();
    for (const std::uint32_t image : textures_) {
      // Every texture names sampler 0, the single entry of the samplers array written right after
      // this one. The two arrays have to appear together, which is why they share one condition.
      w.begin_object().key("sampler").unsigned_integer(0).key("source").unsigned_integer(image).end_object();
    }
    w.end_array();
    // Linear filtering, mip-mapped minification, repeating on both axes.
    w.key("samplers").begin_array().begin_object();
    w.key("magFilter").unsigned_integer(9729).key("minFilter").unsigned_integer(9987);
    w.key("wrapS").unsigned_integer(10497).key("wrapT").unsigned_integer(10497);
    w.end_object().end_array();
  }
  if (!images_.empty()) {
    w.key("images").begin_array();
    for (const Image& image : images_) {
      w.begin_object();
      named(image.name);
      // An image has either a uri or a buffer view, never both, so this closes the object and
      // skips the buffer form.
      if (!image.uri.empty()) {
        w.key("uri").string(image.uri).end_object();
        continue;
      }
      // A picture in the buffer has no file name to tell its format, so glTF requires the MIME
      // type beside the view.
      w.key("bufferView").unsigned_integer(image.view).key("mimeType").string("image/png").end_object();
    }
    w.end_array();
  }
  if (!accessors_.empty()) {
    w.key("accessors").begin_array();
    for (const Accessor& accessor : accessors_) {
      w.begin_object();
      w.key("bufferView").unsigned_integer(accessor.buffer_view);
      w.key("componentType").unsigned_integer(static_cast<std::uint32_t>(accessor.component));
      if (accessor.normalized) w.key("normalized").boolean(true);
      w.key("count").unsigned_integer(accessor.count);
      w.key("type").string(type_name(accessor.type));
      const bool floats = accessor.component == ComponentType::Float;
      // Both bounds go through the same steps, min first, and an empty one is left out. Each holds
      // one value per component, so a VEC3 accessor from add_floats has three.
      for (const auto& [key, bound] : {std::pair{"min", &accessor.min}, std::pair{"max", &accessor.max}}) {
        if (bound->empty()) continue;
        w.key(key).begin_array();
        for (const double value : *bound) {
          if (floats) {
            // Loses nothing for bounds from add_floats, which were floats to begin with. Written
            // as a double, 0.1f would come out as 0.10000000149011612.
            w.float32(static_cast<float>(value));
          } else {
            w.unsigned_integer(static_cast<std::uint64_t>(value));
          }
        }
        w.end_array();
      }
      w.end_object();
    }
    w.end_array();
  }
  if (!views_.empty()) {
    w.key("bufferViews").begin_array();
    for (const View& view : views_) {
      // All views lie in buffer 0, the only one there is, and their offsets count from its start.
      w.begin_object().key("buffer").unsigned_integer(0);
      w.key("byteOffset").unsigned_integer(view.offset).key("byteLength").unsigned_integer(view.length);
      if (view.target != ViewTarget::None) w.key("target").unsigned_integer(static_cast<std::uint32_t>(view.target));
      w.end_object();
    }
    w.end_array();
    // Without a uri, the first buffer of a GLB file is its binary chunk, so the JSON text alone
    // does not carry the data. The length leaves out the padding at the end of the chunk: 10 bytes
    // are declared as 10 although write_glb stores 12.
    w.key("buffers").begin_array().begin_object().key("byteLength").unsigned_integer(bin_.size()).end_object().end_array();
  }
  if (!lights_.empty()) {
    // The position in this list is the index that add_light answered and that nodes refer to.
    w.key("extensions").begin_object().key("KHR_lights_punctual").begin_object().key("lights").begin_array();
    for (const Light& light : lights_) {
      w.begin_object();
      named(light.name);
      w.key("type").string(light_type_name(light.type));
      write_floats(w.key("color"), light.color);
      w.key("intensity").float32(light.intensity);
      if (light.range) w.key("range").float32(*light.range);
      // Cone angles belong to spot lights alone; values set on another type do not reach the file.
      if (light.type == LightType::Spot) {
        w.key("spot").begin_object().key("innerConeAngle").float32(light.inner_cone_angle);
        w.key("outerConeAngle").float32(light.outer_cone_angle).end_object();
      }
      write_extras(w, light.extras);
      w.end_object();
    }
    w.end_array().end_object().end_object();
  }
  write_extras(w, extras_);
  w.end_object();
  return w.take();
}

std::vector<std::uint8_t> Document::write_glb() const {
  std::string text = json();
  // JSON allows spaces after the value, so the padded text still parses. A text of 61 bytes
  // becomes (61 + 3) & ~3 = 64.
  text.resize((text.size() + 3) & ~std::size_t{3}, ' ');
  const std::size_t bin_length = (bin_.size() + 3) & ~std::size_t{3};
  const bool has_bin = !bin_.empty();
  // The file header takes 12 bytes, and each chunk has 8 for its length and type. A padded text of
  // 64 bytes and 10 binary bytes give 12 + 8 + 64 + 8 + 12 = 104. With no binary data the second
  // chunk is left out entirely.
  const std::size_t total = 12 + 8 + text.size() + (has_bin ? 8 + bin_length : 0);
  // add_buffer_view limits bin_ alone, and the text and headers come on top of it. The 32-bit
  // casts below rely on this test.
  if (total > std::numeric_limits<std::uint32_t>::max()) base::panic("glb: the file would pass 4 GiB");
  std::vector<std::uint8_t> out;
  out.reserve(total);
  put_le32(out, 0x46546C67U);  // "glTF"
  put_le32(out, 2);
  put_le32(out, static_cast<std::uint32_t>(total));
  // A chunk's length counts its padding but not its own 8-byte header.
  put_le32(out, static_cast<std::uint32_t>(text.size()));
  put_le32(out, 0x4E4F534AU);  // "JSON"
  out.insert(out.end(), text.begin(), text.end());
  if (has_bin) {
    put_le32(out, static_cast<std::uint32_t>(bin_length));
    put_le32(out, 0x004E4942U);  // "BIN\0"
    out.insert(out.end(), bin_.begin(), bin_.end());
    // The total includes the padding, so this adds the last 0 to 3 zeros: in the example above,
    // from 102 to 104 bytes.
    out.resize(total, 0);
  }
  return out;
}

}  // namespace platform::gltf_writer
