/*
 * Computes hashes for types and for the keys of predeclared types, and tells which scalar kind a
 * storage texture format carries. Each fixed_hash seeds a Hasher with its own tag, folds in the
 * index of the variant alternative and then visits that alternative's fields. The add overloads
 * call each other down to the one that takes a 64-bit word, which alone changes the state. Handles
 * go in by index, so hashes of types that refer to other types are comparable only within one
 * arena.
 */
#include "platform/shader/ir/types.hpp"

#include <type_traits>

#include "platform/base/hash.hpp"

namespace platform::shader::ir {

namespace {

// Folds the fields of a type into one hash; every field that == looks at takes part, and nothing else.
class Hasher {
 public:
  // The tag is the first word folded, so kinds of object with different tags start from different
  // input.
  explicit Hasher(std::uint64_t tag) : state_(base::hash_u64(tag)) {}

  template <class E>
  requires std::is_enum_v<E> Hasher& add(E value) { return add(static_cast<std::uint64_t>(value)); }
  // Each of the other overloads ends here. Callers cast sizes and variant indices to this exact
  // type, because an integer that matches no overload exactly would be ambiguous between the
  // integer and bool versions.
  Hasher& add(std::uint64_t word) {
    state_ = base::hash_combine(state_, word);
    return *this;
  }
  Hasher& add(bool value) { return add(static_cast<std::uint64_t>(value)); }
  Hasher& add(std::uint8_t value) { return add(static_cast<std::uint64_t>(value)); }
  Hasher& add(std::uint32_t value) { return add(static_cast<std::uint64_t>(value)); }
  Hasher& add(Handle<Type> handle) { return add(handle.index()); }
  Hasher& add(Handle<Override> handle) { return add(handle.index()); }
  Hasher& add(Scalar scalar) { return add(scalar.kind).add(scalar.width); }
  Hasher& add(StorageAccess access) { return add(access.bits); }
  // Absence folds 0, while presence folds 1 and then the text's hash, so a missing name and an
  // empty one feed in different words.
  Hasher& add(const std::optional<std::string>& text) {
    if (!text) return add(std::uint64_t{0});
    return add(std::uint64_t{1}).add(base::hash_bytes(*text));
  }
  template <class T>
  Hasher& add(const std::optional<T>& value) {
    // The same marking as for strings: an absent value folds 0, a present 0 folds 1 and then 0.
    if (!value) return add(std::uint64_t{0});
    return add(std::uint64_t{1}).add(*value);
  }
  Hasher& add(AddressSpace space) {
    add(space.kind);
    // Access counts for the Storage space alone; pointers into another space that differ only in
    // access hash alike. Equality has to agree with this.
    if (space.kind == AddressSpaceKind::Storage) add(space.access);
    return *this;
  }
  Hasher& add(BuiltIn built_in) { return add(built_in.kind).add(built_in.invariant); }
  Hasher& add(const Location& location) {
    return add(location.location).add(location.interpolation).add(location.sampling).add(location.blend_src);
  }
  Hasher& add(const Binding& binding) {
    // The index goes first because different alternatives may fold the same words.
    add(static_cast<std::uint64_t>(binding.index()));
    std::visit([this](const auto& b) { add(b); }, binding);
    return *this;
  }
  // Has no fields to fold; the alternative's index, added by the ArraySize overload, already sets
  // it apart from a sized array.
  Hasher& add(ArraySizeDynamic) { return *this; }
  Hasher& add(const ArraySize& size) {
    add(static_cast<std::uint64_t>(size.index()));
    std::visit([this](const auto& s) { add(s); }, size);
    return *this;
  }
  Hasher& add(ImageClassSampled c) { return add(c.kind).add(c.multi); }
  Hasher& add(ImageClassDepth c) { return add(c.multi); }
  Hasher& add(ImageClassStorage c) { return add(c.format).add(c.access); }
  Hasher& add(const ImageClass& image_class) {
    add(static_cast<std::uint64_t>(image_class.index()));
    std::visit([this](const auto& c) { add(c); }, image_class);
    return *this;
  }

