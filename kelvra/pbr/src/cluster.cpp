/*
 * Turns the extracted cluster contents of a view into GPU buffers that say, for each cluster,
 * where its object indices start and how many objects of each kind it has. The data takes one of
 * two forms, chosen by the binding type given at construction: fixed uniform arrays with packed
 * words, or growing storage lists. A single walk over the elements serves both forms through a
 * sink, resolving lights and decals by entity and probes by their place among the view's nearest.
 * Filling changes only the CPU copy, so the buffers must be written afterwards for the GPU to see
 * it.
 */
#include "kelvra_pbr/cluster.hpp"

#include "kelvra_pbr/decal/clustered.hpp"

#include <kelvra_ecs/world/world.hpp>
#include <kelvra_light/cluster/config.hpp>
#include <kelvra_render/renderer/render_device.hpp>
#include <kelvra_render/renderer/render_queue.hpp>
#include <kelvra_render/settings/render_resources.hpp>
#include <platform/log/log.hpp>

#include <algorithm>

namespace kelvra_pbr::cluster {

namespace gpu = platform::gpu;
namespace layout = platform::buffer_layout;

// These sizes pin the layout shared with the shaders, so changing a field breaks the build instead
// of the rendering. In the uniform form 16320 / 80 gives 204 object records; one more would pass
// 16384 bytes.
static_assert(layout::layout_of<layout::AddressSpace::Storage, GpuClusterableObject>().size == 80);
static_assert(layout::layout_of<layout::AddressSpace::Uniform, GpuClusterableObjectsUniform>().size == 16320);
// 16384 bytes are 1024 vectors of four words, with one word for each cluster, so 4096 clusters.
static_assert(layout::layout_of<layout::AddressSpace::Uniform, GpuClusterOffsetsAndCountsUniform>().size == 16384);
// A storage list is measured with a single element: one cluster entry is two four-word vectors, 32
// bytes, and one index is 4 bytes.
static_assert(layout::min_size<layout::AddressSpace::Storage, GpuClusterOffsetsAndCountsStorage>() == 32);
static_assert(layout::min_size<layout::AddressSpace::Storage, GpuClusterableObjectIndexListsStorage>() == 4);

namespace {

// Component `c` (0 to 3: x, y, z, w) of `v`.
std::uint32_t& cluster_vector_component(vecmath::UVec4& v, std::size_t c) noexcept {
  switch (c) {
    case 0: return v.x;
    case 1: return v.y;
    case 2: return v.z;
    default: return v.w;
  }
}

}  // namespace

bool is_storage_binding(const gpu::BindingType& binding_type) noexcept {
  return binding_type.kind == gpu::BindingKind::StorageBuffer;
}

// The form picked here decides the branch taken by the other methods. The binding type passed to
// min_binding_size has to be of the same kind, because the two forms differ in size.
GpuClusterableObjectBuffer::GpuClusterableObjectBuffer(const gpu::BindingType& binding_type)
    : form_(is_storage_binding(binding_type) ? std::variant<Uniform, Storage>(Storage{}) : std::variant<Uniform, Storage>(Uniform{})) {}

void GpuClusterableObjectBuffer::replace_all(std::span<const GpuClusterableObject> objects) {
  if (auto* uniform = std::get_if<Uniform>(&form_)) {
    auto& records = *uniform->buffer.get_mut();
    // The uniform array cannot grow, so objects past its end are dropped, and records past the
    // copied ones keep their earlier content. The storage list below takes the exact length of the
    // input instead.
    const std::size_t kept = std::min(objects.size(), records.size());
    std::copy_n(objects.begin(), kept, records.begin());
  } else {
    auto& list = std::get<Storage>(form_).buffer.get_mut();
    list.assign(objects.begin(), objects.end());
  }
}

void GpuClusterableObjectBuffer::write_buffer(const kelvra_render::renderer::RenderDevice& device,
                                              const kelvra_render::renderer::RenderQueue& queue) {
  std::visit([&](auto& form) { form.buffer.write_buffer(device, queue); }, form_);
}

std::optional<gpu::BindingResource> GpuClusterableObjectBuffer::binding() const {
  return std::visit([](const auto& form) { return form.buffer.binding(); }, form_);
}

std::uint64_t GpuClusterableObjectBuffer::min_binding_size(const gpu::BindingType& binding_type) noexcept {
  return is_storage_binding(binding_type) ? layout::min_size<layout::AddressSpace::Storage, GpuClusterableObjectsStorage>()
                                  : layout::min_size<layout::AddressSpace::Uniform, GpuClusterableObjectsUniform>();
}

ViewClusterBindings::ViewClusterBindings(const gpu::BindingType& binding_type)
    : buffers_(is_storage_binding(binding_type) ? std::variant<Uniform, Storage>(Storage{})
                                        : std::variant<Uniform, Storage>(Uniform{})) {}

void ViewClusterBindings::reset() {
  if (auto* uniform = std::get_if<Uniform>(&buffers_)) {
    uniform->index_lists.get_mut()->fill(vecmath::UVec4{0, 0, 0, 0});
    uniform->offsets_and_counts.get_mut()->fill(vecmath::UVec4{0, 0, 0, 0});
  } else {
    auto& storage = std::get<Storage>(buffers_);
    storage.index_lists.get_mut().clear();
    storage.offsets_and_counts.get_mut().clear();
  }
}

void ViewClusterBindings::push_cluster(std::uint32_t offset, const ClusterObjectCounts& counts) {
  if (auto* uniform = std::get_if<Uniform>(&buffers_)) {
    // A rejected cluster leaves the count unchanged, so each further call warns again and writes
    // nothing.
    if (cluster_count_ >= MAX_UNIFORM_CLUSTERS) {
      platform::log::warn(LOG_TARGET, "cluster offset and count out of bounds!");
      return;
    }
    const std::size_t entry = cluster_count_;
    // Four clusters share a vector: entry 6 goes to vector 1, component 2 (z). The packed word has
    // room for the offset and the two light counts only; the storage entry below carries the
    // counts of all five kinds. Plain assignment is enough because a cluster owns its whole word.
    cluster_vector_component((*uniform->offsets_and_counts.get_mut())[entry >> 2U], entry & 3U) =
        pack_uniform_cluster_word(offset, counts.point_lights, counts.spot_lights);
  } else {
    std::get<Storage>(buffers_).offsets_and_counts.get_mut().push_back(
        {vecmath::UVec4{offset, counts.point_lights, counts.spot_lights, counts.reflection_probes},
         vecmath::UVec4{counts.irradiance_volumes, counts.decals, 0, 0}});
  }
  ++cluster_count_;
}

void ViewClusterBindings::push_object_index(std::uint32_t index) {
  if (auto* uniform = std::get_if<Uniform>(&buffers_)) {
    const std::size_t n = index_count_;
    // Sixteen one-byte indices share a vector. For n = 6 the vector is 0, the component is 1 (y)
    // and the shift is 16 bits, so index 5 is added as 0x50000. The OR keeps the neighbouring
    // bytes, and gives the right value only if the target byte was zero before.
    cluster_vector_component((*uniform->index_lists.get_mut())[n >> 4U], (n >> 2U) & 3U) |= (index & 0xFFU)
                                                                                         << (8U * (n & 3U));
  } else {
    std::get<Storage>(buffers_).index_lists.get_mut().push_back(index);
  }
  ++index_count_;
}

void ViewClusterBindings::write_buffers(const kelvra_render::renderer::RenderDevice& device,
                                        const kelvra_render::renderer::RenderQueue& queue) {
  std::visit(
      [&](auto& buffers) {
        buffers.index_lists.write_buffer(device, queue);
        buffers.offsets_and_counts.write_buffer(device, queue);
      },
      buffers_);
}

std::optional<gpu::BindingResource> ViewClusterBindings::index_lists_binding() const {
  return std::visit([](const auto& buffers) { return buffers.index_lists.binding(); }, buffers_);
}

std::optional<gpu::BindingResource> ViewClusterBindings::offsets_and_counts_binding() const {
  return std::visit([](const auto& buffers) { return buffers.offsets_and_counts.binding(); }, buffers_);
}

std::uint64_t ViewClusterBindings::index_lists_min_size(const gpu::BindingType& binding_type) noexcept {
  return is_storage_binding(binding_type)
             ? layout::min_size<layout::AddressSpace::Storage, GpuClusterableObjectIndexListsStorage>()
             : layout::min_size<layout::AddressSpace::Uniform, GpuClusterableObjectIndexListsUniform>();
}

std::uint64_t ViewClusterBindings::offsets_and_counts_min_size(const gpu::BindingType& binding_type) noexcept {
  return is_storage_binding(binding_type)
             ? layout::min_size<layout::AddressSpace::Storage, GpuClusterOffsetsAndCountsStorage>()
             : layout::min_size<layout::AddressSpace::Uniform, GpuClusterOffsetsAndCountsUniform>();
}

namespace {

// The five kinds in the order of a cluster's entries.
enum class ObjectKind : std::uint8_t { PointLight, SpotLight, ReflectionProbe, IrradianceVolume, Decal };
constexpr std::size_t KIND_COUNT = 5;

// The order here and in as_counts must match ObjectKind, since the walk uses the enum value as the
// array index.
std::array<std::uint32_t, KIND_COUNT> as_array(const ClusterObjectCounts& counts) noexcept {
  return {counts.point_lights, counts.spot_lights, counts.reflection_probes, counts.irradiance_volumes,
          counts.decals};
}

ClusterObjectCounts as_counts(const std::array<std::uint32_t, KIND_COUNT>& counts) noexcept {
  return ClusterObjectCounts{counts[0], counts[1], counts[2], counts[3], counts[4]};
}

// A view shades with its eight nearest probes of each kind; a probe past them has no index.
constexpr std::size_t VIEW_PROBES_PER_KIND = 8;

// The position in the view's list is the index that gets written: the fourth probe gives 3, while
// a tenth is not found even if it is listed. The min is needed because first() must not be asked
// for more elements than the span has.
std::optional<std::uint32_t> position_of(std::span<const kelvra_ecs::Entity> entities, kelvra_ecs::Entity entity) {
  entities = entities.first(std::min(entities.size(), VIEW_PROBES_PER_KIND));
  const auto found = std::find(entities.begin(), entities.end(), entity);
  if (found == entities.end()) return std::nullopt;
  return static_cast<std::uint32_t>(found - entities.begin());
}

// The cluster whose objects are being walked: where its indices start, how many of each kind the
// extraction announced and have not been seen yet, and how many were written.
struct OpenCluster {
  std::uint32_t offset = 0;
  std::array<std::uint32_t, KIND_COUNT> remaining{};
  std::array<std::uint32_t, KIND_COUNT> written{};

