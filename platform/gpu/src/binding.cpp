// Bind group layouts, bind groups and pipeline layouts.

#include <algorithm>
#include <array>
#include <span>

#include <fmt/format.h>

#include "core.hpp"

namespace platform::gpu {

// Builds bind group layouts, bind groups and pipeline layouts, checking them against the device's
// features and limits before the back end is asked for its own object. The BindingType factories
// describe one slot; a layout sorts its slots by binding number, and lookup, duplicate detection
// and layout comparison depend on that order. A bind group then matches one resource to each slot,
// and a pipeline layout adds up the slots of its groups. The check functions return the first
// problem as text, or nothing when the input passes. The create functions hand that text to
// detail::fail and still return a handle, whose state later calls test with valid().
BindingType BindingType::uniform_buffer(bool dynamic, std::optional<std::uint64_t> min_size) {
  BindingType type;
  type.kind = BindingKind::UniformBuffer;
  type.has_dynamic_offset = dynamic;
  type.min_binding_size = min_size;
  return type;
}

// With read_only false the slot counts as writable, and check_layout_entry then refuses it any
// visibility that includes the vertex stage.
BindingType BindingType::storage_buffer(bool read_only, bool dynamic, std::optional<std::uint64_t> min_size) {
  BindingType type;
  type.kind = BindingKind::StorageBuffer;
  type.read_only = read_only;
  type.has_dynamic_offset = dynamic;
  type.min_binding_size = min_size;
  return type;
}

BindingType BindingType::sampler_binding(SamplerBindingType sampler) {
  BindingType type;
  type.kind = BindingKind::Sampler;
  type.sampler = sampler;
  return type;
}

// Nothing is checked here: a multisampled slot must also be D2 and must not ask for Float samples,
// which check_layout_entry enforces when a layout is made.
BindingType BindingType::texture(TextureSampleType sample, TextureViewDimension dimension, bool multisampled) {
  BindingType type;
  type.kind = BindingKind::Texture;
  type.sample_type = sample;
  type.view_dimension = dimension;
  type.multisampled = multisampled;
  return type;
}

// The format and access are matched against the device's format features only when a layout is
// created, so an unsupported pair can be built here and fails there.
BindingType BindingType::storage_texture(StorageTextureAccess access, TextureFormat format,
                                         TextureViewDimension dimension) {
  BindingType type;
  type.kind = BindingKind::StorageTexture;
  type.access = access;
  type.format = format;
  type.view_dimension = dimension;
  return type;
}

// The names carry their article because they are set straight into messages, as in "binding 3 is a
// sampler".
const char* detail::binding_kind_name(BindingKind kind) noexcept {
  switch (kind) {
    case BindingKind::UniformBuffer: return "a uniform buffer";
    case BindingKind::StorageBuffer: return "a storage buffer";
    case BindingKind::Sampler: return "a sampler";
    case BindingKind::Texture: return "a texture";
    case BindingKind::StorageTexture: return "a storage texture";
  }
  // Reached only for a value outside the enumerators; the switch has no default, so a compiler can
  // warn when a new kind lacks a name.
  return "a binding";
}

namespace {

using BindingFormatFlags = TextureFormatFeatureFlags;

using detail::binding_kind_name;

bool is_buffer_kind(BindingKind kind) {
  return kind == BindingKind::UniformBuffer || kind == BindingKind::StorageBuffer;
}

// The position in this table is also the index into the per-stage totals of check_binding_totals,
// so the two arrays must keep the same length.
constexpr std::array<std::pair<ShaderStages, const char*>, 3> BINDING_STAGES{{
    {ShaderStages::VERTEX, "vertex"}, {ShaderStages::FRAGMENT, "fragment"}, {ShaderStages::COMPUTE, "compute"}}};

// Atomic access counts as writing, like every storage texture access other than ReadOnly. Uniform
// buffers, samplers and sampled textures never write.
bool writes_storage(const BindGroupLayoutEntry& entry) {
  if (entry.ty.kind == BindingKind::StorageBuffer) return !entry.ty.read_only;
  if (entry.ty.kind == BindingKind::StorageTexture) return entry.ty.access != StorageTextureAccess::ReadOnly;
  return false;
}

// Judges one slot on its own and returns at the first problem, so the order of the tests decides
// which message a slot with several faults gets. Duplicates and per-stage totals need the other
// slots and are left to the callers.
std::optional<std::string> check_layout_entry(const detail::DeviceState& device, const BindGroupLayoutEntry& entry) {
  const auto& ty = entry.ty;
  const auto& limits = device.limits;
  // Binding numbers start at 0, so the limit itself is already out of range: with a limit of 1000
  // the highest number is 999.
  if (entry.binding >= limits.max_bindings_per_bind_group) {
    return fmt::format("binding {} is not below the limit max_bindings_per_bind_group ({})", entry.binding,
                       limits.max_bindings_per_bind_group);
  }
  if (empty(entry.visibility)) return fmt::format("binding {} is visible to no stage", entry.binding);
  // Masks off the three known stages; whatever bit remains would match no row of BINDING_STAGES
  // and so would escape the per-stage totals.
  if (!empty(entry.visibility & ~(ShaderStages::VERTEX | ShaderStages::FRAGMENT | ShaderStages::COMPUTE))) {
    return fmt::format("binding {} has visibility bits of no stage", entry.binding);
  }
  if (writes_storage(entry) && contains(entry.visibility, ShaderStages::VERTEX)) {
    return fmt::format("binding {} is a writable {} visible to the vertex stage", entry.binding,
                       ty.kind == BindingKind::StorageBuffer ? "storage buffer" : "storage texture");
  }
  // An absent min_binding_size means that no minimum was stated, whereas an explicit 0 is refused
  // as a minimum that says nothing.
  if (is_buffer_kind(ty.kind) && ty.min_binding_size && *ty.min_binding_size == 0) {
    return fmt::format("binding {} has a min_binding_size of 0", entry.binding);
  }
  // A count, even a count of 1, makes the slot a binding array and brings in the feature tests
  // below; a slot without a count skips them.
  if (entry.count) {
    if (*entry.count == 0) return fmt::format("binding {} is a binding array of 0 elements", entry.binding);
    // Returns nothing when the device enabled the feature, otherwise the finished message, so a
    // caller can return the result as it stands.
    const auto needs = [&](FeaturesNative feature, const char* name) -> std::optional<std::string> {
      if (device.features.contains(feature)) return std::nullopt;
      return fmt::format("binding {} is a binding array of {}, which needs the feature {}", entry.binding,
                         binding_kind_name(ty.kind), name);
    };
    // Samplers share the texture feature here. The storage kinds need a second feature on top: an
    // array of storage textures takes TEXTURE_BINDING_ARRAY and STORAGE_RESOURCE_BINDING_ARRAY.
    const bool buffer = is_buffer_kind(ty.kind);
    if (auto p = buffer ? needs(FeaturesNative::BUFFER_BINDING_ARRAY, "BUFFER_BINDING_ARRAY")
                        : needs(FeaturesNative::TEXTURE_BINDING_ARRAY, "TEXTURE_BINDING_ARRAY")) {
      return p;
    }
    if (ty.kind == BindingKind::StorageBuffer || ty.kind == BindingKind::StorageTexture) {
      if (auto p = needs(FeaturesNative::STORAGE_RESOURCE_BINDING_ARRAY, "STORAGE_RESOURCE_BINDING_ARRAY")) return p;
    }
    // create_bind_group relies on this rule: it records a single offset and size for a dynamic
    // slot, taken from the first buffer of the entry.
    if (buffer && ty.has_dynamic_offset) {
      return fmt::format("binding {} is a binding array with a dynamic offset", entry.binding);
    }
  }
  if (ty.kind == BindingKind::Texture && ty.multisampled) {
    if (ty.view_dimension != TextureViewDimension::D2) {
      return fmt::format("binding {} is a multisampled texture of a dimension other than D2", entry.binding);
    }
    // Multisampled textures cannot be filtered, so the slot has to ask for UnfilterableFloat or
    // another sample type instead.
    if (ty.sample_type == TextureSampleType::Float) {
      return fmt::format("binding {} is a multisampled texture of filterable Float samples", entry.binding);
    }
  }
  if (ty.kind == BindingKind::StorageTexture) {
    const auto features = detail::format_features(device, ty.format);
    const auto name = format_name(ty.format);
    // Two conditions must hold: the device enabled whatever features the format itself requires,
    // and the format's usages on this device include storage binding.
    if (!device.features.contains(required_features(ty.format)) ||
        !contains(features.allowed_usages, TextureUsages::STORAGE_BINDING)) {
      return fmt::format("binding {} is a storage texture of the format {}, which storage bindings cannot use",
                         entry.binding, name);
    }
    // Storage support alone covers read-only and write-only access; reading and writing through
    // one binding, and atomic access below, each need a format flag of their own.
    if (ty.access == StorageTextureAccess::ReadWrite && !contains(features.flags, BindingFormatFlags::STORAGE_READ_WRITE)) {
      return fmt::format("binding {} is a read-write storage texture of the format {}, which lacks STORAGE_READ_WRITE",
                         entry.binding, name);
    }
    if (ty.access == StorageTextureAccess::Atomic && !contains(features.flags, BindingFormatFlags::STORAGE_ATOMIC)) {
      return fmt::format("binding {} is an atomic storage texture of the format {}, which lacks STORAGE_ATOMIC",
                         entry.binding, name);
    }
    if (ty.view_dimension == TextureViewDimension::Cube || ty.view_dimension == TextureViewDimension::CubeArray) {
      return fmt::format("binding {} is a storage texture of a cube dimension", entry.binding);
    }
  }
  return std::nullopt;
}

}  // namespace

namespace detail {

// Binary search, so entries must be sorted by binding. With bindings 0, 2 and 5, a search for 3
// lands on 5, the numbers differ and the result is null. The pointer refers into entries and lasts
// only as long as that vector is unchanged.
const BindGroupLayoutEntry* BindGroupLayoutState::find(std::uint32_t binding) const noexcept {
  const auto it = std::lower_bound(entries.begin(), entries.end(), binding,
                                   [](const BindGroupLayoutEntry& e, std::uint32_t b) { return e.binding < b; });
  return it != entries.end() && it->binding == binding ? &*it : nullptr;
}

// Two separately created layouts are interchangeable when they share a device and have equal
// entries. Labels play no part, and neither does the order in which the entries were declared,
// because both lists were sorted on creation.
bool compatible(const BindGroupLayoutState& group, const BindGroupLayoutState& expected) noexcept {
  return &group == &expected || (group.device == expected.device && group.entries == expected.entries);
}

// Expects entries already sorted by binding: a duplicate is found only by comparing neighbours, so
// in an unsorted list 1, 2, 1 the repeat would go unnoticed. The totals come last, once every slot
// has passed on its own.
std::optional<std::string> check_bind_group_layout_entries(const DeviceState& device,
                                                           const std::vector<BindGroupLayoutEntry>& entries) {
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i > 0 && entries[i].binding == entries[i - 1].binding) {
      return fmt::format("binding {} appears twice", entries[i].binding);
    }
    if (auto problem = check_layout_entry(device, entries[i])) return problem;
  }
  // Wraps the single list as a span of one group, so that a lone layout and a whole pipeline
  // layout are counted by the same code.
  const std::array<const std::vector<BindGroupLayoutEntry>*, 1> one{&entries};
  return check_binding_totals(device.limits, one);
}

