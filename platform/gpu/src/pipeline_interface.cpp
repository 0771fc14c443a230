// The interface between a pipeline and the entry points of its stages: resources against the
// layout (or the layout derived from them), vertex inputs, inter-stage values and overrides.

#include "pipeline_interface.hpp"

#include <algorithm>
#include <map>

#include <fmt/format.h>

#include "platform/shader/ir/module.hpp"

namespace platform::gpu::detail {

namespace {

namespace ir = shader::ir;

// Bytes of every type of the module, in arena order (types only name earlier types).
std::vector<std::uint64_t> interface_type_sizes(const ir::Module& module) {
  // Filled front to back, so a composite type can read the size of what it is built from. Types
  // without a case below, such as images and samplers, keep size 0.
  std::vector<std::uint64_t> sizes(module.types.size(), 0);
  for (std::uint32_t i = 0; i < module.types.size(); ++i) {
    const auto& inner = module.types[ir::Handle<ir::Type>::from_index(i)].inner;
    // A handle that does not point backwards gives 0 instead of reading an entry that has not been
    // filled yet.
    const auto earlier = [&](ir::Handle<ir::Type> h) -> std::uint64_t { return h.index() < i ? sizes[h.index()] : 0; };
    std::uint64_t size = 0;
    if (const auto* s = std::get_if<ir::type::Scalar>(&inner)) size = s->scalar.width;
    // The enumerator's value serves as the component count and no padding is added: three
    // components of width 4 give 12 bytes.
    if (const auto* v = std::get_if<ir::type::Vector>(&inner)) size = static_cast<std::uint64_t>(v->size) * v->scalar.width;
    if (const auto* m = std::get_if<ir::type::Matrix>(&inner)) {
      // A column of three rows takes the room of four, so 3 columns of 3 rows at width 4 come to 3
      // * 4 * 4 = 48 bytes, not 36.
      const std::uint64_t rows = m->rows == ir::VectorSize::Bi ? 2 : 4;
      size = static_cast<std::uint64_t>(m->columns) * rows * m->scalar.width;
    }
    if (const auto* a = std::get_if<ir::type::Atomic>(&inner)) size = a->scalar.width;
    if (const auto* a = std::get_if<ir::type::Array>(&inner)) {
      // A runtime-sized array needs room for one element at least.
      const auto* count = std::get_if<std::uint32_t>(&a->size);
      // Multiplying by the stride counts the padding after the last element too: 3 elements with a
      // stride of 16 give 48 bytes, even if each holds only 12.
      size = count != nullptr ? static_cast<std::uint64_t>(*count) * a->stride : std::max<std::uint64_t>(a->stride, earlier(a->base));
    }
    if (const auto* s = std::get_if<ir::type::Struct>(&inner)) {
      size = s->span;
      // The last member may reach past the span when it is a runtime-sized array. At offset 16
      // with a stride of 32 it raises the size to at least 48. Looking at the last member alone
      // relies on members being in offset order.
      if (!s->members.empty()) size = std::max(size, s->members.back().offset + earlier(s->members.back().ty));
    }
    sizes[i] = size;
  }
  return sizes;
}

// A resource global as the shader declares it: the layout entry a derived layout gets, and what
// else an explicit entry may differ in.
struct ShaderResource {
  // Holds the group as well as the number within it; entry.binding repeats only the number.
  ir::ResourceBinding binding;
  // Used in messages only. Resources are matched by group and binding, so two stages may name the
  // same one differently.
  std::string name;
  BindGroupLayoutEntry entry;       // the derived form
  bool sized_array = true;          // binding arrays: whether the count is known
  bool any_float = false;           // float images: UnfilterableFloat fits too
  bool any_sampler = false;         // plain samplers: NonFiltering fits too
};

// Gives the layer's format of the same name, or none for a format without a case, which
// used_resources turns into an error for the stage.
std::optional<TextureFormat> texture_format_of(ir::StorageFormat format) {
  using S = ir::StorageFormat;
  using T = TextureFormat;
  switch (format) {
// One name serves both enums, so a format can be listed only if both spell it alike.
#define KELVRA_STORAGE_FORMAT(name) \
  case S::name: return T::name;
    KELVRA_STORAGE_FORMAT(R8Unorm) KELVRA_STORAGE_FORMAT(R8Snorm) KELVRA_STORAGE_FORMAT(R8Uint)
    KELVRA_STORAGE_FORMAT(R8Sint) KELVRA_STORAGE_FORMAT(R16Uint) KELVRA_STORAGE_FORMAT(R16Sint)
    KELVRA_STORAGE_FORMAT(R16Float) KELVRA_STORAGE_FORMAT(Rg8Unorm) KELVRA_STORAGE_FORMAT(Rg8Snorm)
    KELVRA_STORAGE_FORMAT(Rg8Uint) KELVRA_STORAGE_FORMAT(Rg8Sint) KELVRA_STORAGE_FORMAT(R32Uint)
    KELVRA_STORAGE_FORMAT(R32Sint) KELVRA_STORAGE_FORMAT(R32Float) KELVRA_STORAGE_FORMAT(Rg16Uint)
    KELVRA_STORAGE_FORMAT(Rg16Sint) KELVRA_STORAGE_FORMAT(Rg16Float) KELVRA_STORAGE_FORMAT(Rgba8Unorm)
    KELVRA_STORAGE_FORMAT(Rgba8Snorm) KELVRA_STORAGE_FORMAT(Rgba8Uint) KELVRA_STORAGE_FORMAT(Rgba8Sint)
    KELVRA_STORAGE_FORMAT(Bgra8Unorm) KELVRA_STORAGE_FORMAT(Rgb10a2Uint) KELVRA_STORAGE_FORMAT(Rgb10a2Unorm)
    KELVRA_STORAGE_FORMAT(Rg11b10Ufloat) KELVRA_STORAGE_FORMAT(R64Uint) KELVRA_STORAGE_FORMAT(Rg32Uint)
    KELVRA_STORAGE_FORMAT(Rg32Sint) KELVRA_STORAGE_FORMAT(Rg32Float) KELVRA_STORAGE_FORMAT(Rgba16Uint)
    KELVRA_STORAGE_FORMAT(Rgba16Sint) KELVRA_STORAGE_FORMAT(Rgba16Float) KELVRA_STORAGE_FORMAT(Rgba32Uint)
    KELVRA_STORAGE_FORMAT(Rgba32Sint) KELVRA_STORAGE_FORMAT(Rgba32Float) KELVRA_STORAGE_FORMAT(R16Unorm)
    KELVRA_STORAGE_FORMAT(R16Snorm) KELVRA_STORAGE_FORMAT(Rg16Unorm) KELVRA_STORAGE_FORMAT(Rg16Snorm)
    KELVRA_STORAGE_FORMAT(Rgba16Unorm) KELVRA_STORAGE_FORMAT(Rgba16Snorm)
#undef KELVRA_STORAGE_FORMAT
  }
  return std::nullopt;
}

// Only 2D and cube images have an arrayed form here; the flag is not looked at for D1 and D3.
TextureViewDimension view_dimension_of(const ir::type::Image& image) {
  switch (image.dim) {
    case ir::ImageDimension::D1: return TextureViewDimension::D1;
    case ir::ImageDimension::D2: return image.arrayed ? TextureViewDimension::D2Array : TextureViewDimension::D2;
    case ir::ImageDimension::D3: return TextureViewDimension::D3;
    case ir::ImageDimension::Cube: return image.arrayed ? TextureViewDimension::CubeArray : TextureViewDimension::Cube;
  }
  return TextureViewDimension::D2;
}

// The index is the variable's place in the module's arena, so an unnamed one can still be found
// from a message: index 3 gives "global 3".
std::string global_name(const ir::GlobalVariable& var, std::uint32_t index) {
  return var.name ? *var.name : fmt::format("global {}", index);
}

// The resource globals the entry point uses, or why one cannot be bound.
base::Expected<std::vector<ShaderResource>, std::string> used_resources(const StageState& stage) {
  // The stage must already hold a module with its info, and entry_point has to be a valid index
  // into the entry points of both.
  const auto& module = *stage.module->module;
  const auto& uses = stage.module->info->entry_points[stage.entry_point].global_uses;
  const auto sizes = interface_type_sizes(module);
  std::vector<ShaderResource> out;
  // global_uses runs parallel to global_variables, so one index serves both lists.
  for (std::uint32_t i = 0; i < module.global_variables.size() && i < uses.size(); ++i) {
    if (!uses[i]) continue;
    const auto& var = module.global_variables[ir::Handle<ir::GlobalVariable>::from_index(i)];
    const auto space = var.space.kind;
    // Private, workgroup and push constant variables take no slot in a bind group. The last two
    // are measured by workgroup_storage_size and push_constant_size.
    if (!var.binding || (space != ir::AddressSpaceKind::Uniform && space != ir::AddressSpaceKind::Storage &&
                         space != ir::AddressSpaceKind::Handle)) {
      continue;
    }
    ShaderResource r;
    r.binding = *var.binding;
    r.name = global_name(var, i);
    r.entry.binding = var.binding->binding;
    auto ty = var.ty;
    if (const auto* array = std::get_if<ir::type::BindingArray>(&module.types[ty].inner)) {
      const auto* count = std::get_if<std::uint32_t>(&array->size);
      r.sized_array = count != nullptr;
      // An array of unknown length still gets a count, so that entry_misfit sees a binding array
      // is wanted. sized_array keeps this 1 from being compared with the layout's count, and makes
      // derive_stage_entries refuse the resource.
      r.entry.count = count != nullptr ? *count : 1;
      // From here on the element type decides what kind of binding this is.
      ty = array->base;
    }
    const auto& inner = module.types[ty].inner;
    auto& bt = r.entry.ty;
    if (space == ir::AddressSpaceKind::Uniform) {
      // The minimum covers the whole type and is at least 1, so a type with size 0 in the table
      // does not ask for a zero minimum.
      bt = BindingType::uniform_buffer(false, std::max<std::uint64_t>(sizes[ty.index()], 1));
    } else if (space == ir::AddressSpaceKind::Storage) {
      // The access the variable declares decides, not whether this entry point really stores to
      // it.
      const bool read_only = (var.space.access.bits & ir::StorageAccess::STORE) == 0;
      bt = BindingType::storage_buffer(read_only, false, std::max<std::uint64_t>(sizes[ty.index()], 1));
    } else if (const auto* image = std::get_if<ir::type::Image>(&inner)) {
      const auto dimension = view_dimension_of(*image);
      if (const auto* sampled = std::get_if<ir::ImageClassSampled>(&image->image_class)) {
        // Float is the starting point, and only the two integer kinds replace it.
        auto sample = TextureSampleType::Float;
        if (sampled->kind == ir::ScalarKind::Sint) sample = TextureSampleType::Sint;
        if (sampled->kind == ir::ScalarKind::Uint) sample = TextureSampleType::Uint;
        // A multisampled float texture cannot be filtered.
        if (sample == TextureSampleType::Float && sampled->multi) sample = TextureSampleType::UnfilterableFloat;
        r.any_float = sampled->kind == ir::ScalarKind::Float;
        bt = BindingType::texture(sample, dimension, sampled->multi);
      } else if (const auto* depth = std::get_if<ir::ImageClassDepth>(&image->image_class)) {
        bt = BindingType::texture(TextureSampleType::Depth, dimension, depth->multi);
      } else {
        // std::get throws if the variant holds another alternative, so a further image class would
        // need its own branch above this one.
        const auto& storage = std::get<ir::ImageClassStorage>(image->image_class);
        const auto format = texture_format_of(storage.format);
        if (!format) return base::Unexpected(fmt::format("'{}' has a storage format the layer lacks", r.name));
        auto access = StorageTextureAccess::ReadOnly;
        const auto bits = storage.access.bits;
        // Atomic is tested first because it outranks the other bits. After it, STORE with LOAD
        // gives ReadWrite, STORE alone gives WriteOnly, and without STORE the access stays
        // ReadOnly.
        if ((bits & ir::StorageAccess::ATOMIC) != 0) {
          access = StorageTextureAccess::Atomic;
        } else if ((bits & ir::StorageAccess::STORE) != 0) {
          access = (bits & ir::StorageAccess::LOAD) != 0 ? StorageTextureAccess::ReadWrite : StorageTextureAccess::WriteOnly;
        }
        bt = BindingType::storage_texture(access, *format, dimension);
      }
    } else if (const auto* sampler = std::get_if<ir::type::Sampler>(&inner)) {
      bt = BindingType::sampler_binding(sampler->comparison ? SamplerBindingType::Comparison
                                                            : SamplerBindingType::Filtering);
      // The derived layout asks for Filtering; this flag lets an explicit layout offer
      // NonFiltering instead.
      r.any_sampler = !sampler->comparison;
    } else {
      // A handle that is neither image nor sampler fails the whole stage instead of being left
      // out, so a resource is not silently missing from the layout.
      return base::Unexpected(fmt::format("@group({}) @binding({}) ('{}') is a resource bind groups cannot hold",
                                          r.binding.group, r.binding.binding, r.name));
    }
    out.push_back(std::move(r));
  }
  return out;
}

// Why the layout's entry cannot serve the shader's resource; none when it can.
std::optional<std::string> entry_misfit(const ShaderResource& r, const BindGroupLayoutEntry& entry) {
  const auto& want = r.entry.ty;
  const auto& have = entry.ty;
  // Kinds come first because the fields compared further down have a meaning only for their own
  // kind.
  if (want.kind != have.kind) {
    return fmt::format("the shader wants {}, the layout has {}", detail::binding_kind_name(want.kind),
                       detail::binding_kind_name(have.kind));
  }
  if (r.entry.count.has_value() != entry.count.has_value()) {
    return std::string(r.entry.count ? "the shader wants a binding array, the layout has a single binding"
                                     : "the shader wants a single binding, the layout has a binding array");
  }
  // A longer array in the layout is fine: 4 elements in the shader fit a layout of 8 but not one
  // of 2. A shader array without a known length accepts any count.
  if (r.entry.count && r.sized_array && *entry.count < *r.entry.count) {
    return fmt::format("the shader's binding array has {} elements, the layout's {}", *r.entry.count, *entry.count);
  }
  switch (want.kind) {
    case BindingKind::UniformBuffer:
    case BindingKind::StorageBuffer:
      // The match has to be exact in both directions, so a shader that only reads is still refused
      // a writable entry.
      if (want.kind == BindingKind::StorageBuffer && want.read_only != have.read_only) {
        return std::string(want.read_only ? "the shader reads the storage buffer only, the layout's is writable"
                                          : "the shader writes the storage buffer, the layout's is read-only");
      }
      // used_resources sets the shader's minimum for every buffer, which is why it is read without
      // a test. A layout that states no minimum passes here, while one stating 16 fails for a type
      // of 64 bytes.
      if (have.min_binding_size && *have.min_binding_size < *want.min_binding_size) {
        return fmt::format("the layout's min_binding_size ({}) is below the {} bytes of the shader's type",
                           *have.min_binding_size, *want.min_binding_size);
      }
      return std::nullopt;
    case BindingKind::Sampler:
      // A comparison sampler fits only a comparison entry. A plain one fits Filtering or
      // NonFiltering.
      if (have.sampler == want.sampler || (r.any_sampler && have.sampler == SamplerBindingType::NonFiltering)) {
        return std::nullopt;
      }
      return std::string(want.sampler == SamplerBindingType::Comparison
                             ? "the shader wants a comparison sampler, the layout's is not one"
                             : "the shader wants a plain sampler, the layout's is a comparison sampler");
    case BindingKind::Texture: {
      if (have.view_dimension != want.view_dimension) return std::string("the view dimensions differ");
      if (have.multisampled != want.multisampled) return std::string("one of them is multisampled, the other not");
      // For a float texture either float sample type will do; depth and integer textures need the
      // very same sample type.
      const bool fits = have.sample_type == want.sample_type ||
                        (r.any_float && (have.sample_type == TextureSampleType::Float ||
                                         have.sample_type == TextureSampleType::UnfilterableFloat));
      if (!fits) return std::string("the sample types differ");
      return std::nullopt;
    }
    case BindingKind::StorageTexture:
      if (have.view_dimension != want.view_dimension) return std::string("the view dimensions differ");
      if (have.format != want.format) {
        return fmt::format("the shader's format is {}, the layout's {}", format_name(want.format),
                           format_name(have.format));
      }
      // There is no widening of access: an entry with ReadWrite does not serve a shader that
      // declares WriteOnly.
      if (have.access != want.access) return std::string("the storage accesses differ");
      return std::nullopt;
  }
  return std::nullopt;
}

// Gives the first half of a message; callers append the reason as a clause that starts with a
// comma.
std::string describe_use(ShaderStages which, const ShaderResource& r) {
  return fmt::format("the {} stage uses @group({}) @binding({}) ('{}')", stage_label(which), r.binding.group,
                     r.binding.binding, r.name);
}

// Bytes of the push constant block the entry point uses, if it uses one.
std::optional<std::uint64_t> push_constant_size(const StageState& stage) {
  const auto& module = *stage.module->module;
  const auto& uses = stage.module->info->entry_points[stage.entry_point].global_uses;
  // Stays empty when no push constant variable is used, which callers take as nothing to check.
  std::optional<std::uint64_t> size;
  for (std::uint32_t i = 0; i < module.global_variables.size() && i < uses.size(); ++i) {
    const auto& var = module.global_variables[ir::Handle<ir::GlobalVariable>::from_index(i)];
    if (!uses[i] || var.space.kind != ir::AddressSpaceKind::PushConstant) continue;
    // The size table is built only once such a variable turns up. Should several be used, the size
    // of the last one is returned.
    size = interface_type_sizes(module)[var.ty.index()];
  }
  return size;
}

// One value crossing the interface at a location.
struct LocatedValue {
  std::uint32_t location = 0;
  // Kept as the type itself, not as a handle, because a handle means something only within its own
  // module, and check_inter_stage compares values of two stages.
  ir::TypeInner type;
};

void collect_located(const ir::Module& module, ir::Handle<ir::Type> ty, const std::optional<ir::Binding>& binding,
                     std::vector<LocatedValue>& out) {
  // A binding on the value itself settles the matter: a location adds one value, while any other
  // binding, such as a built-in, adds none.
  if (binding) {
    if (const auto* location = std::get_if<ir::Location>(&*binding)) {
      out.push_back({location->location, module.types[ty].inner});
    }
    return;
  }
  // Without a binding of its own the value can only contribute through struct members. The
  // recursion goes one level deep, since only members with a binding are followed and those return
  // above.
  if (const auto* s = std::get_if<ir::type::Struct>(&module.types[ty].inner)) {
    for (const auto& member : s->members) {
      if (member.binding) collect_located(module, member.ty, member.binding, out);
    }
  }
}

std::vector<LocatedValue> stage_inputs(const StageState& stage) {
  const auto& module = *stage.module->module;
  std::vector<LocatedValue> out;
  // Arguments with a location and structs of such members end up in one flat list, so callers need
  // not care how the shader groups its inputs.
  for (const auto& argument : module.entry_points[stage.entry_point].function.arguments) {
    collect_located(module, argument.ty, argument.binding, out);
  }
  return out;
}

std::vector<LocatedValue> stage_outputs(const StageState& stage) {
  const auto& module = *stage.module->module;
  std::vector<LocatedValue> out;
  // An entry point that returns nothing has no outputs, and the list stays empty.
  if (const auto& result = module.entry_points[stage.entry_point].function.result) {
    collect_located(module, result->ty, result->binding, out);
  }
  return out;
}

// Matrices, arrays and structs have no kind here, and check_vertex_inputs then refuses them as
// non-numeric.
std::optional<ir::ScalarKind> scalar_kind_of(const ir::TypeInner& type) {
  if (const auto* s = std::get_if<ir::type::Scalar>(&type)) return s->scalar.kind;
  if (const auto* v = std::get_if<ir::type::Vector>(&type)) return v->scalar.kind;
  return std::nullopt;
}

// This is the kind the shader receives, not the one stored in the buffer: normalised integers
// arrive as floats and so fall under the default. An integer format has to be listed here, or it
// is treated as float.
ir::ScalarKind vertex_format_kind(VertexFormat format) {
  switch (format) {
    case VertexFormat::Uint8x2: case VertexFormat::Uint8x4: case VertexFormat::Uint16x2: case VertexFormat::Uint16x4:
    case VertexFormat::Uint32: case VertexFormat::Uint32x2: case VertexFormat::Uint32x3: case VertexFormat::Uint32x4:
      return ir::ScalarKind::Uint;
    case VertexFormat::Sint8x2: case VertexFormat::Sint8x4: case VertexFormat::Sint16x2: case VertexFormat::Sint16x4:
    case VertexFormat::Sint32: case VertexFormat::Sint32x2: case VertexFormat::Sint32x3: case VertexFormat::Sint32x4:
      return ir::ScalarKind::Sint;
    default: return ir::ScalarKind::Float;
  }
}

const char* scalar_kind_label(ir::ScalarKind kind) {
  switch (kind) {
    case ir::ScalarKind::Uint: return "u32";
    case ir::ScalarKind::Sint: return "i32";
    default: return "float";
  }
}

}  // namespace

const char* stage_label(ShaderStages stage) noexcept {
  // The whole value is compared, so a mask of two stages gives "unknown". Pass exactly one stage.
  if (stage == ShaderStages::VERTEX) return "vertex";
  if (stage == ShaderStages::FRAGMENT) return "fragment";
  if (stage == ShaderStages::COMPUTE) return "compute";
  return "unknown";
}

std::optional<std::string> check_stage_layout(const PipelineLayoutState& layout, const StageState& stage,
                                              ShaderStages which) {
  // An empty result means the stage fits. Resources are checked before push constants, and the
  // first problem found is the one returned.
  auto resources = used_resources(stage);
  if (!resources) return std::move(resources.error());
  for (const auto& r : *resources) {
    const BindGroupLayoutEntry* entry = nullptr;
    // A group beyond the layout's end and a binding missing from its group both leave entry null
    // and share one message.
    if (r.binding.group < layout.bind_group_layouts.size()) {
      entry = layout.bind_group_layouts[r.binding.group]->find(r.binding.binding);
    }
    if (entry == nullptr) return describe_use(which, r) + ", which the pipeline layout lacks";
    if (!contains(entry->visibility, which)) {
      return describe_use(which, r) + fmt::format(", which the pipeline layout does not make visible to the {} stage",
                                                  stage_label(which));
    }
    if (auto misfit = entry_misfit(r, *entry)) {
      return describe_use(which, r) + ", which the pipeline layout's entry does not fit: " + *misfit;
    }
  }
  if (const auto size = push_constant_size(stage)) {
    const auto& ranges = layout.push_constant_ranges;
    // Only the first range that names this stage is judged, even if a later one would fit.
    const auto it = std::find_if(ranges.begin(), ranges.end(),
                                 [&](const PushConstantRange& range) { return contains(range.stages, which); });
    if (it == ranges.end()) {
      return fmt::format("the {} stage uses push constants, which no push constant range of the layout gives it",
                         stage_label(which));
    }
    // The block is counted from byte 0, so the range has to start there: 64 bytes fit 0..128, but
    // neither 16..128 nor 0..32.
    if (it->start != 0 || *size > it->end) {
      return fmt::format("the {} stage uses the push-constant bytes 0..{}, outside its range ({}..{})",
                         stage_label(which), *size, it->start, it->end);
    }
  }
  return std::nullopt;
}

std::optional<std::string> derive_stage_entries(const DeviceState& device, const StageState& stage,
                                                ShaderStages which,
                                                std::vector<std::vector<BindGroupLayoutEntry>>& groups) {
  // Meant to be called stage after stage with the same groups, so that a later stage meets the
  // entries of the earlier ones. After an error, groups still holds what was added before it.
  auto resources = used_resources(stage);
  if (!resources) return std::move(resources.error());
  for (auto& r : *resources) {
    // This has to come before the resize below, or a huge group number in a shader would set the
    // length of the list.
    if (r.binding.group >= device.limits.max_bind_groups) {
      return describe_use(which, r) + fmt::format(", beyond the limit max_bind_groups ({})", device.limits.max_bind_groups);
    }
    if (r.entry.count && !r.sized_array) {
      return describe_use(which, r) + ", a binding array of no fixed size, which only an explicit layout can hold";
    }
    // Groups the shader skips become empty lists: a first resource in group 2 makes three lists,
    // with 0 and 1 left empty.
    if (groups.size() <= r.binding.group) groups.resize(r.binding.group + 1);
    auto& entries = groups[r.binding.group];
    r.entry.visibility = which;
    const auto it = std::find_if(entries.begin(), entries.end(),
                                 [&](const BindGroupLayoutEntry& e) { return e.binding == r.entry.binding; });
    if (it == entries.end()) {
      entries.push_back(r.entry);
      continue;
    }
    // Buffers seen by several stages as types of different sizes keep the largest.
    auto a = it->ty;
    auto b = r.entry.ty;
    // With the minimum sizes cleared on both copies, the comparison covers everything else about
    // the binding type, while the entry itself keeps its size.
    a.min_binding_size.reset();
    b.min_binding_size.reset();
    if (a != b || it->count != r.entry.count) {
      return describe_use(which, r) + ", which another stage uses as a different resource";
    }
    if (it->ty.min_binding_size && r.entry.ty.min_binding_size) {
      // A uniform buffer of 64 bytes in one stage and 96 in another ends up with a minimum of 96,
      // enough for both.
      it->ty.min_binding_size = std::max(*it->ty.min_binding_size, *r.entry.ty.min_binding_size);
    }
    it->visibility |= which;
  }
  // The result carries only bind group entries, so there is no place to put a derived push
  // constant range.
  if (push_constant_size(stage)) {
    return fmt::format("the {} stage uses push constants, which only an explicit layout can give", stage_label(which));
  }
  return std::nullopt;
}

std::optional<std::string> check_vertex_inputs(const StageState& vertex, const std::vector<VertexBufferLayout>& buffers) {
  // Built-in inputs are not in this list and so need no attribute.
  for (const auto& input : stage_inputs(vertex)) {
    const VertexAttribute* found = nullptr;
    for (const auto& buffer : buffers) {
      for (const auto& attribute : buffer.attributes) {
        // The search runs on after a hit, so if two attributes name the same location the last one
        // counts.
        if (attribute.shader_location == input.location) found = &attribute;
      }
    }
    if (found == nullptr) {
      return fmt::format("the vertex stage reads @location({}), which no vertex attribute feeds", input.location);
    }
    const auto kind = scalar_kind_of(input.type);
    const auto fed = vertex_format_kind(found->format);
    // Only the kind is compared, not the number of components: Uint32x2 may feed a vec4<u32>, but
    // not a vec2<f32>.
    const bool fits = kind && *kind == fed;
    if (!fits) {
      return fmt::format("the vertex stage reads @location({}) as {} values, but its attribute gives {} values",
                         input.location, kind ? scalar_kind_label(*kind) : "non-numeric", scalar_kind_label(fed));
    }
  }
  return std::nullopt;
}

std::optional<std::string> check_inter_stage(const StageState& vertex, const StageState& fragment) {
  // The check starts from what the fragment stage reads, so a vertex output that it ignores is
  // accepted.
  const auto outputs = stage_outputs(vertex);
  for (const auto& input : stage_inputs(fragment)) {
    const auto it = std::find_if(outputs.begin(), outputs.end(),
                                 [&](const LocatedValue& v) { return v.location == input.location; });
    if (it == outputs.end()) {
      return fmt::format("the fragment stage reads @location({}), which the vertex stage does not write",
                         input.location);
    }
    // The full types are compared, unlike for vertex attributes: a vec3 does not feed a vec4 of
    // the same scalar.
    if (it->type != input.type) {
      return fmt::format("the fragment stage reads @location({}) as another type than the vertex stage writes",
                         input.location);
    }
  }
  return std::nullopt;
}

// Only the location is compared; the type of the output plays no part in the answer.
bool writes_location(const StageState& fragment, std::uint32_t location) {
  const auto outputs = stage_outputs(fragment);
  return std::any_of(outputs.begin(), outputs.end(), [&](const LocatedValue& v) { return v.location == location; });
}

std::optional<std::string> check_overrides(const StageState& stage) {
  const auto& module = *stage.module->module;
  // An override answers to its name and to its id in plain decimal: id 7 matches the key "7" but
  // not "07".
  const auto names = [](const ir::Override& o, const std::string& key) {
    return (o.name && *o.name == key) || (o.id && std::to_string(*o.id) == key);
  };
  // The first pass goes from the given constants to the overrides, so a misspelt key is reported
  // instead of being ignored.
  for (const auto& [key, value] : stage.options.constants) {
    (void)value;
    bool found = false;
    for (std::uint32_t i = 0; i < module.overrides.size() && !found; ++i) {
      found = names(module.overrides[ir::Handle<ir::Override>::from_index(i)], key);
    }
    if (!found) return fmt::format("the constant '{}' names no override of the shader module", key);
  }
  // The second pass goes the other way, and only overrides without a default can fail it.
  for (std::uint32_t i = 0; i < module.overrides.size(); ++i) {
    const auto& o = module.overrides[ir::Handle<ir::Override>::from_index(i)];
    if (o.init) continue;
    const bool given = std::any_of(stage.options.constants.begin(), stage.options.constants.end(),
                                   [&](const auto& constant) { return names(o, constant.first); });
    if (!given) {
      return fmt::format("the override '{}' has no default and the pipeline gives it no value",
                         o.name ? *o.name : (o.id ? std::to_string(*o.id) : std::to_string(i)));
    }
  }
  return std::nullopt;
}

std::uint64_t workgroup_storage_size(const StageState& stage) {
  const auto& module = *stage.module->module;
  const auto& uses = stage.module->info->entry_points[stage.entry_point].global_uses;
  std::vector<std::uint64_t> sizes;
  std::uint64_t total = 0;
  for (std::uint32_t i = 0; i < module.global_variables.size() && i < uses.size(); ++i) {
    const auto& var = module.global_variables[ir::Handle<ir::GlobalVariable>::from_index(i)];
    if (!uses[i] || var.space.kind != ir::AddressSpaceKind::WorkGroup) continue;
    // Built at the first workgroup variable, so an entry point that uses none returns 0 without
    // sizing the types.
    if (sizes.empty()) sizes = interface_type_sizes(module);
    // 20 bytes count as (20 + 15) / 16 * 16 = 32, and 16 stays 16. Rounding each variable rather
    // than the sum matters: two variables of 4 bytes take 32, not 16.
    total += (sizes[var.ty.index()] + 15) / 16 * 16;
  }
  return total;
}

}  // namespace platform::gpu::detail