  // The kind of the next object: the first kind with announced objects left; none past them all.
  std::optional<ObjectKind> take_next_kind() noexcept {
    for (std::size_t kind = 0; kind < KIND_COUNT; ++kind) {
      if (remaining[kind] == 0) continue;
      --remaining[kind];
      return static_cast<ObjectKind>(kind);
    }
    return std::nullopt;
  }
};

}  // namespace

namespace {

// Where the walk writes in the uniform form: the bindings themselves, within the one-byte and
// 16384-index limits.
struct UniformClusterSink {
  ViewClusterBindings& bindings;

  [[nodiscard]] std::size_t index_count() const noexcept { return bindings.index_count(); }
  // push_object_index keeps just the low byte, so a larger value has to be refused here: 260 would
  // be stored as 4 and name a different object.
  [[nodiscard]] static bool holds(std::size_t value) noexcept { return value < UNIFORM_INDEX_LIMIT; }
  [[nodiscard]] bool full() const noexcept { return bindings.index_count() >= MAX_UNIFORM_CLUSTER_INDICES; }
  void push_index(std::uint32_t value) { bindings.push_object_index(value); }
  void push_cluster(std::uint32_t offset, const ClusterObjectCounts& counts) { bindings.push_cluster(offset, counts); }
};

// Where the walk writes in the storage form: straight into the two lists, without limits.
struct StorageClusterSink {
  GpuClusterableObjectIndexListsStorage& indices;
  GpuClusterOffsetsAndCountsStorage& entries;