// Adds up the slots of all groups per shader stage and compares them with the limits. It takes
// pointers to the entry lists to avoid copying them; they must be non-null and outlive the call.
std::optional<std::string> check_binding_totals(const Limits& limits,
                                                std::span<const std::vector<BindGroupLayoutEntry>* const> groups) {
  struct Totals {
    // The totals are 64-bit because array counts are 32-bit values from the caller: two arrays of
    // 4294967295 elements would wrap a 32-bit sum and slip under a limit.
    std::uint64_t sampled = 0, samplers = 0, storage_buffers = 0, storage_textures = 0, uniform_buffers = 0;
    std::uint64_t array_elements = 0, array_sampler_elements = 0;
  };
  std::array<Totals, 3> stages{};
  std::uint64_t dynamic_uniform = 0;
  std::uint64_t dynamic_storage = 0;
  for (const auto* group : groups) {
    for (const auto& entry : *group) {
      // An array weighs as many slots as it has elements, a plain binding weighs one.
      const std::uint64_t n = entry.count.value_or(1);
      for (std::size_t s = 0; s < BINDING_STAGES.size(); ++s) {
        // A slot counts in full in each stage that sees it: a uniform buffer visible to vertex and
        // fragment adds 1 to both stages, not 1 shared between them.
        if (!contains(entry.visibility, BINDING_STAGES[s].first)) continue;
        auto& t = stages[s];
        switch (entry.ty.kind) {
          case BindingKind::UniformBuffer: t.uniform_buffers += n; break;
          case BindingKind::StorageBuffer: t.storage_buffers += n; break;
          case BindingKind::Sampler: t.samplers += n; break;
          case BindingKind::Texture: t.sampled += n; break;
          case BindingKind::StorageTexture: t.storage_textures += n; break;
        }
        // Array elements count twice, towards their own kind and towards the array total. An array
        // of 8 textures adds 8 to sampled and 8 to array_elements, and with the default array
        // limit of 0 it is refused until the device is requested with a higher limit.
        if (entry.count) (entry.ty.kind == BindingKind::Sampler ? t.array_sampler_elements : t.array_elements) += n;
      }
      // Outside the stage loop on purpose: the dynamic offset limits hold for the whole pipeline
      // layout, so a dynamic buffer seen by three stages counts once here.
      if (is_buffer_kind(entry.ty.kind) && entry.ty.has_dynamic_offset) {
        ++(entry.ty.kind == BindingKind::UniformBuffer ? dynamic_uniform : dynamic_storage);
      }
    }
  }
  for (std::size_t s = 0; s < BINDING_STAGES.size(); ++s) {
    const auto& t = stages[s];
    // Pairs each total with its limit and the words for the message, so a new per-stage limit
    // needs a counter in Totals and a row here.
    const struct {
      std::uint64_t count;
      std::uint32_t limit;
      const char* what;
      const char* name;
    } checks[] = {
        {t.sampled, limits.max_sampled_textures_per_shader_stage, "sampled textures",
         "max_sampled_textures_per_shader_stage"},
        {t.samplers, limits.max_samplers_per_shader_stage, "samplers", "max_samplers_per_shader_stage"},
        {t.storage_buffers, limits.max_storage_buffers_per_shader_stage, "storage buffers",
         "max_storage_buffers_per_shader_stage"},
        {t.storage_textures, limits.max_storage_textures_per_shader_stage, "storage textures",
         "max_storage_textures_per_shader_stage"},
        {t.uniform_buffers, limits.max_uniform_buffers_per_shader_stage, "uniform buffers",
         "max_uniform_buffers_per_shader_stage"},
        {t.array_elements, limits.max_binding_array_elements_per_shader_stage, "binding array elements",
         "max_binding_array_elements_per_shader_stage"},
        {t.array_sampler_elements, limits.max_binding_array_sampler_elements_per_shader_stage,
         "sampler binding array elements", "max_binding_array_sampler_elements_per_shader_stage"},
    };
    for (const auto& c : checks) {
      // Reaching the limit exactly is allowed: 16 samplers pass a limit of 16 and 17 fail.
      if (c.count > c.limit) {
        return fmt::format("the {} stage sees {} {}, more than the limit {} ({})", BINDING_STAGES[s].second, c.count,
                           c.what, c.name, c.limit);
      }
    }
  }
  if (dynamic_uniform > limits.max_dynamic_uniform_buffers_per_pipeline_layout) {
    return fmt::format("{} uniform buffers have dynamic offsets, more than the limit "
                       "max_dynamic_uniform_buffers_per_pipeline_layout ({})",
                       dynamic_uniform, limits.max_dynamic_uniform_buffers_per_pipeline_layout);
  }
  if (dynamic_storage > limits.max_dynamic_storage_buffers_per_pipeline_layout) {
    return fmt::format("{} storage buffers have dynamic offsets, more than the limit "
                       "max_dynamic_storage_buffers_per_pipeline_layout ({})",
                       dynamic_storage, limits.max_dynamic_storage_buffers_per_pipeline_layout);
  }
  return std::nullopt;
}

}  // namespace detail