  Hasher& add(const type::Scalar& t) { return add(t.scalar); }
  Hasher& add(const type::Vector& t) { return add(t.size).add(t.scalar); }
  Hasher& add(const type::Matrix& t) { return add(t.columns).add(t.rows).add(t.scalar); }
  Hasher& add(const type::Atomic& t) { return add(t.scalar); }
  Hasher& add(const type::Pointer& t) { return add(t.base).add(t.space); }
  Hasher& add(const type::ValuePointer& t) { return add(t.size).add(t.scalar).add(t.space); }
  Hasher& add(const type::Array& t) { return add(t.base).add(t.size).add(t.stride); }
  Hasher& add(const type::Struct& t) {
    // The member count goes in ahead of the members, so the folded words also say where the list
    // ends and the span begins.
    add(static_cast<std::uint64_t>(t.members.size()));
    for (const StructMember& member : t.members)
      add(member.name).add(member.ty).add(member.binding).add(member.offset);
    return add(t.span);
  }
  Hasher& add(const type::Image& t) { return add(t.dim).add(t.arrayed).add(t.image_class); }
  Hasher& add(const type::Sampler& t) { return add(t.comparison); }
  Hasher& add(const type::AccelerationStructure& t) { return add(t.vertex_return); }
  Hasher& add(const type::RayQuery& t) { return add(t.vertex_return); }
  Hasher& add(const type::BindingArray& t) { return add(t.base).add(t.size); }

  Hasher& add(const PredeclaredModfResult& k) { return add(k.size).add(k.scalar); }
  Hasher& add(const PredeclaredFrexpResult& k) { return add(k.size).add(k.scalar); }
  Hasher& add(const PredeclaredAtomicCompareExchangeWeakResult& k) { return add(k.scalar); }

  [[nodiscard]] std::uint64_t finish() const { return state_; }

 private:
  std::uint64_t state_;
};

// The seeds only have to differ from each other; changing one changes each hash made with it.
constexpr std::uint64_t TYPE_TAG = 0x7479'7065;
constexpr std::uint64_t PREDECLARED_TAG = 0x7072'6564;

}  // namespace

// The name takes part, so two types of the same structure under different names feed in different
// words. The index of the alternative is needed too: a Scalar and an Atomic over the same scalar
// fold identical fields.
std::uint64_t Type::fixed_hash() const noexcept {
  Hasher hasher(TYPE_TAG);
  hasher.add(name).add(static_cast<std::uint64_t>(inner.index()));
  std::visit([&hasher](const auto& structure) { hasher.add(structure); }, inner);
  return hasher.finish();
}

// Modf and frexp keys both fold a size and a scalar, so only the index tells the two apart for the
// same argument type.
std::uint64_t PredeclaredType::fixed_hash() const noexcept {
  Hasher hasher(PREDECLARED_TAG);
  hasher.add(static_cast<std::uint64_t>(key.index()));
  std::visit([&hasher](const auto& k) { hasher.add(k); }, key);
  return hasher.finish();
}

// Formats without a case answer Float, so an integer format added to the enumeration must be
// listed here as well, or image loads from it are typed as floats without an error.
ScalarKind storage_format_kind(StorageFormat format) noexcept {
  switch (format) {
    case StorageFormat::R8Uint:
    case StorageFormat::R16Uint:
    case StorageFormat::Rg8Uint:
    case StorageFormat::R32Uint:
    case StorageFormat::Rg16Uint:
    case StorageFormat::Rgba8Uint:
    case StorageFormat::Rgb10a2Uint:
    case StorageFormat::R64Uint:
    case StorageFormat::Rg32Uint:
    case StorageFormat::Rgba16Uint:
    case StorageFormat::Rgba32Uint:
      return ScalarKind::Uint;
    case StorageFormat::R8Sint:
    case StorageFormat::R16Sint:
    case StorageFormat::Rg8Sint:
    case StorageFormat::R32Sint:
    case StorageFormat::Rg16Sint:
    case StorageFormat::Rgba8Sint:
    case StorageFormat::Rg32Sint:
    case StorageFormat::Rgba16Sint:
    case StorageFormat::Rgba32Sint:
      return ScalarKind::Sint;
    default:
      return ScalarKind::Float;
  }
}

}  // namespace platform::shader::ir