  [[nodiscard]] std::size_t index_count() const noexcept { return indices.size(); }
  [[nodiscard]] static bool holds(std::size_t) noexcept { return true; }
  [[nodiscard]] static bool full() noexcept { return false; }
  void push_index(std::uint32_t value) { indices.push_back(value); }
  void push_cluster(std::uint32_t offset, const ClusterObjectCounts& counts) {
    entries.push_back({vecmath::UVec4{offset, counts.point_lights, counts.spot_lights, counts.reflection_probes},
                       vecmath::UVec4{counts.irradiance_volumes, counts.decals, 0, 0}});
  }
};

// Each cluster header is followed by its objects, sorted by kind. Suppose 7 indices are already
// written and a header announces one point and one spot light. If the point light is not in
// index_by_entity and the spot light maps to 12, the list gains 12 and the entry gets offset 7
// with counts of 0 point and 1 spot.
template <class Sink>
void walk_cluster_elements(Sink& sink, std::span<const ExtractedClusterableObjectElement> elements,
                           const kelvra_ecs::EntityHashMap<std::size_t>& index_by_entity,
                           const ViewProbeEntities& probes) {
  using Element = ExtractedClusterableObjectElement;
  // Filled in place: rebuilding it whole for each cluster costs more than the rest of the walk.
  OpenCluster open;
  bool is_open = false;
  // An entry needs the counts actually written, which are known only once its objects have been
  // walked. It is therefore pushed at the next header, and after the loop for the last cluster.
  // Empty clusters get an entry too, which keeps entry positions in step with cluster positions.
  const auto close = [&] {
    if (is_open) sink.push_cluster(open.offset, as_counts(open.written));
  };

  for (const Element& element : elements) {
    if (const auto* cluster = std::get_if<Element::ClusterCounts>(&element.value)) {
      close();
      is_open = true;
      open.offset = static_cast<std::uint32_t>(sink.index_count());
      open.remaining = as_array(cluster->counts);
      open.written.fill(0);
      continue;
    }
    // Objects before the first header, or beyond the announced counts, belong to no cluster and
    // are skipped.
    if (!is_open) continue;
    // The slot is used up before the lookup, even if the object is then dropped. Otherwise a
    // missing point light would make the first spot light count as a point light.
    const std::optional<ObjectKind> kind = open.take_next_kind();
    if (!kind) continue;

    std::optional<std::size_t> value;
    if (const auto* object = std::get_if<Element::ObjectEntity>(&element.value)) {
      // An element that does not fit the kind of its slot gets no value and is dropped below.
      const bool light_or_decal = *kind == ObjectKind::PointLight || *kind == ObjectKind::SpotLight ||
                                  *kind == ObjectKind::Decal;
      if (light_or_decal) {
        if (const auto found = index_by_entity.find(object->entity); found != index_by_entity.end()) {
          value = found->second;
        }
      }
    } else {
      const auto& probe = std::get<Element::LightProbeEntity>(element.value);
      if (*kind == ObjectKind::ReflectionProbe) value = position_of(probes.reflection_probes, probe.main_entity);
      if (*kind == ObjectKind::IrradianceVolume) value = position_of(probes.irradiance_volumes, probe.main_entity);
    }
    // Dropped objects are left out of written as well as out of the list, so the counts match the
    // indices that follow the offset.
    if (!value || !sink.holds(*value)) continue;
    // Checked after the drop above, so an object that would not be written anyway does not raise
    // the warning. Leaving the loop still closes the current cluster with the objects it has so
    // far; the clusters after it get no entry from this walk.
    if (sink.full()) {
      platform::log::warn(LOG_TARGET,
                          "Clusterable object index lists are full! The clusterable objects in the view are "
                          "present in too many clusters.");
      break;
    }
    sink.push_index(static_cast<std::uint32_t>(*value));
    ++open.written[static_cast<std::size_t>(*kind)];
  }
  close();
}

}  // namespace

void fill_view_cluster_bindings(ViewClusterBindings& bindings,
                                std::span<const ExtractedClusterableObjectElement> elements,
                                const kelvra_ecs::EntityHashMap<std::size_t>& index_by_entity,
                                const ViewProbeEntities& probes) {
  auto* storage = std::get_if<ViewClusterBindings::Storage>(&bindings.buffers_);
  // In the uniform form the sink goes through the push methods, which advance the counters
  // themselves.
  if (storage == nullptr) {
    UniformClusterSink sink{bindings};
    walk_cluster_elements(sink, elements, index_by_entity, probes);
    return;
  }
  // Every element is at most one index or one entry.
  StorageClusterSink sink{storage->index_lists.get_mut(), storage->offsets_and_counts.get_mut()};
  // Reserving for all elements at once spares the index list repeated growth during the walk.
  sink.indices.reserve(sink.indices.size() + elements.size());
  const std::size_t indices_before = sink.indices.size();
  const std::size_t entries_before = sink.entries.size();
  walk_cluster_elements(sink, elements, index_by_entity, probes);
  // The storage sink bypasses the push methods, so their counters are brought up to date here.
  // Adding the growth instead of the full size counts only what this call appended.
  bindings.index_count_ += sink.indices.size() - indices_before;
  bindings.cluster_count_ += sink.entries.size() - entries_before;
}

kelvra_light::cluster::GlobalClusterSettings make_global_cluster_settings(kelvra_ecs::World& render_world) {
  const auto& device = render_world.resource<kelvra_render::renderer::RenderDevice>();
  const auto& adapter = render_world.resource<kelvra_render::renderer::RenderAdapter>();
  kelvra_light::cluster::GlobalClusterSettings settings;
  settings.clustered_decals_usable = decal::clustered::clustered_decals_are_usable(device, adapter);
  // The device reports which read-only binding type it can offer for the number of storage buffers
  // clustering needs. This is the same test that selects the form of the buffers above, so the
  // settings and the buffers agree when given the same binding type.
  settings.storage_buffers_supported =
      is_storage_binding(device.get_supported_read_only_binding_type(CLUSTER_STORAGE_BUFFERS_NEEDED));
  // The two limits describe the uniform form; the storage sink does not apply them.
  settings.max_uniform_buffer_clusterable_objects = MAX_UNIFORM_BUFFER_CLUSTERABLE_OBJECTS;
  settings.max_view_cluster_indices = MAX_UNIFORM_CLUSTER_INDICES;
  return settings;
}

}  // namespace kelvra_pbr::cluster