// Sorts a copy of the descriptor's entries, checks them and only then involves the back end. On
// failure the returned layout keeps its label, device and entries, but bind groups and pipeline
// layouts refuse it through valid().
BindGroupLayout Device::create_bind_group_layout(const BindGroupLayoutDescriptor& descriptor) const {
  auto& device = *state_;
  auto layout = std::make_shared<detail::BindGroupLayoutState>();
  layout->label = descriptor.label.value_or("");
  layout->device = state_;
  layout->entries = descriptor.entries;
  // Must come before the checks, which find duplicates among neighbours, and before any call to
  // find, which searches by halves.
  std::stable_sort(layout->entries.begin(), layout->entries.end(),
                   [](const BindGroupLayoutEntry& a, const BindGroupLayoutEntry& b) { return a.binding < b.binding; });
  if (auto problem = detail::check_bind_group_layout_entries(device, layout->entries)) {
    detail::fail(*layout, device, "create_bind_group_layout", "BindGroupLayout", *problem);
    return BindGroupLayout(std::move(layout));
  }
  // Counted only for a layout that passed. Dynamic slots cannot be arrays, so the number of slots
  // equals the number of offsets.
  for (const auto& entry : layout->entries) {
    if (is_buffer_kind(entry.ty.kind) && entry.ty.has_dynamic_offset) ++layout->dynamic_offset_count;
  }
  detail::create_raw(*layout, device, &detail::BackendDevice::create_bind_group_layout);
  return BindGroupLayout(std::move(layout));
}

