// The references between a document's objects: every index names an object of its array, and
// the nodes' children lists give each node at most one parent. Cycles, the default scene and
// byte ranges are left to the import.
#include "platform/gltf/parser.hpp"

#include "where.hpp"

#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace platform::gltf {

namespace {

using Status = base::Expected<void, Error>;

// One kind of object to refer to: how many there are and what they are called.
struct Target {
  // Exclusive upper bound for an index: with a count of 4, indices 0 to 3 are valid, and with 0
  // none is.
  std::size_t count;
  // The two names are used only in error text: "one" when the count is exactly 1, "many"
  // otherwise, including 0. They are views, so they must refer to text that outlives the target,
  // as string literals do.
  std::string_view one;
  std::string_view many;
};

// "node 3: child 9 out of range (4 nodes)".
Status check(const Where& where, std::string_view what, Index index, const Target& target) {
  if (index < target.count) return {};
  // The location text is put together only once an index has failed; a valid one has already
  // returned.
  std::string message = where.text() + ": " + std::string(what) + " " + std::to_string(index) +
                        " out of range (" + std::to_string(target.count) + " " +
                        std::string(target.count == 1 ? target.one : target.many) + ")";
  return base::Unexpected<Error>(Error{ErrorKind::Reference, std::move(message), {}});
}

// Overload for optional references: an absent index counts as valid, a present one gets the same
// range test. Dereferencing passes a plain Index, which selects the overload above and not this
// one again.
Status check(const Where& where, std::string_view what, const std::optional<Index>& index,
             const Target& target) {
  return index ? check(where, what, *index, target) : Status{};
}

// Evaluates expr once and, if it failed, returns that failure from the enclosing function, which
// must therefore return a type that Status converts to. The do/while wrapper makes it a single
// statement, so it can be the body of an unbraced for loop.
#define GLTF_CHECK(expr)                           \
  do {                                             \
    if (auto done_ = (expr); !done_) return done_; \
  } while (false)

// Shared by a primitive's own attributes and its morph targets; the caller's Where tells the two
// apart in the message.
Status attributes(const Where& where, const std::vector<Attribute>& list, const Target& accessors) {
  for (const Attribute& attribute : list) {
    // The semantic goes into the message, as in "attribute POSITION accessor 7 out of range (5
    // accessors)". The joined string is a temporary that lives until check returns, so viewing it
    // there is valid.
    GLTF_CHECK(check(where, "attribute " + attribute.semantic + " accessor", attribute.accessor, accessors));
  }
  return {};
}

// Checks one optional texture slot of a material; member is the slot's name and becomes a level of
// its own in the error's location.
Status texture_info(const Where& outer, std::string_view member, const std::optional<TextureInfo>& info,
                    const Target& textures) {
  if (!info) return {};
  // This level has a name but no index, and it points to outer, so outer must stay alive until
  // check has produced its text.
  const Where where{member, std::nullopt, &outer};
  return check(where, "texture", info->index, textures);
}

}  // namespace

