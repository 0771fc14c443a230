// Types: the element rules of each structure, the capabilities a type needs, its size and alignment,
// and whether it meets the memory layout rules of the uniform and storage address spaces.

#include <fmt/format.h>

#include <algorithm>
#include <string>

#include "internal.hpp"

namespace platform::shader::valid::detail {

namespace {

using TF = TypeFlags;

// Smallest multiple of `align` that is not below `value`; the alignment comes first and must not
// be zero. round_up(16, 20) is 35 / 16 * 16 = 32, while 0 and exact multiples stay as they are. It
// works in 64 bits so that adding `align - 1` to a large 32-bit size cannot wrap.
std::uint64_t round_up(std::uint64_t align, std::uint64_t value) {
  return (value + align - 1) / align * align;
}

// Relies on each enumerator's numeric value being its component count; check_type runs
// `check_size` before it uses the result.
std::uint32_t vector_count(ir::VectorSize size) { return static_cast<std::uint32_t>(size); }

// Three components align like four: with 4-byte scalars, a vector of two aligns to 8, and vectors
// of three and four both align to 16. The size is worked out separately, so a vector of three
// still takes only 12 bytes.
std::uint32_t vector_align(ir::VectorSize size, std::uint32_t width) {
  return (size == ir::VectorSize::Bi ? 2 : 4) * width;
}

bool is_16bit_norm(ir::StorageFormat format) {
  switch (format) {
    case ir::StorageFormat::R16Unorm:
    case ir::StorageFormat::R16Snorm:
    case ir::StorageFormat::Rg16Unorm:
    case ir::StorageFormat::Rg16Snorm:
    case ir::StorageFormat::Rgba16Unorm:
    case ir::StorageFormat::Rgba16Snorm:
      return true;
    default:
      return false;
  }
}

}  // namespace

// A scalar a value type may hold: abstract kinds are gone once a module is built, and 64-bit and
// 16-bit widths depend on the device.
void check_scalar(const ModuleValidator& v, ir::Scalar scalar) {
  // Widths are in bytes. The scalar, vector and matrix arms of check_type deal with abstract kinds
  // before calling this, so within check_type only a value pointer can reach the abstract cases
  // below.
  switch (scalar.kind) {
    case ir::ScalarKind::Bool:
      // A bool has width 1 as a scalar even though check_type lays it out in 4 bytes, so the two
      // numbers must not be mixed up.
      if (scalar.width != 1) fail(fmt::format("Boolean width {} is not supported", scalar.width));
      return;
    case ir::ScalarKind::Float:
      if (scalar.width == 8) {
        v.require(Capabilities::FLOAT64);
        return;
      }
      if (scalar.width != 4 && scalar.width != 2)
        fail(fmt::format("Float width {} is not supported", scalar.width));
      return;
    case ir::ScalarKind::Sint:
    case ir::ScalarKind::Uint:
      if (scalar.width == 8) {
        v.require(Capabilities::SHADER_INT64);
        return;
      }
      if (scalar.width != 4) fail(fmt::format("Integer width {} is not supported", scalar.width));
      return;
    case ir::ScalarKind::AbstractInt:
    case ir::ScalarKind::AbstractFloat:
      fail("Abstract types may only appear in constant expressions");
  }
}

// Walks the arena in order, and check_type appends one TypeInfo per type, so a type's position in
// `types_` equals its handle index. Arrays, structures and binding arrays look up the types they
// are built from in that table without a bounds check, so those types must have lower indices. The
// first invalid type throws and ends the walk.
void ModuleValidator::check_types() {
  types_.reserve(module_.types.size());
  for (const auto& entry : module_.types) {
    const auto handle = entry.handle;
    const auto& ty = entry.value;
    within([&] { return fmt::format("Type {} is invalid", type_label(module_, handle)); },
           module_.types.get_span(handle), fmt::format("type{}", quoted_name(ty.name)),
           [&] { check_type(handle, ty); });
  }
}

// Works out the flags, layout and address space verdicts of one type and stores them under its
// index. Broken rules of the type itself throw at once. Breaking the uniform layout rules is only
// recorded in `info.uniform.error`, because the same type may still be fine elsewhere, for example
// in a storage buffer.
void ModuleValidator::check_type(ir::Handle<ir::Type> handle, const ir::Type& ty) {
  // IO_SHAREABLE is left out on purpose: the scalar and vector arms add it for numbers, so bools
  // and matrices end up without it.
  constexpr std::uint32_t VALUE = TF::DATA | TF::SIZED | TF::COPY | TF::HOST_SHAREABLE | TF::CONSTRUCTIBLE |
                                  TF::ARGUMENT | TF::CREATION_FIXED;
  // Abstract values live only in constant expressions: no memory, interface or function uses them.
  constexpr std::uint32_t ABSTRACT =
      TF::DATA | TF::SIZED | TF::COPY | TF::CONSTRUCTIBLE | TF::CREATION_FIXED | TF::ABSTRACT;
  const auto is_abstract = [](ir::Scalar s) {
    return s.kind == ir::ScalarKind::AbstractInt || s.kind == ir::ScalarKind::AbstractFloat;
  };
  // An enum can hold a number outside its enumerators, and the size and alignment helpers would
  // turn such a number into a wrong layout without complaint.
  const auto check_size = [](ir::VectorSize size) {
    const auto n = static_cast<std::uint32_t>(size);
    if (n < 2 || n > 4) fail(fmt::format("Vector size {} is not 2, 3 or 4", n));
  };
  TypeInfo info;
  // For types whose address space rules add nothing to their natural alignment: both checks get
  // the same alignment and no error. Arms that need a stricter uniform alignment fill in `info`
  // themselves or overwrite it afterwards.
  const auto plain = [&](std::uint32_t size, std::uint32_t align, std::uint32_t flags) {
    info.flags = flags;
    info.layout = Layout{size, align};
    info.uniform.align = align;
    info.storage.align = align;
  };
  std::visit(
      Overloaded{
          [&](const ir::type::Scalar& s) {
            // `return plain(...)` leaves only this lambda; the entry is still appended at the end
            // of check_type.
            if (is_abstract(s.scalar)) return plain(8, 8, ABSTRACT);
            check_scalar(*this, s.scalar);
            const bool is_bool = s.scalar.kind == ir::ScalarKind::Bool;
            // A bool occupies 4 bytes here and loses HOST_SHAREABLE, which every structure or
            // array holding it then loses too.
            const std::uint32_t width = is_bool ? 4 : s.scalar.width;
            plain(width, width, is_bool ? VALUE & ~TF::HOST_SHAREABLE : VALUE | TF::IO_SHAREABLE);
          },
          [&](const ir::type::Vector& vec) {
            check_size(vec.size);
            if (is_abstract(vec.scalar)) return plain(8 * vector_count(vec.size), 8, ABSTRACT);
            check_scalar(*this, vec.scalar);
            const bool is_bool = vec.scalar.kind == ir::ScalarKind::Bool;
            const std::uint32_t width = is_bool ? 4 : vec.scalar.width;
            // With f32 components, a vector of three gets size 12 and alignment 16, which lets a
            // following f32 member start at offset 12.
            plain(vector_count(vec.size) * width, vector_align(vec.size, width),
                  is_bool ? VALUE & ~TF::HOST_SHAREABLE : VALUE | TF::IO_SHAREABLE);
          },
          [&](const ir::type::Matrix& m) {
            check_size(m.columns);
            check_size(m.rows);
            if (m.scalar.kind == ir::ScalarKind::AbstractFloat) return plain(0, 8, ABSTRACT);
            if (m.scalar.kind != ir::ScalarKind::Float)
              fail(fmt::format("Matrix elements must be floats, not {}", scalar_name(m.scalar)));
            check_scalar(*this, m.scalar);
            // A matrix is laid out as an array of column vectors, each padded to the column's
            // alignment. Three columns of three f32 rows give alignment 16, a column of
            // round_up(16, 12) = 16 bytes and a size of 48; four columns of two rows give 8, 8 and
            // 32.
            const std::uint32_t align = vector_align(m.rows, m.scalar.width);
            const auto column =
                static_cast<std::uint32_t>(round_up(align, vector_count(m.rows) * m.scalar.width));
            plain(vector_count(m.columns) * column, align, VALUE);
          },
          [&](const ir::type::Atomic& a) {
            const auto kind = a.scalar.kind;
            // 32-bit integers are the base case and need no capability, hence the empty branch.
            // The other accepted forms each depend on one.
            if ((kind == ir::ScalarKind::Sint || kind == ir::ScalarKind::Uint) && a.scalar.width == 4) {
            } else if ((kind == ir::ScalarKind::Sint || kind == ir::ScalarKind::Uint) &&
                       a.scalar.width == 8) {
              // Either capability is enough for the type to exist; the message names just the
              // min/max one.
              if (!caps_.contains(Capabilities::SHADER_INT64_ATOMIC_MIN_MAX) &&
                  !caps_.contains(Capabilities::SHADER_INT64_ATOMIC_ALL_OPS))
                fail(fmt::format("Capability {} is required",
                                 capability_name(Capabilities::SHADER_INT64_ATOMIC_MIN_MAX)));
            } else if (kind == ir::ScalarKind::Float && a.scalar.width == 4) {
              require(Capabilities::SHADER_FLOAT32_ATOMIC);
            } else {
              fail(fmt::format("Atomics of {} are not supported", scalar_name(a.scalar)));
            }
            // Without COPY, CONSTRUCTIBLE and ARGUMENT an atomic cannot be loaded, composed or
            // passed as a whole. Arrays inherit these gaps and structures intersect them, so any
            // aggregate holding an atomic is restricted in the same way.
            plain(a.scalar.width, a.scalar.width,
                  TF::DATA | TF::SIZED | TF::HOST_SHAREABLE | TF::CONTAINS_ATOMIC | TF::CREATION_FIXED);
          },
          [&](const ir::type::Pointer&) { plain(0, 1, TF::ARGUMENT); },
          [&](const ir::type::ValuePointer& p) {
            // The pointee is spelled inside the type and has no arena entry that would be checked
            // on its own, so its scalar is checked here.
            check_scalar(*this, p.scalar);
            plain(0, 1, TF::ARGUMENT);
          },
          [&](const ir::type::Array& a) {
            const TypeInfo& base = types_[a.base.index()];
            // Needing both flags shuts out pointers, images and samplers, which are not DATA, as
            // well as runtime-sized arrays and structures ending in one, which are not SIZED.
            if ((base.flags & TF::DATA) == 0 || (base.flags & TF::SIZED) == 0)
              fail(fmt::format("Array elements of type {} must be sized data", type_label(module_, a.base)));
            // The stride must cover the element and also keep each element aligned. For a vector
            // of three f32 (size 12, alignment 16), stride 12 passes this test but fails the next
            // one, while 16 passes both.
            if (a.stride < base.layout.size)
              fail(fmt::format("Array stride {} is smaller than the element size {}", a.stride,
                               base.layout.size));
            if (a.stride == 0 || a.stride % base.layout.align != 0)
              fail(fmt::format("Array stride {} is not a multiple of the element alignment {}", a.stride,
                               base.layout.align));
            // Everything else carries over from the element, including its atomic mark; only
            // crossing pipeline stages is ruled out for arrays.
            std::uint32_t flags = base.flags & ~TF::IO_SHAREABLE;
            // One stride stands in as the size when the count is an override or known only at run
            // time. A structure ending in a runtime-sized array must therefore have room for at
            // least one element.
            std::uint64_t size = a.stride;
            std::visit(
                Overloaded{
                    [&](std::uint32_t count) {
                      if (count == 0) fail("Array count must not be zero");
                      // Multiplied in 64 bits so that the limit below sees the true size: 65536
                      // elements of stride 65536 make 2^32, which is rejected here but would wrap
                      // to 0 in 32 bits.
                      size = std::uint64_t{a.stride} * count;
                      if (size > 0xFFFF'FFFFULL)
                        fail(fmt::format("Array of {} elements of stride {} is too large", count, a.stride));
                    },
                    [&](ir::Handle<ir::Override>) { flags &= ~(TF::CONSTRUCTIBLE | TF::CREATION_FIXED); },
                    [&](ir::ArraySizeDynamic) {
                      // Losing SIZED is what makes the structure arm accept such an array as the
                      // last member only, and keeps it from being an array element.
                      flags &= ~(TF::SIZED | TF::COPY | TF::CONSTRUCTIBLE | TF::ARGUMENT);
                    }},
                a.size);
            info.flags = flags;
            info.layout = Layout{static_cast<std::uint32_t>(size), base.layout.align};
            info.storage = base.storage;
            info.storage.align = base.layout.align;
            info.uniform = base.uniform;
            // Uniform arrays align to at least 16: for f32 elements round_up(16, 4) = 16, so such
            // an array at offset 8 of a structure breaks the uniform rules even though its natural
            // alignment is 4.
            info.uniform.align = static_cast<std::uint32_t>(round_up(16, base.uniform.align));
            // An error found in the element is kept, since it is nearer the cause. Otherwise the
            // stride decides: 4 is recorded as an error, 16 and 32 are not.
            if (!info.uniform.error && a.stride % 16 != 0) {
              info.uniform.error = fmt::format(
                  "Array type {} has stride {}, which the uniform address space needs to be a multiple of 16",
                  type_label(module_, handle), a.stride);
              info.uniform.culprits = {handle};
            }
          },
          [&](const ir::type::Struct& s) {
            if (s.members.empty()) fail("A structure needs at least one member");
            // Starts with every permission granted; each member can only take permissions away, so
            // a structure may do what all its members may do.
            std::uint32_t flags = TF::DATA | TF::SIZED | TF::COPY | TF::HOST_SHAREABLE | TF::CONSTRUCTIBLE |
                                  TF::ARGUMENT | TF::IO_SHAREABLE | TF::CREATION_FIXED;
            std::uint32_t align = 1;
            std::uint32_t uniform_align = 1;
            // 64 bits, because a 32-bit offset plus a 32-bit size may pass the 32-bit range and
            // would otherwise hide an overlap.
            std::uint64_t end = 0;
            // Where a member after a struct may start, 0 after any other member: a plain offset, as
            // GCC 12 took the payload of an empty optional here for read (-Wmaybe-uninitialized).
            std::uint64_t uniform_after_struct = 0;
            for (std::size_t i = 0; i < s.members.size(); ++i) {
              const ir::StructMember& member = s.members[i];
              const TypeInfo& m = types_[member.ty.index()];
              const std::string name =
                  fmt::format("Member {}{}", i, member.name ? fmt::format(" '{}'", *member.name) : "");
              if ((m.flags & TF::DATA) == 0)
                fail(fmt::format("{} has type {}, which is not a data type", name,
                                 type_label(module_, member.ty)));
              if ((m.flags & TF::SIZED) == 0 && i + 1 != s.members.size())
                fail(fmt::format("{} is runtime-sized but not the last member", name));
              // Only the outermost structure of a buffer may end in a runtime-sized array: nested,
              // the array would not be the last member of the buffer's block.
              if ((m.flags & TF::SIZED) == 0 &&
                  std::holds_alternative<ir::type::Struct>(module_.types[member.ty].inner))
                fail(fmt::format(
                    "{} has type {}, a structure ending in a runtime-sized array, which cannot be "
                    "nested in another structure",
                    name, type_label(module_, member.ty)));
              // Members must be listed by rising offset. Gaps are allowed as padding, and a member
              // may start exactly where the one before it ends.
              if (member.offset < end)
                fail(fmt::format("{} at offset {} overlaps the member before it, which ends at {}", name,
                                 member.offset, end));
              // After a u32 at 0, a vector of three f32 cannot start at 4 and has to move to 16.
              // In the other order, the u32 fits at 12, since 12 % 4 is 0.
              if (member.offset % m.layout.align != 0)
                fail(
                    fmt::format("{} at offset {} is not aligned to {}", name, member.offset, m.layout.align));
              // Structure members do not cross stages on their own; only the top-level struct does.
              const std::uint32_t member_io =
                  std::holds_alternative<ir::type::Struct>(module_.types[member.ty].inner)
                      ? 0
                      : (m.flags & TF::IO_SHAREABLE);
              // The intersection would drop CONTAINS_ATOMIC at the first member without an atomic,
              // so that bit is kept in the mask and set by the line below. One atomic member is
              // enough to mark the whole structure.
              flags &= (m.flags & ~TF::IO_SHAREABLE) | member_io | TF::CONTAINS_ATOMIC;
              flags |= m.flags & (TF::CONTAINS_ATOMIC | TF::ABSTRACT);
              align = std::max(align, m.layout.align);
              uniform_align = std::max(uniform_align, m.uniform.align);

              // Only the first uniform error is kept. The branches go from a fault inside the
              // member, to its offset's alignment, to its distance from a preceding structure.
              // `culprits` begins with the type at fault, and each enclosing structure adds itself
              // as the error travels outwards.
              if (!info.uniform.error) {
                if (m.uniform.error) {
                  info.uniform.error = m.uniform.error;
                  info.uniform.culprits = m.uniform.culprits;
                } else if (member.offset % m.uniform.align != 0) {
                  info.uniform.error =
                      fmt::format("{} of {} at offset {} needs alignment {} in the uniform address space",
                                  name, type_label(module_, handle), member.offset, m.uniform.align);
                  info.uniform.culprits = {member.ty};
                } else if (member.offset < uniform_after_struct) {
                  info.uniform.error = fmt::format(
                      "{} of {} at offset {} follows a structure member and needs to start at {} in the "
                      "uniform address space",
                      name, type_label(module_, handle), member.offset, uniform_after_struct);
                  // `i - 1` exists here: `uniform_after_struct` is 0 for the first member, and no
                  // offset is below 0.
                  info.uniform.culprits = {s.members[i - 1].ty};
                }
                if (info.uniform.error) info.uniform.culprits.push_back(handle);
              }
              if (!info.storage.error && m.storage.error) info.storage.error = m.storage.error;
              uniform_after_struct = 0;
              // In uniform memory a nested structure takes up a multiple of 16 bytes. One of size
              // 20 at offset 0 gives 0 + round_up(16, 20) = 32, so an f32 at offset 20 is
              // naturally valid but recorded as a uniform error.
              if (std::holds_alternative<ir::type::Struct>(module_.types[member.ty].inner))
                uniform_after_struct = member.offset + round_up(16, m.layout.size);
              end = std::uint64_t{member.offset} + m.layout.size;
            }
            // The span may exceed the last member's end, which leaves room for trailing padding.
            if (end > s.span)
              fail(fmt::format("Structure size {} is smaller than its members' end {}", s.span, end));
            // Keeps the elements of an array of this structure aligned: a lone vector of three f32
            // ends at 12 but needs a span of 16. A structure with a runtime-sized tail cannot be
            // an array element, so it is exempt.
            if ((flags & TF::SIZED) != 0 && s.span % align != 0)
              fail(fmt::format("Structure size {} is not a multiple of its alignment {}", s.span, align));
            info.flags = flags;
            info.layout = Layout{s.span, align};
            info.storage.align = align;
            // Raised to a multiple of 16 for uniform use only. A structure of two f32 has natural
            // alignment 4, yet nested at offset 8 it breaks the uniform rules of the outer
            // structure.
            info.uniform.align = static_cast<std::uint32_t>(round_up(16, uniform_align));
          },
          [&](const ir::type::Image& img) {
            if (img.dim == ir::ImageDimension::Cube && img.arrayed)
              require(Capabilities::CUBE_ARRAY_TEXTURES);
            std::visit(
                Overloaded{[&](const ir::ImageClassSampled& s) {
                             if (s.kind != ir::ScalarKind::Float && s.kind != ir::ScalarKind::Sint &&
                                 s.kind != ir::ScalarKind::Uint)
                               fail("Sampled images hold floats or 32-bit integers");
                             if (s.multi && img.dim != ir::ImageDimension::D2)
                               fail("Only 2D images may be multisampled");
                           },
                           [&](const ir::ImageClassDepth& d) {
                             if (img.dim != ir::ImageDimension::D2 && img.dim != ir::ImageDimension::Cube)
                               fail("Depth images are 2D or cube images");
                             if (d.multi && img.dim != ir::ImageDimension::D2)
                               fail("Only 2D images may be multisampled");
                           },
                           [&](const ir::ImageClassStorage& s) {
                             if (img.dim == ir::ImageDimension::Cube)
                               fail("Storage images cannot be cube images");
                             if (is_16bit_norm(s.format))
                               require(Capabilities::STORAGE_TEXTURE_16BIT_NORM_FORMATS);
                             if (s.format == ir::StorageFormat::R64Uint)
                               require(Capabilities::TEXTURE_INT64_ATOMIC);
                             // At least one of the two bits must be set; any other access bit does
                             // not make up for them.
                             if ((s.access.bits & (ir::StorageAccess::LOAD | ir::StorageAccess::STORE)) == 0)
                               fail("A storage image needs read or write access");
                           }},
                img.image_class);
            // No DATA flag, so an image can be neither an array element nor a structure member; a
            // binding array is the way to group several.
            plain(0, 1, TF::ARGUMENT);
          },
          [&](const ir::type::Sampler&) { plain(0, 1, TF::ARGUMENT); },
          [&](const ir::type::AccelerationStructure&) {
            require(Capabilities::RAY_QUERY);
            plain(0, 1, TF::ARGUMENT);
          },
          [&](const ir::type::RayQuery&) {
            require(Capabilities::RAY_QUERY);
            plain(0, 1, 0);  // only ever a local variable
          },
          [&](const ir::type::BindingArray& b) {
            const auto& base = module_.types[b.base].inner;
            const bool handle_base = std::holds_alternative<ir::type::Image>(base) ||
                                     std::holds_alternative<ir::type::Sampler>(base) ||
                                     std::holds_alternative<ir::type::AccelerationStructure>(base);
            // A buffer structure must be readable by the host, so one with a bool member is
            // refused here.
            const bool buffer_base = std::holds_alternative<ir::type::Struct>(base) &&
                                     (types_[b.base.index()].flags & TF::HOST_SHAREABLE) != 0;
            if (!handle_base && !buffer_base)
              fail(
                  fmt::format("Binding arrays hold images, samplers, acceleration structures or buffer "
                              "structures, not type {}",
                              type_label(module_, b.base)));
            // Only a literal count can be tested; the other size forms pass through.
            if (const auto* count = std::get_if<std::uint32_t>(&b.size); count && *count == 0)
              fail("Binding array count must not be zero");
            plain(0, 1, 0);
            // Has to follow `plain`, which resets both alignments to 1. Copying the base's
            // verdicts lets a buffer structure's layout errors show through the binding array.
            info.uniform = types_[b.base.index()].uniform;
            info.storage = types_[b.base.index()].storage;
          },
      },
      ty.inner);
  // The single place where the table grows, reached by every arm that does not throw; skipping it
  // for one type would shift the index of all later ones.
  types_.push_back(std::move(info));
}

}  // namespace platform::shader::valid::detail