namespace {

// Checks one buffer against its slot. The range to use is bound.size, already resolved by the
// caller, while binding.size tells whether the user gave a size at all. The tests are ordered so
// that each may rely on the ones before it, starting with the null test.
std::optional<std::string> check_bound_buffer(const detail::DeviceState& device, const BindGroupLayoutEntry& entry,
                                              const detail::BoundBuffer& bound, const BufferBinding& binding) {
  const auto b = entry.binding;
  const auto& buffer = bound.buffer;
  if (buffer == nullptr) return fmt::format("binding {} names no buffer", b);
  // A lambda, so the description is put together only when a message needs it; it reads the buffer
  // and may be called only after the null test.
  const auto name = [&] { return detail::describe_object("Buffer", buffer->label); };
  if (!buffer->valid()) return fmt::format("binding {} uses the invalid {}", b, name());
  if (buffer->device.get() != &device) return fmt::format("binding {} uses {} of another device", b, name());
  if (buffer->destroyed) return fmt::format("binding {} uses the destroyed {}", b, name());
  const bool storage = entry.ty.kind == BindingKind::StorageBuffer;
  const auto usage = storage ? BufferUsages::STORAGE : BufferUsages::UNIFORM;
  if (!contains(buffer->descriptor.usage, usage)) {
    return fmt::format("binding {} is {} but {} lacks the usage {}", b, binding_kind_name(entry.ty.kind), name(),
                       storage ? "STORAGE" : "UNIFORM");
  }
  const std::uint64_t alignment = storage ? device.limits.min_storage_buffer_offset_alignment
                                          : device.limits.min_uniform_buffer_offset_alignment;
  // The test against 0 keeps the remainder from dividing by zero when a limits record holds no
  // alignment. With an alignment of 256, offsets 0 and 512 pass and 128 fails.
  if (alignment != 0 && bound.offset % alignment != 0) {
    return fmt::format("binding {} has the offset {}, not a multiple of {} ({})", b, bound.offset,
                       storage ? "min_storage_buffer_offset_alignment" : "min_uniform_buffer_offset_alignment",
                       alignment);
  }
  const auto buffer_size = buffer->descriptor.size;
  // Comparing the size with what is left after the offset avoids the overflow that offset + size
  // could have, and the first test keeps the subtraction from wrapping. For a buffer of 1024 bytes
  // and offset 256, a size of 1024 fails because only 768 bytes remain.
  if (bound.offset > buffer_size || (binding.size && *binding.size > buffer_size - bound.offset)) {
    return fmt::format("binding {} binds bytes beyond the end of {} ({} bytes)", b, name(), buffer_size);
  }
  // Catches an explicit size of 0 and also an offset exactly at the end of the buffer without a
  // size, which passes the range test above but leaves nothing to bind.
  if (bound.size == 0) return fmt::format("binding {} binds an empty range of {}", b, name());
  if (entry.ty.min_binding_size && bound.size < *entry.ty.min_binding_size) {
    return fmt::format("binding {} binds {} bytes, fewer than its min_binding_size ({})", b, bound.size,
                       *entry.ty.min_binding_size);
  }
  const std::uint64_t max_size =
      storage ? device.limits.max_storage_buffer_binding_size : device.limits.max_uniform_buffer_binding_size;
  if (bound.size > max_size) {
    return fmt::format("binding {} binds {} bytes, more than the limit {} ({})", b, bound.size,
                       storage ? "max_storage_buffer_binding_size" : "max_uniform_buffer_binding_size", max_size);
  }
  // Applies to the resolved size, so a storage binding without a size fails too when the rest of
  // the buffer is not a multiple of 4, such as 10 bytes from offset 0.
  if (storage && bound.size % 4 != 0) {
    return fmt::format("binding {} binds {} bytes of storage, not a multiple of 4", b, bound.size);
  }
  return std::nullopt;
}

std::optional<std::string> check_bound_sampler(const detail::DeviceState& device, const BindGroupLayoutEntry& entry,
                                               const std::shared_ptr<detail::SamplerState>& sampler) {
  const auto b = entry.binding;
  if (sampler == nullptr) return fmt::format("binding {} names no sampler", b);
  const auto name = [&] { return detail::describe_object("Sampler", sampler->label); };
  if (!sampler->valid()) return fmt::format("binding {} uses the invalid {}", b, name());
  if (sampler->device.get() != &device) return fmt::format("binding {} uses {} of another device", b, name());
  const auto& d = sampler->descriptor;
  const bool comparison = entry.ty.sampler == SamplerBindingType::Comparison;
  // Both directions are refused: a comparison slot needs a sampler with a compare function, and
  // the other slot types need one without.
  if (comparison != d.compare.has_value()) {
    return fmt::format("binding {} is {} sampler binding but {} is {}", b, comparison ? "a comparison" : "a plain",
                       name(), d.compare ? "a comparison sampler" : "not a comparison sampler");
  }
  // One linear filter among the three is enough to refuse the sampler. A filtering slot has no
  // such test, so it takes nearest and linear samplers alike.
  if (entry.ty.sampler == SamplerBindingType::NonFiltering &&
      (d.mag_filter != FilterMode::Nearest || d.min_filter != FilterMode::Nearest ||
       d.mipmap_filter != FilterMode::Nearest)) {
    return fmt::format("binding {} is a non-filtering sampler binding but {} filters linearly", b, name());
  }
  return std::nullopt;
}

const char* sample_type_name(TextureSampleType type) {
  switch (type) {
    case TextureSampleType::Float: return "Float";
    case TextureSampleType::UnfilterableFloat: return "UnfilterableFloat";
    case TextureSampleType::Depth: return "Depth";
    case TextureSampleType::Sint: return "Sint";
    case TextureSampleType::Uint: return "Uint";
  }
  return "unknown";
}

// Tells whether a view whose samples are of type view may fill a slot that asks for binding. The
// relation is one-sided: an UnfilterableFloat slot takes Float and Depth views, but a Depth slot
// takes only Depth.
bool sample_type_fits(const detail::DeviceState& device, TextureSampleType binding, TextureFormat format,
                      TextureSampleType view) {
  switch (binding) {
    case TextureSampleType::Float:
      // A format that is nominally unfilterable still fits a Float slot when this device reports
      // it as FILTERABLE, so the answer can differ between devices for the same format.
      return view == TextureSampleType::Float ||
             (view == TextureSampleType::UnfilterableFloat &&
              contains(detail::format_features(device, format).flags, BindingFormatFlags::FILTERABLE));
    case TextureSampleType::UnfilterableFloat:
      return view == TextureSampleType::Float || view == TextureSampleType::UnfilterableFloat ||
             view == TextureSampleType::Depth;
    default: return view == binding;
  }
}

// Checks one texture view against a sampled or storage slot. The common tests come first, then
// storage slots compare the exact format and return, since sample types and the multisampled flag
// do not concern them.
std::optional<std::string> check_bound_view(const detail::DeviceState& device, const BindGroupLayoutEntry& entry,
                                            const std::shared_ptr<detail::TextureViewState>& view) {
  const auto b = entry.binding;
  if (view == nullptr) return fmt::format("binding {} names no texture view", b);
  const auto name = [&] { return detail::describe_object("TextureView", view->label); };
  // A view depends on its texture, so an invalid texture makes the view unusable as well; the
  // tests after this line dereference the texture.
  if (!view->valid() || view->texture == nullptr || !view->texture->valid()) {
    return fmt::format("binding {} uses the invalid {}", b, name());
  }
  const auto& texture = *view->texture;
  if (texture.device.get() != &device) return fmt::format("binding {} uses {} of another device", b, name());
  if (texture.destroyed) return fmt::format("binding {} uses {} of a destroyed texture", b, name());
  const bool storage = entry.ty.kind == BindingKind::StorageTexture;
  const auto usage = storage ? TextureUsages::STORAGE_BINDING : TextureUsages::TEXTURE_BINDING;
  if (!contains(view->usage, usage)) {
    return fmt::format("binding {} is {} but {} lacks the usage {}", b, binding_kind_name(entry.ty.kind), name(),
                       storage ? "STORAGE_BINDING" : "TEXTURE_BINDING");
  }
  if (view->dimension != entry.ty.view_dimension) {
    return fmt::format("binding {} wants another view dimension than {} has", b, name());
  }
  const auto samples = texture.descriptor.sample_count;
  if (storage) {
    if (view->format != entry.ty.format) {
      return fmt::format("binding {} is a storage texture of the format {} but {} has the format {}", b,
                         format_name(entry.ty.format), name(), format_name(view->format));
    }
    // A shader addresses a storage texture without choosing a mip level, so the view has to select
    // exactly one.
    if (view->mip_level_count != 1) {
      return fmt::format("binding {} is a storage texture but {} has {} mip levels", b, name(), view->mip_level_count);
    }
    if (samples > 1) return fmt::format("binding {} is a storage texture but {} is multisampled", b, name());
    return std::nullopt;
  }
  // The flag has to agree both ways: a texture with 4 samples needs a multisampled slot, and one
  // with a single sample is refused there.
  if (entry.ty.multisampled != (samples > 1)) {
    return fmt::format("binding {} is {}multisampled but {} has {} samples", b, entry.ty.multisampled ? "" : "not ",
                       name(), samples);
  }
  // The aspect matters because a format with both depth and stencil samples differently through
  // each. No result means the view cannot be sampled as one type, and the short circuit below
  // keeps the empty value from being read.
  const auto view_type = sample_type(view->format, view->aspect);
  if (!view_type || !sample_type_fits(device, entry.ty.sample_type, view->format, *view_type)) {
    return fmt::format("binding {} samples {} but {} samples {}", b, sample_type_name(entry.ty.sample_type), name(),
                       view_type ? sample_type_name(*view_type) : "nothing");
  }
  return std::nullopt;
}

// The indices follow the order of the alternatives in BindingResource, which the kind test of
// create_bind_group also relies on; reordering the variant breaks both.
const char* resource_kind_name(const BindingResource& resource) {
  switch (resource.index()) {
    case 0: return "a buffer";
    case 1: return "a buffer array";
    case 2: return "a sampler";
    case 3: return "a sampler array";
    case 4: return "a texture view";
    default: return "a texture view array";
  }
}

}  // namespace