// Stops at the first bad reference, so the order of the loops decides which error is reported when
// a document has several.
Status validate(const Document& doc) {
  // The counts are taken once, up front, and stay correct because doc is const and its arrays keep
  // their size throughout the checks.
  const Target nodes{doc.nodes.size(), "node", "nodes"};
  const Target meshes{doc.meshes.size(), "mesh", "meshes"};
  const Target skins{doc.skins.size(), "skin", "skins"};
  const Target cameras{doc.cameras.size(), "camera", "cameras"};
  const Target lights{doc.lights.size(), "light", "lights"};
  const Target materials{doc.materials.size(), "material", "materials"};
  const Target accessors{doc.accessors.size(), "accessor", "accessors"};
  const Target views{doc.buffer_views.size(), "buffer view", "buffer views"};
  const Target buffers{doc.buffers.size(), "buffer", "buffers"};
  const Target textures{doc.textures.size(), "texture", "textures"};
  const Target samplers{doc.samplers.size(), "sampler", "samplers"};
  const Target images{doc.images.size(), "image", "images"};

  for (std::size_t s = 0; s < doc.scenes.size(); ++s) {
    const Where where{"scene", static_cast<Index>(s)};
    for (const Index node : doc.scenes[s].nodes) GLTF_CHECK(check(where, "node", node, nodes));
  }

  // parent[c] is the node that lists c as a child; NONE while no node does.
  constexpr Index NONE = std::numeric_limits<Index>::max();
  std::vector<Index> parent(doc.nodes.size(), NONE);
  for (std::size_t n = 0; n < doc.nodes.size(); ++n) {
    const Node& node = doc.nodes[n];
    const Where where{"node", static_cast<Index>(n)};
    for (const Index child : node.children) {
      // Must come before parent[child] is touched: parent has one entry per node and its subscript
      // is unchecked, so a bad index would read and write outside it.
      GLTF_CHECK(check(where, "child", child, nodes));
      // If node 1 lists 4 and node 3 lists it too, parent[4] is 1 when n is 3, giving "already a
      // child of node 1". If node 3 lists 4 twice, parent[4] is already 3, giving "listed twice".
      if (parent[child] != NONE) {
        std::string message =
            where.text() + ": child " + std::to_string(child) +
            (parent[child] == n ? " listed twice"
                                : " already a child of node " + std::to_string(parent[child]));
        return base::Unexpected<Error>(Error{ErrorKind::Reference, std::move(message), {}});
      }
      parent[child] = static_cast<Index>(n);
    }
    GLTF_CHECK(check(where, "mesh", node.mesh, meshes));
    GLTF_CHECK(check(where, "skin", node.skin, skins));
    GLTF_CHECK(check(where, "camera", node.camera, cameras));
    GLTF_CHECK(check(where, "light", node.light, lights));
  }

  for (std::size_t m = 0; m < doc.meshes.size(); ++m) {
    const Where mesh{"mesh", static_cast<Index>(m)};
    for (std::size_t p = 0; p < doc.meshes[m].primitives.size(); ++p) {
      const Primitive& primitive = doc.meshes[m].primitives[p];
      // Locations are chained by address, target to primitive to mesh, so each outer Where is a
      // named local that outlives the inner ones.
      const Where where{"primitive", static_cast<Index>(p), &mesh};
      GLTF_CHECK(attributes(where, primitive.attributes, accessors));
      GLTF_CHECK(check(where, "indices accessor", primitive.indices, accessors));
      GLTF_CHECK(check(where, "material", primitive.material, materials));
      for (std::size_t t = 0; t < primitive.targets.size(); ++t) {
        const Where target{"target", static_cast<Index>(t), &where};
        GLTF_CHECK(attributes(target, primitive.targets[t], accessors));
      }
    }
  }

  for (std::size_t m = 0; m < doc.materials.size(); ++m) {
    const Material& material = doc.materials[m];
    const Where where{"material", static_cast<Index>(m)};
    const Where pbr{"pbrMetallicRoughness", std::nullopt, &where};
    GLTF_CHECK(texture_info(pbr, "baseColorTexture", material.pbr.base_color_texture, textures));
    GLTF_CHECK(
        texture_info(pbr, "metallicRoughnessTexture", material.pbr.metallic_roughness_texture, textures));
    // These three slots belong to the material itself, so their location hangs from where and
    // skips the pbr level.
    GLTF_CHECK(texture_info(where, "normalTexture", material.normal_texture, textures));
    GLTF_CHECK(texture_info(where, "occlusionTexture", material.occlusion_texture, textures));
    GLTF_CHECK(texture_info(where, "emissiveTexture", material.emissive_texture, textures));
  }

  for (std::size_t t = 0; t < doc.textures.size(); ++t) {
    const Where where{"texture", static_cast<Index>(t)};
    GLTF_CHECK(check(where, "sampler", doc.textures[t].sampler, samplers));
    GLTF_CHECK(check(where, "image", doc.textures[t].source, images));
  }
  for (std::size_t i = 0; i < doc.images.size(); ++i) {
    const Where where{"image", static_cast<Index>(i)};
    GLTF_CHECK(check(where, "buffer view", doc.images[i].buffer_view, views));
  }

  for (std::size_t a = 0; a < doc.accessors.size(); ++a) {
    const Accessor& accessor = doc.accessors[a];
    const Where where{"accessor", static_cast<Index>(a)};
    GLTF_CHECK(check(where, "buffer view", accessor.buffer_view, views));
    // The sparse part is optional and is dereferenced only when present; its two buffer views are
    // checked in addition to the accessor's own.
    if (accessor.sparse) {
      GLTF_CHECK(check(where, "sparse indices buffer view", accessor.sparse->indices.buffer_view, views));
      GLTF_CHECK(check(where, "sparse values buffer view", accessor.sparse->values.buffer_view, views));
    }
  }
  for (std::size_t v = 0; v < doc.buffer_views.size(); ++v) {
    const Where where{"bufferView", static_cast<Index>(v)};
    GLTF_CHECK(check(where, "buffer", doc.buffer_views[v].buffer, buffers));
  }

  for (std::size_t s = 0; s < doc.skins.size(); ++s) {
    const Skin& skin = doc.skins[s];
    const Where where{"skin", static_cast<Index>(s)};
    // Joints are node indices, but unlike children they are tested for range only: a joint listed
    // twice passes.
    for (const Index joint : skin.joints) GLTF_CHECK(check(where, "joint", joint, nodes));
    GLTF_CHECK(check(where, "skeleton node", skin.skeleton, nodes));
    GLTF_CHECK(check(where, "inverseBindMatrices accessor", skin.inverse_bind_matrices, accessors));
  }

  for (std::size_t a = 0; a < doc.animations.size(); ++a) {
    const Animation& animation = doc.animations[a];
    const Where where{"animation", static_cast<Index>(a)};
    // A channel's sampler indexes the samplers of its own animation, not the document's texture
    // samplers. With 2 samplers here and 5 in the document, index 3 is rejected.
    const Target own_samplers{animation.samplers.size(), "sampler", "samplers"};
    for (std::size_t c = 0; c < animation.channels.size(); ++c) {
      const Where channel{"channel", static_cast<Index>(c), &where};
      GLTF_CHECK(check(channel, "sampler", animation.channels[c].sampler, own_samplers));
      GLTF_CHECK(check(channel, "target node", animation.channels[c].node, nodes));
    }
    // Goes through the samplers themselves and not through the channels, so one that no channel
    // uses is still checked.
    for (std::size_t s = 0; s < animation.samplers.size(); ++s) {
      const Where sampler{"sampler", static_cast<Index>(s), &where};
      GLTF_CHECK(check(sampler, "input accessor", animation.samplers[s].input, accessors));
      GLTF_CHECK(check(sampler, "output accessor", animation.samplers[s].output, accessors));
    }
  }
  return {};
}

}  // namespace platform::gltf
