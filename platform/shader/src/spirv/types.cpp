// SPIR-V types: scalars, vectors, pointers, images, and the types of the IR arena with their layouts.

#include "internal.hpp"

namespace platform::shader::spirv::detail {

namespace {

// A storage image format and whether it needs the extended-formats capability; nullopt for formats
// written without a declared format.
struct FormatInfo {
  // Goes unchanged into the last operand of OpTypeImage. Zero there means an unknown format, so no
  // entry of the table below uses it; image_type keeps zero for formats that yield nullopt.
  std::uint32_t format;
  bool extended;
};
// The numbers are those of the ImageFormat enumeration in SPIR-V, so they cannot be renumbered to
// follow StorageFormat. R32Float gives {3, false} and needs nothing more, while Rg32Float gives
// {6, true} and makes image_type request StorageImageExtendedFormats too.
std::optional<FormatInfo> image_format(StorageFormat format) {
  switch (format) {
    case StorageFormat::Rgba32Float:
      return FormatInfo{1, false};
    case StorageFormat::Rgba16Float:
      return FormatInfo{2, false};
    case StorageFormat::R32Float:
      return FormatInfo{3, false};
    case StorageFormat::Rgba8Unorm:
      return FormatInfo{4, false};
    case StorageFormat::Rgba8Snorm:
      return FormatInfo{5, false};
    case StorageFormat::Rg32Float:
      return FormatInfo{6, true};
    case StorageFormat::Rg16Float:
      return FormatInfo{7, true};
    case StorageFormat::Rg11b10Ufloat:
      return FormatInfo{8, true};
    case StorageFormat::R16Float:
      return FormatInfo{9, true};
    case StorageFormat::Rgba16Unorm:
      return FormatInfo{10, true};
    case StorageFormat::Rgb10a2Unorm:
      return FormatInfo{11, true};
    case StorageFormat::Rg16Unorm:
      return FormatInfo{12, true};
    case StorageFormat::Rg8Unorm:
      return FormatInfo{13, true};
    case StorageFormat::R16Unorm:
      return FormatInfo{14, true};
    case StorageFormat::R8Unorm:
      return FormatInfo{15, true};
    case StorageFormat::Rgba16Snorm:
      return FormatInfo{16, true};
    case StorageFormat::Rg16Snorm:
      return FormatInfo{17, true};
    case StorageFormat::Rg8Snorm:
      return FormatInfo{18, true};
    case StorageFormat::R16Snorm:
      return FormatInfo{19, true};
    case StorageFormat::R8Snorm:
      return FormatInfo{20, true};
    case StorageFormat::Rgba32Sint:
      return FormatInfo{21, false};
    case StorageFormat::Rgba16Sint:
      return FormatInfo{22, false};
    case StorageFormat::Rgba8Sint:
      return FormatInfo{23, false};
    case StorageFormat::R32Sint:
      return FormatInfo{24, false};
    case StorageFormat::Rg32Sint:
      return FormatInfo{25, true};
    case StorageFormat::Rg16Sint:
      return FormatInfo{26, true};
    case StorageFormat::Rg8Sint:
      return FormatInfo{27, true};
    case StorageFormat::R16Sint:
      return FormatInfo{28, true};
    case StorageFormat::R8Sint:
      return FormatInfo{29, true};
    case StorageFormat::Rgba32Uint:
      return FormatInfo{30, false};
    case StorageFormat::Rgba16Uint:
      return FormatInfo{31, false};
    case StorageFormat::Rgba8Uint:
      return FormatInfo{32, false};
    case StorageFormat::R32Uint:
      return FormatInfo{33, false};
    case StorageFormat::Rgb10a2Uint:
      return FormatInfo{34, true};
    case StorageFormat::Rg32Uint:
      return FormatInfo{35, true};
    case StorageFormat::Rg16Uint:
      return FormatInfo{36, true};
    case StorageFormat::Rg8Uint:
      return FormatInfo{37, true};
    case StorageFormat::R16Uint:
      return FormatInfo{38, true};
    case StorageFormat::R8Uint:
      return FormatInfo{39, true};
    // This entry is needed although image_type refuses the format: the refusal sits in the branch
    // for declared formats, so with nullopt here a 64-bit image would pass as one without a
    // format.
    case StorageFormat::R64Uint:
      return FormatInfo{40, false};
    // SPIR-V has no image format with this channel order, so the image is declared with format
    // zero and relies on the capabilities for access without a format.
    case StorageFormat::Bgra8Unorm:
      return std::nullopt;
  }
  // The switch has no default, so a value it does not list ends up here and is handled like a
  // format that cannot be declared.
  return std::nullopt;
}

}  // namespace

// Pointer types and global variables both take their storage class from here, which keeps a
// variable and the pointers to it in agreement; SPIR-V rejects a mismatch. StorageBuffer is core
// from SPIR-V 1.3 on, the lowest version that Writer::run accepts.
Sc storage_class(AddressSpaceKind space) {
  switch (space) {
    case AddressSpaceKind::Function:
      return Sc::Function;
    case AddressSpaceKind::Private:
      return Sc::Private;
    case AddressSpaceKind::WorkGroup:
      return Sc::Workgroup;
    case AddressSpaceKind::Uniform:
      return Sc::Uniform;
    case AddressSpaceKind::Storage:
      return Sc::StorageBuffer;
    case AddressSpaceKind::Handle:
      return Sc::UniformConstant;
    case AddressSpaceKind::PushConstant:
      return Sc::PushConstant;
  }
  return Sc::Function;
}

// Declares a type once per distinct key. The first word of the key is the opcode and the rest are
// the operands without the result id, so {TypeInt, 32, 0} becomes an OpTypeInt with a new id
// followed by 32 and 0. SPIR-V forbids two identical declarations of a non-aggregate type, hence
// the lookup. Ids inside the key must already be declared, because the instruction is appended to
// globals_ at once.
std::uint32_t Writer::cached_type(Words key) {
  if (const auto found = types_.find(key); found != types_.end()) return found->second;
  const std::uint32_t id = fresh();
  Words operands{id};
  operands.insert(operands.end(), key.begin() + 1, key.end());
  put(globals_, static_cast<Op>(key[0]), operands);
  // The key is moved only now, after its opcode and operands have been read for the instruction.
  types_.emplace(std::move(key), id);
  return id;
}

// A direct table in front of cached_type that spares building a key for scalars. Zero marks an
// empty slot, as zero is not a valid SPIR-V id. A kind beyond the end of the table is still
// written, just not remembered here.
std::uint32_t Writer::scalar_type(Scalar scalar) {
  // Each kind owns 16 slots, indexed by the width in bytes: kind 2 with width 4 lands in slot 2 *
  // 16 + 4 = 36, apart from the same width of another kind.
  const auto key =
      static_cast<std::size_t>(static_cast<std::uint32_t>(scalar.kind) * 16U + (scalar.width & 15U));
  if (key < scalar_types_.size() && scalar_types_[key] != 0) return scalar_types_[key];
  const std::uint32_t id = scalar_type_uncached(scalar);
  if (key < scalar_types_.size()) scalar_types_[key] = id;
  return id;
}

// Requests the capability a width depends on together with the type, since a module declaring a
// 16-bit or 64-bit scalar without it is invalid. Widths that have no case here fail instead of
// producing a type.
std::uint32_t Writer::scalar_type_uncached(Scalar scalar) {
  switch (scalar.kind) {
    case ScalarKind::Bool:
      return bool_type();
    case ScalarKind::Float:
      if (scalar.width == 2)
        capability(Cap::Float16);
      else if (scalar.width == 8)
        capability(Cap::Float64);
      else if (scalar.width != 4)
        fail(fmt::format("floats of {} bytes cannot be written", scalar.width));
      // Widths are held in bytes while the instruction wants bits: 2 becomes 16, 4 becomes 32 and
      // 8 becomes 64.
      return cached_type({static_cast<std::uint32_t>(Op::TypeFloat), scalar.width * 8U});
    case ScalarKind::Sint:
    case ScalarKind::Uint:
      if (scalar.width == 8)
        capability(Cap::Int64);
      else if (scalar.width != 4)
        fail(fmt::format("integers of {} bytes cannot be written", scalar.width));
      // The last operand is the signedness, so signed and unsigned integers of one width get
      // different keys and ids: {TypeInt, 32, 1} against {TypeInt, 32, 0}.
      return cached_type({static_cast<std::uint32_t>(Op::TypeInt), scalar.width * 8U,
                          scalar.kind == ScalarKind::Sint ? 1U : 0U});
    // Abstract numbers have no counterpart in SPIR-V and must have been made concrete before the
    // writer sees the module.
    case ScalarKind::AbstractInt:
    case ScalarKind::AbstractFloat:
      fail("an abstract type is left in the module");
  }
  fail("unknown scalar kind");
}

// Builds OpTypeImage, whose operands are the sampled type, dimension, depth flag, arrayed flag,
// multisampled flag, a flag for sampled (1) or storage (2) use, and the format. The access mode is
// not among them: write_global_variables puts it on the variable, so images differing only in
// access share a type.
std::uint32_t Writer::image_type(const type::Image& image) {
  // These are the Dim numbers of SPIR-V: 0 for 1D, 1 for 2D, 2 for 3D and 3 for cube.
  std::uint32_t dim = 1;
  switch (image.dim) {
    case ImageDimension::D1:
      dim = 0;
      break;
    case ImageDimension::D2:
      dim = 1;
      break;
    case ImageDimension::D3:
      dim = 2;
      break;
    case ImageDimension::Cube:
      dim = 3;
      break;
  }
  return std::visit(Overloaded{
                        [&](const ImageClassSampled& c) {
                          if (image.dim == ImageDimension::D1) capability(Cap::Sampled1D);
                          if (image.dim == ImageDimension::Cube && image.arrayed)
                            capability(Cap::SampledCubeArray);
                          // The sampled type is a 32-bit scalar of the class's kind. A 2D array of
                          // floats that is not multisampled yields the f32 id followed by 1, 0, 1,
                          // 0, 1, 0.
                          const std::uint32_t sampled = scalar_type({c.kind, 4});
                          return cached_type({static_cast<std::uint32_t>(Op::TypeImage), sampled, dim, 0,
                                              image.arrayed ? 1U : 0U, c.multi ? 1U : 0U, 1, 0});
                        },
                        [&](const ImageClassDepth& c) {
                          if (image.dim == ImageDimension::Cube && image.arrayed)
                            capability(Cap::SampledCubeArray);
                          // Depth images are read as f32 and differ from a sampled float image of
                          // the same shape only in the depth flag, which is enough to give them
                          // their own type.
                          return cached_type({static_cast<std::uint32_t>(Op::TypeImage), f32_type(), dim, 1,
                                              image.arrayed ? 1U : 0U, c.multi ? 1U : 0U, 1, 0});
                        },
                        [&](const ImageClassStorage& c) {
                          // Storage images need other capabilities than sampled ones for the same
                          // shapes: Image1D in place of Sampled1D, ImageCubeArray in place of
                          // SampledCubeArray.
                          if (image.dim == ImageDimension::D1) capability(Cap::Image1D);
                          if (image.dim == ImageDimension::Cube && image.arrayed)
                            capability(Cap::ImageCubeArray);
                          std::uint32_t format = 0;
                          if (const auto info = image_format(c.format)) {
                            format = info->format;
                            if (info->extended) capability(Cap::StorageImageExtendedFormats);
                            if (c.format == StorageFormat::R64Uint)
                              fail("64-bit storage images cannot be written");
                          } else {
                            // Without a declared format, reads and writes each need a capability
                            // of their own. The one for reading is requested only when the access
                            // includes loads.
                            if ((c.access.bits & StorageAccess::LOAD) != 0)
                              capability(Cap::StorageImageReadWithoutFormat);
                            capability(Cap::StorageImageWriteWithoutFormat);
                          }
                          // The sampled type must match the format's component kind: Rgba8Uint
                          // needs an unsigned integer here, Rgba8Unorm a float.
                          const std::uint32_t sampled = scalar_type({storage_format_kind(c.format), 4});
                          return cached_type({static_cast<std::uint32_t>(Op::TypeImage), sampled, dim, 0,
                                              image.arrayed ? 1U : 0U, 0, 2, format});
                        },
                    },
                    image.image_class);
}

// Matrices in a buffer need their layout stated on the structure member that holds them, also when
// they sit inside arrays, so the walk goes through array elements down to a matrix. It stops at a
// nested structure, whose own members are decorated when type_id declares it.
void Writer::decorate_matrix_layout(std::uint32_t struct_id, std::uint32_t member, Handle<Type> member_type) {
  Handle<Type> at = member_type;
  for (int depth = 0; depth < 64; ++depth) {
    const TypeInner& inner = type_at(at).inner;
    if (const auto* matrix = std::get_if<type::Matrix>(&inner)) {
      const std::uint32_t rows = static_cast<std::uint32_t>(matrix->rows);
      // Columns of three rows are spaced like columns of four. With 4-byte floats two rows give 2
      // * 4 = 8, while three or four rows give 4 * 4 = 16; with 2-byte floats three rows give 8.
      const std::uint32_t stride = (rows == 2 ? 2U : 4U) * matrix->scalar.width;
      member_decorate(struct_id, member, Dec::ColMajor);
      member_decorate(struct_id, member, Dec::MatrixStride, {stride});
      return;
    }
    const auto* array = std::get_if<type::Array>(&inner);
    if (array == nullptr) return;
    at = array->base;
  }
}

// Looks one level deep only, at the direct members of a structure. That is enough because type_id
// refuses a structure of this sort as a member of another structure or as an array element. A bare
// runtime-sized array gives false.
bool Writer::holds_runtime_array(Handle<Type> handle) const {
  const auto* st = std::get_if<type::Struct>(&type_at(handle).inner);
  if (st == nullptr) return false;
  return std::any_of(st->members.begin(), st->members.end(), [&](const StructMember& member) {
    const auto* array = std::get_if<type::Array>(&type_at(member.ty).inner);
    return array != nullptr && std::holds_alternative<ArraySizeDynamic>(array->size);
  });
}

// Turns an arena handle into a type id, writing the types it depends on first, so that operands
// are declared before their use. Structures, arrays and binding arrays are handled here; the rest
// goes through inner_type_id, which calls back for pointers.
std::uint32_t Writer::type_id(Handle<Type> handle) {
  const Type& ty = type_at(handle);
  // Zero means not written yet. The table is indexed by handle, so it has to cover the whole arena
  // before the lookup below.
  if (arena_types_.size() < module_.types.size()) arena_types_.resize(module_.types.size(), 0);
  if (arena_types_[handle.index()] != 0) return arena_types_[handle.index()];
  // Handles whose declaration has begun but not finished. Meeting one again means a cycle, which
  // would otherwise recurse without end; the size of the set bounds the nesting as well.
  if (in_progress_.contains(handle.index())) fail("a type contains itself");
  if (in_progress_.size() > 64) fail("types nest too deeply");
  in_progress_.insert(handle.index());
  std::uint32_t id = 0;
  if (const auto* st = std::get_if<type::Struct>(&ty.inner)) {
    Words members;
    for (const StructMember& member : st->members) {
      // The member's own declaration comes first, which also rejects cycles and bad nesting below
      // it before its members are examined.
      members.push_back(type_id(member.ty));
      // Its runtime-sized array would not be the last member of the buffer's block.
      if (holds_runtime_array(member.ty))
        fail("a structure holding a runtime-sized array is a member of another structure");
    }
    // Structures skip cached_type: names, offsets and matrix layouts are attached to the id, so
    // two arena structures with equal members must not share one. The id is taken after the
    // members, whose instructions already stand in globals_.
    id = fresh();
    Words operands{id};
    operands.insert(operands.end(), members.begin(), members.end());
    put(globals_, Op::TypeStruct, operands);
    name(id, ty.name);
    for (std::uint32_t i = 0; i < st->members.size(); ++i) {
      const StructMember& member = st->members[i];
      // Offsets are written for each structure, whatever address space uses it, because the same
      // id may later serve as the contents of a buffer.
      member_decorate(id, i, Dec::Offset, {member.offset});
      decorate_matrix_layout(id, i, member.ty);
      if (options_.debug_names && member.name) {
        Words words{id, i};
        put_string(words, *member.name);
        put(debug_, Op::MemberName, words);
      }
    }
  } else if (const auto* array = std::get_if<type::Array>(&ty.inner)) {
    const std::uint32_t base = type_id(array->base);
    // An element needs a fixed size for a stride to make sense, so both a runtime-sized array and
    // a structure holding one are refused as elements.
    if (const auto* inner = std::get_if<type::Array>(&type_at(array->base).inner);
        holds_runtime_array(array->base) ||
        (inner != nullptr && std::holds_alternative<ArraySizeDynamic>(inner->size)))
      fail("the elements of an array are runtime-sized");
    // Images and samplers have no memory layout, so an array of them gets no stride decoration.
    const bool opaque = std::holds_alternative<type::Image>(type_at(array->base).inner) ||
                        std::holds_alternative<type::Sampler>(type_at(array->base).inner);
    Words key;
    std::visit(Overloaded{
                   [&](std::uint32_t count) {
                     if (count == 0) fail("an array has no elements");
                     // SPIR-V takes the length as the id of a constant, not as a literal. It is
                     // therefore obtained before the array instruction is put.
                     key = {static_cast<std::uint32_t>(Op::TypeArray), base, const_u32(count)};
                   },
                   [&](Handle<Override> o) {
                     // Run calls write_overrides before the global variables so that these ids are
                     // filled in by now. Zero marks an override without a usable id.
                     if (o.index() >= override_ids_.size() || override_ids_[o.index()] == 0)
                       fail("an array is sized by a missing or computed override");
                     key = {static_cast<std::uint32_t>(Op::TypeArray), base, override_ids_[o.index()]};
                   },
                   [&](ArraySizeDynamic) {
                     key = {static_cast<std::uint32_t>(Op::TypeRuntimeArray), base};
                   },
               },
               array->size);
    // Arrays of the same element and length but another stride are distinct types.
    key.push_back(array->stride);
    // The two extra words exist only in the key. They make it longer than the one cached_type
    // builds for a binding array, five words against three for a fixed length, so an array
    // carrying a stride never shares its id with a binding array.
    key.push_back(0xFFFFFFFFU);
    if (const auto found = types_.find(key); found != types_.end()) {
      id = found->second;
    } else {
      id = fresh();
      Words operands{id};
      // Drops the opcode in front and the stride and marker at the end. For {TypeArray, base,
      // length, 16, marker} the instruction gets the new id, base and length, and the 16 goes into
      // the ArrayStride decoration.
      operands.insert(operands.end(), key.begin() + 1, key.end() - 2);
      put(globals_, static_cast<Op>(key[0]), operands);
      // Put only when the type is first declared, since later lookups return the same id and would
      // repeat the decoration.
      if (array->stride != 0 && !opaque) decorate(id, Dec::ArrayStride, {array->stride});
      types_.emplace(std::move(key), id);
    }
  } else if (const auto* binding_array = std::get_if<type::BindingArray>(&ty.inner)) {
    const std::uint32_t base = type_id(binding_array->base);
    if (const auto* count = std::get_if<std::uint32_t>(&binding_array->size)) {
      if (*count == 0) fail("a binding array has no elements");
      // Descriptors have no stride, so the plain key is enough here and equal binding arrays share
      // one type.
      id = cached_type({static_cast<std::uint32_t>(Op::TypeArray), base, const_u32(*count)});
    } else if (std::holds_alternative<ArraySizeDynamic>(binding_array->size)) {
      // An unbounded array of descriptors is outside the base Shader capability and needs both
      // this capability and its extension.
      capability(Cap::RuntimeDescriptorArray);
      extensions_.insert("SPV_EXT_descriptor_indexing");
      id = cached_type({static_cast<std::uint32_t>(Op::TypeRuntimeArray), base});
    } else {
      fail("binding arrays sized by an override cannot be written");
    }
  } else {
    id = inner_type_id(ty.inner);
  }
  // Recorded only once the declaration is complete, so a zero entry together with a handle in
  // in_progress_ identifies a type still being built.
  in_progress_.erase(handle.index());
  arena_types_[handle.index()] = id;
  return id;
}

// Handles the types that need no arena handle. Arrays, structures and binding arrays fail here
// because type_id has to catch them first, with the handle at hand.
std::uint32_t Writer::inner_type_id(const TypeInner& inner) {
  return std::visit(
      Overloaded{
          [&](const type::Scalar& t) { return scalar_type(t.scalar); },
          [&](const type::Vector& t) { return vector_type(t.scalar, static_cast<std::uint32_t>(t.size)); },
          [&](const type::Matrix& t) {
            if (t.scalar.kind != ScalarKind::Float) fail("matrices hold floats only");
            // SPIR-V builds a matrix from its column type: 4 columns of 3 rows become a vector of
            // 3 and the count 4.
            const std::uint32_t column = vector_type(t.scalar, static_cast<std::uint32_t>(t.rows));
            return cached_type(
                {static_cast<std::uint32_t>(Op::TypeMatrix), column, static_cast<std::uint32_t>(t.columns)});
          },
          [&](const type::Atomic& t) {
            // An atomic has the same type as its scalar in SPIR-V, where atomicity belongs to the
            // instructions. Only the 64-bit form needs a further capability.
            if (t.scalar.kind == ScalarKind::Float) fail("floating-point atomics cannot be written");
            if (t.scalar.width == 8) capability(Cap::Int64Atomics);
            return scalar_type(t.scalar);
          },
          [&](const type::Pointer& t) {
            const Sc sc = storage_class(t.space.kind);
            return pointer_type(sc, type_id(t.base));
          },
          [&](const type::ValuePointer& t) {
            // A value pointer names its scalar and optional vector size directly instead of an
            // arena type; a missing size counts as one component.
            const std::uint32_t size = t.size ? static_cast<std::uint32_t>(*t.size) : 1U;
            return pointer_type(storage_class(t.space.kind), vector_type(t.scalar, size));
          },
          [&](const type::Array&) -> std::uint32_t { fail("an array type is not in the type arena"); },
          [&](const type::Struct&) -> std::uint32_t { fail("a structure type is not in the type arena"); },
          [&](const type::Image& t) { return image_type(t); },
          [&](const type::Sampler&) { return cached_type({static_cast<std::uint32_t>(Op::TypeSampler)}); },
          [&](const type::AccelerationStructure& t) -> std::uint32_t {
            if (t.vertex_return) fail("vertex positions of ray hits cannot be written yet");
            ray_queries();
            return cached_type({static_cast<std::uint32_t>(Op::TypeAccelerationStructure)});
          },
          [&](const type::RayQuery& t) -> std::uint32_t {
            if (t.vertex_return) fail("vertex positions of ray hits cannot be written yet");
            ray_queries();
            return cached_type({static_cast<std::uint32_t>(Op::TypeRayQuery)});
          },
          [&](const type::BindingArray&) -> std::uint32_t {
            fail("a binding array type is not in the type arena");
          },
      },
      inner);
}

// Walks a buffer's type and requests the capabilities for 16-bit floats in memory. They come on
// top of Float16, which scalar_type_uncached requests for the type itself. Structure members and
// array elements are searched, so one half-precision field deep inside is found.
void Writer::note_storage_needs(Handle<Type> handle, AddressSpaceKind space, int depth) {
  if (depth > 64) fail("types nest too deeply");
  const TypeInner& inner = type_at(handle).inner;
  const auto scalar_of = [](const TypeInner& t) -> std::optional<Scalar> {
    if (const auto* s = std::get_if<type::Scalar>(&t)) return s->scalar;
    if (const auto* v = std::get_if<type::Vector>(&t)) return v->scalar;
    if (const auto* m = std::get_if<type::Matrix>(&t)) return m->scalar;
    return std::nullopt;
  };
  if (const auto scalar = scalar_of(inner);
      scalar && scalar->kind == ScalarKind::Float && scalar->width == 2) {
    // The capability depends on where the value lies, so a type used in both a storage and a
    // uniform buffer has to be walked once for each space.
    if (space == AddressSpaceKind::Storage) capability(Cap::StorageBuffer16BitAccess);
    if (space == AddressSpaceKind::Uniform) capability(Cap::UniformAndStorageBuffer16BitAccess);
    if (space == AddressSpaceKind::PushConstant) capability(Cap::StoragePushConstant16);
  }
  if (const auto* st = std::get_if<type::Struct>(&inner)) {
    for (const StructMember& member : st->members) note_storage_needs(member.ty, space, depth + 1);
  } else if (const auto* array = std::get_if<type::Array>(&inner)) {
    note_storage_needs(array->base, space, depth + 1);
  }
}

}  // namespace platform::shader::spirv::detail