// Walks the layout's slots in binding order, finds the descriptor's entry for each and collects
// the resources as shared state. Entries may be given in any order, but every slot needs exactly
// one and no entry may be left over. The back end is called once the whole group has passed.
BindGroup Device::create_bind_group(const BindGroupDescriptor& descriptor) const {
  auto& device = *state_;
  auto group = std::make_shared<detail::BindGroupState>();
  group->label = descriptor.label.value_or("");
  group->device = state_;
  group->layout = descriptor.layout.shared_state();
  // Drops what was collected so far, so a failed group holds on to no buffers, samplers or views
  // and exposes no half-filled lists.
  const auto fail = [&](std::string problem) {
    detail::fail(*group, device, "create_bind_group", "BindGroup", problem);
    group->entries.clear();
    group->dynamic_bindings.clear();
    return BindGroup(group);
  };
  if (group->layout == nullptr || !group->layout->valid()) return fail("its layout is invalid");
  if (group->layout->device.get() != &device) return fail("its layout belongs to another device");
  const auto& layout = *group->layout;
  // This pass refuses unknown and repeated bindings, and the loop over the layout below refuses
  // missing ones; together they make entries and slots match one to one.
  for (std::size_t i = 0; i < descriptor.entries.size(); ++i) {
    const auto binding = descriptor.entries[i].binding;
    if (layout.find(binding) == nullptr) return fail(fmt::format("binding {} is not in the layout", binding));
    for (std::size_t j = 0; j < i; ++j) {
      if (descriptor.entries[j].binding == binding) return fail(fmt::format("binding {} has two entries", binding));
    }
  }
  const bool partial = device.features.contains(FeaturesNative::PARTIALLY_BOUND_BINDING_ARRAY);
  group->entries.reserve(layout.entries.size());
  for (const auto& layout_entry : layout.entries) {
    const auto it = std::find_if(descriptor.entries.begin(), descriptor.entries.end(),
                                 [&](const BindGroupEntry& e) { return e.binding == layout_entry.binding; });
    if (it == descriptor.entries.end()) return fail(fmt::format("binding {} has no entry", layout_entry.binding));
    const auto b = layout_entry.binding;
    const auto kind = layout_entry.ty.kind;
    const bool array = layout_entry.count.has_value();
    // The resource alternatives come in pairs: one, then a vector, per kind.
    const std::size_t wanted = is_buffer_kind(kind) ? 0 : kind == BindingKind::Sampler ? 2 : 4;
    const std::size_t given = it->resource.index();
    // Halving the index gives the kind and its lowest bit tells single from array. A sampler array
    // has index 3: 3 / 2 equals 2 / 2, so the kind fits a sampler slot, and the odd index demands
    // a slot with a count. Sampled and storage textures both expect index 4 or 5.
    if (given / 2 != wanted / 2 || (given % 2 == 1) != array) {
      return fail(fmt::format("binding {} is {}{} but its entry holds {}", b, array ? "a binding array of " : "",
                              binding_kind_name(kind), resource_kind_name(it->resource)));
    }
    detail::BindGroupEntryState entry;
    entry.binding = b;
    std::size_t elements = 1;
    std::optional<std::string> problem;
    // Resolves the range, checks it and stores it. Only the first problem is kept; later elements
    // are still stored but no longer checked, and the problem is reported after the element count
    // has been judged.
    const auto add_buffer = [&](const BufferBinding& binding) {
      detail::BoundBuffer bound;
      bound.buffer = binding.buffer.shared_state();
      bound.offset = binding.offset;
      const auto size = bound.buffer != nullptr ? bound.buffer->descriptor.size : 0;
      // Without a size the binding runs to the end of the buffer: offset 256 in 1024 bytes gives
      // 768. An offset beyond the end gives 0 instead of a wrapped huge number, and
      // check_bound_buffer then reports the offset.
      bound.size = binding.size.value_or(binding.offset <= size ? size - binding.offset : 0);
      if (!problem) problem = check_bound_buffer(device, layout_entry, bound, binding);
      entry.buffers.push_back(std::move(bound));
    };
    const auto add_sampler = [&](const Sampler& sampler) {
      if (!problem) problem = check_bound_sampler(device, layout_entry, sampler.shared_state());
      entry.samplers.push_back(sampler.shared_state());
    };
    const auto add_view = [&](const TextureView& view) {
      if (!problem) problem = check_bound_view(device, layout_entry, view.shared_state());
      entry.views.push_back(view.shared_state());
    };
    // The resource holds one alternative, so just one of these six branches runs; the kind test
    // above has already made sure that it suits the slot.
    if (const auto* one = std::get_if<BufferBinding>(&it->resource)) add_buffer(*one);
    if (const auto* many = std::get_if<std::vector<BufferBinding>>(&it->resource)) {
      elements = many->size();
      entry.buffers.reserve(elements);
      for (const auto& x : *many) add_buffer(x);
    }
    if (const auto* one = std::get_if<Sampler>(&it->resource)) add_sampler(*one);
    if (const auto* many = std::get_if<std::vector<Sampler>>(&it->resource)) {
      elements = many->size();
      entry.samplers.reserve(elements);
      for (const auto& x : *many) add_sampler(x);
    }
    if (const auto* one = std::get_if<TextureView>(&it->resource)) add_view(*one);
    if (const auto* many = std::get_if<std::vector<TextureView>>(&it->resource)) {
      elements = many->size();
      entry.views.reserve(elements);
      for (const auto& x : *many) add_view(x);
    }
    if (array) {
      const auto count = *layout_entry.count;
      if (elements > count) {
        return fail(fmt::format("binding {} is a binding array of {} but its entry holds {}", b, count, elements));
      }
      // With the feature, 3 elements in an array of 8 are accepted as a partly bound array;
      // without it the number has to match exactly. Too many elements fail either way.
      if (elements < count && !partial) {
        return fail(fmt::format("binding {} is a binding array of {} but its entry holds {}, and partly bound "
                                "arrays need the feature PARTIALLY_BOUND_BINDING_ARRAY",
                                b, count, elements));
      }
      // Matters when partly bound arrays are enabled, since an empty array would otherwise pass
      // the two tests above.
      if (elements == 0) return fail(fmt::format("binding {} is a binding array but its entry holds none", b));
    }
    if (problem) return fail(std::move(*problem));
    // Follows the problem test, so the single buffer is known to be present here. The records keep
    // ascending binding order, the order in which WebGPU takes dynamic offsets.
    if (is_buffer_kind(kind) && layout_entry.ty.has_dynamic_offset) {
      const auto& bound = entry.buffers.front();
      group->dynamic_bindings.push_back(
          {bound.offset, bound.size, bound.buffer->descriptor.size, kind == BindingKind::StorageBuffer});
    }
    group->entries.push_back(std::move(entry));
  }
  detail::create_raw(*group, device, &detail::BackendDevice::create_bind_group);
  return BindGroup(std::move(group));
}

// Runs the ordinary creation inside the callback, so both functions apply the same checks and
// differ only in how the outcome is handed back.
Made<BindGroup> Device::try_create_bind_group(const BindGroupDescriptor& descriptor) const {
  return detail::made_or_reason<BindGroup>([&] { return create_bind_group(descriptor); });
}

namespace {

// Push constants are optional, so a layout without ranges passes on a device that lacks the
// feature.
std::optional<std::string> check_push_constant_ranges(const detail::DeviceState& device,
                                                      const std::vector<PushConstantRange>& ranges) {
  if (ranges.empty()) return std::nullopt;
  if (!device.features.contains(FeaturesNative::PUSH_CONSTANTS)) {
    return std::string("push constant ranges need the feature PUSH_CONSTANTS");
  }
  auto seen = ShaderStages::NONE;
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    const auto& r = ranges[i];
    if (empty(r.stages)) return fmt::format("push constant range {} is visible to no stage", i);
    if (!empty(r.stages & ~(ShaderStages::VERTEX | ShaderStages::FRAGMENT | ShaderStages::COMPUTE))) {
      return fmt::format("push constant range {} has stage bits of no stage", i);
    }
    // Ranges are half-open, so 0..16 covers 16 bytes and 16..16 covers none. An inverted range is
    // caught here too, which lets the limit test below look at the end alone.
    if (r.start >= r.end) return fmt::format("push constant range {} is empty or inverted ({}..{})", i, r.start, r.end);
    if (r.start % PUSH_CONSTANT_ALIGNMENT != 0 || r.end % PUSH_CONSTANT_ALIGNMENT != 0) {
      return fmt::format("push constant range {} ({}..{}) has bounds that are not multiples of 4", i, r.start, r.end);
    }
    // The default limit is 0, so enabling the feature is not enough: the device must also be
    // requested with a max_push_constant_size that covers the highest end.
    if (r.end > device.limits.max_push_constant_size) {
      return fmt::format("push constant range {} ends at {}, beyond the limit max_push_constant_size ({})", i, r.end,
                         device.limits.max_push_constant_size);
    }
    // Each stage may appear in one range only, even if the bytes do not overlap: after a vertex
    // range 0..64, a range 64..80 for vertex and fragment is refused. The test has to run before
    // the stages are added to seen, or every range would collide with itself.
    if (intersects(seen, r.stages)) return fmt::format("push constant range {} names a stage an earlier range names", i);
    seen |= r.stages;
  }
  return std::nullopt;
}

}  // namespace

// Takes shared ownership of the group layouts, then checks them one by one and in total. Unlike
// create_bind_group, a failure leaves the collected layouts and ranges in the state.
PipelineLayout Device::create_pipeline_layout(const PipelineLayoutDescriptor& descriptor) const {
  auto& device = *state_;
  auto layout = std::make_shared<detail::PipelineLayoutState>();
  layout->label = descriptor.label.value_or("");
  layout->device = state_;
  for (const auto& group : descriptor.bind_group_layouts) layout->bind_group_layouts.push_back(group.shared_state());
  layout->push_constant_ranges = descriptor.push_constant_ranges;
  const auto fail = [&](std::string problem) {
    detail::fail(*layout, device, "create_pipeline_layout", "PipelineLayout", problem);
    return PipelineLayout(layout);
  };
  const auto& groups = layout->bind_group_layouts;
  if (groups.size() > device.limits.max_bind_groups) {
    return fail(fmt::format("it has {} bind group layouts, more than the limit max_bind_groups ({})", groups.size(),
                            device.limits.max_bind_groups));
  }
  // Pointers into the group layouts' own lists, which stay alive because the new layout's state
  // holds the layouts. A pointer is added only after the null, validity and device tests of its
  // group.
  std::vector<const std::vector<BindGroupLayoutEntry>*> entries;
  entries.reserve(groups.size());
  for (std::size_t i = 0; i < groups.size(); ++i) {
    if (groups[i] == nullptr || !groups[i]->valid()) return fail(fmt::format("bind group layout {} is invalid", i));
    if (groups[i]->device.get() != &device) {
      return fail(fmt::format("bind group layout {} belongs to another device", i));
    }
    entries.push_back(&groups[i]->entries);
  }
  // Each layout met the limits alone, but a pipeline sees them together: two layouts with 10
  // sampled textures each for the fragment stage make 20, above the default limit of 16.
  if (auto problem = detail::check_binding_totals(device.limits, entries)) return fail(std::move(*problem));
  if (auto problem = check_push_constant_ranges(device, layout->push_constant_ranges)) return fail(std::move(*problem));
  detail::create_raw(*layout, device, &detail::BackendDevice::create_pipeline_layout);
  return PipelineLayout(std::move(layout));
}

}  // namespace platform::gpu
