#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/shader/ir/handle.hpp"

namespace platform::shader::ir {

struct Type;
struct Override;

enum class ScalarKind : std::uint8_t { Sint, Uint, Float, Bool, AbstractInt, AbstractFloat };

// A scalar kind with its width in bytes (booleans have width 1, abstract kinds 8).
struct Scalar {
  ScalarKind kind = ScalarKind::Sint;
  std::uint8_t width = 4;

  friend bool operator==(Scalar, Scalar) = default;
};

enum class VectorSize : std::uint8_t { Bi = 2, Tri = 3, Quad = 4 };

// Access rights of storage memory; a bit set of LOAD, STORE and ATOMIC.
struct StorageAccess {
  static constexpr std::uint8_t LOAD = 1;
  static constexpr std::uint8_t STORE = 2;
  static constexpr std::uint8_t ATOMIC = 4;
  std::uint8_t bits = LOAD;

  friend bool operator==(StorageAccess, StorageAccess) = default;
};

enum class AddressSpaceKind : std::uint8_t {
  Function,
  Private,
  WorkGroup,
  Uniform,
  Storage,
  Handle,
  PushConstant
};

// Where a variable lives; only storage memory carries access rights.
struct AddressSpace {
  AddressSpaceKind kind = AddressSpaceKind::Function;
  StorageAccess access{};  // meaningful for Storage only

  friend bool operator==(const AddressSpace& a, const AddressSpace& b) {
    return a.kind == b.kind && (a.kind != AddressSpaceKind::Storage || a.access == b.access);
  }
};

enum class BuiltInKind : std::uint8_t {
  Position,
  ViewIndex,
  BaseInstance,
  BaseVertex,
  ClipDistance,
  CullDistance,
  InstanceIndex,
  PointSize,
  VertexIndex,
  DrawIndex,
  FragDepth,
  PointCoord,
  FrontFacing,
  PrimitiveIndex,
  SampleIndex,
  SampleMask,
  GlobalInvocationId,
  LocalInvocationId,
  LocalInvocationIndex,
  WorkGroupId,
  WorkGroupSize,
  NumWorkGroups,
  NumSubgroups,
  SubgroupId,
  SubgroupSize,
  SubgroupInvocationId,
};

struct BuiltIn {
  BuiltInKind kind = BuiltInKind::Position;
  bool invariant = false;  // Position only

  friend bool operator==(BuiltIn, BuiltIn) = default;
};

enum class Interpolation : std::uint8_t { Perspective, Linear, Flat };
enum class Sampling : std::uint8_t { Center, Centroid, Sample, First, Either };

struct Location {
  std::uint32_t location = 0;
  std::optional<Interpolation> interpolation;
  std::optional<Sampling> sampling;
  std::optional<std::uint32_t> blend_src;

  friend bool operator==(const Location&, const Location&) = default;
};

// How a function argument, result or structure member meets the pipeline.
using Binding = std::variant<BuiltIn, Location>;

struct ResourceBinding {
  std::uint32_t group = 0;
  std::uint32_t binding = 0;

  friend auto operator<=>(ResourceBinding, ResourceBinding) = default;
  friend bool operator==(ResourceBinding, ResourceBinding) = default;
};

// The element count of an array or binding array.
struct ArraySizeDynamic {
  friend bool operator==(ArraySizeDynamic, ArraySizeDynamic) = default;
};
// A constant count (never zero), an override still to be resolved, or a runtime-sized array.
using ArraySize = std::variant<std::uint32_t, Handle<Override>, ArraySizeDynamic>;

enum class ImageDimension : std::uint8_t { D1, D2, D3, Cube };

enum class StorageFormat : std::uint8_t {
  R8Unorm,
  R8Snorm,
  R8Uint,
  R8Sint,
  R16Uint,
  R16Sint,
  R16Float,
  Rg8Unorm,
  Rg8Snorm,
  Rg8Uint,
  Rg8Sint,
  R32Uint,
  R32Sint,
  R32Float,
  Rg16Uint,
  Rg16Sint,
  Rg16Float,
  Rgba8Unorm,
  Rgba8Snorm,
  Rgba8Uint,
  Rgba8Sint,
  Bgra8Unorm,
  Rgb10a2Uint,
  Rgb10a2Unorm,
  Rg11b10Ufloat,
  R64Uint,
  Rg32Uint,
  Rg32Sint,
  Rg32Float,
  Rgba16Uint,
  Rgba16Sint,
  Rgba16Float,
  Rgba32Uint,
  Rgba32Sint,
  Rgba32Float,
  R16Unorm,
  R16Snorm,
  Rg16Unorm,
  Rg16Snorm,
  Rgba16Unorm,
  Rgba16Snorm,
};

// The scalar kind a storage texture of `format` reads and writes: unsigned and signed integer formats
// give Uint and Sint, every other format Float.
[[nodiscard]] ScalarKind storage_format_kind(StorageFormat format) noexcept;

struct ImageClassSampled {
  ScalarKind kind = ScalarKind::Float;
  bool multi = false;
  friend bool operator==(ImageClassSampled, ImageClassSampled) = default;
};
struct ImageClassDepth {
  bool multi = false;
  friend bool operator==(ImageClassDepth, ImageClassDepth) = default;
};
struct ImageClassStorage {
  StorageFormat format = StorageFormat::Rgba8Unorm;
  StorageAccess access{};
  friend bool operator==(ImageClassStorage, ImageClassStorage) = default;
};
using ImageClass = std::variant<ImageClassSampled, ImageClassDepth, ImageClassStorage>;

struct StructMember {
  std::optional<std::string> name;
  Handle<Type> ty;
  std::optional<Binding> binding;
  std::uint32_t offset = 0;

  friend bool operator==(const StructMember&, const StructMember&) = default;
};

// The structures a type can have.
namespace type {

struct Scalar {
  ir::Scalar scalar;
  friend bool operator==(Scalar, Scalar) = default;
};
struct Vector {
  VectorSize size = VectorSize::Quad;
  ir::Scalar scalar;
  friend bool operator==(Vector, Vector) = default;
};
struct Matrix {
  VectorSize columns = VectorSize::Quad;
  VectorSize rows = VectorSize::Quad;
  ir::Scalar scalar{ScalarKind::Float, 4};
  friend bool operator==(Matrix, Matrix) = default;
};
struct Atomic {
  ir::Scalar scalar;
  friend bool operator==(Atomic, Atomic) = default;
};
struct Pointer {
  Handle<Type> base;
  AddressSpace space;
  friend bool operator==(const Pointer&, const Pointer&) = default;
};
// A pointer to a scalar or vector that has no type of its own in the arena.
struct ValuePointer {
  std::optional<VectorSize> size;
  ir::Scalar scalar;
  AddressSpace space;
  friend bool operator==(const ValuePointer&, const ValuePointer&) = default;
};
struct Array {
  Handle<Type> base;
  ArraySize size = ArraySizeDynamic{};
  std::uint32_t stride = 0;
  friend bool operator==(const Array&, const Array&) = default;
};
struct Struct {
  std::vector<StructMember> members;
  std::uint32_t span = 0;  // size in bytes
  friend bool operator==(const Struct&, const Struct&) = default;
};
struct Image {
  ImageDimension dim = ImageDimension::D2;
  bool arrayed = false;
  ImageClass image_class = ImageClassSampled{};
  friend bool operator==(const Image&, const Image&) = default;
};
struct Sampler {
  bool comparison = false;
  friend bool operator==(Sampler, Sampler) = default;
};
struct AccelerationStructure {
  bool vertex_return = false;
  friend bool operator==(AccelerationStructure, AccelerationStructure) = default;
};
struct RayQuery {
  bool vertex_return = false;
  friend bool operator==(RayQuery, RayQuery) = default;
};
struct BindingArray {
  Handle<Type> base;
  ArraySize size = ArraySizeDynamic{};
  friend bool operator==(const BindingArray&, const BindingArray&) = default;
};

}  // namespace type

using TypeInner = std::variant<type::Scalar, type::Vector, type::Matrix, type::Atomic, type::Pointer,
                               type::ValuePointer, type::Array, type::Struct, type::Image, type::Sampler,
                               type::AccelerationStructure, type::RayQuery, type::BindingArray>;

// A type of the module's unique type arena: two types are the same item when name and structure match.
struct Type {
  std::optional<std::string> name;
  TypeInner inner;

  friend bool operator==(const Type&, const Type&) = default;
  // Agrees with ==; the same in every run.
  [[nodiscard]] std::uint64_t fixed_hash() const noexcept;
};

// The types the language declares itself, created on first use: results of the split-float functions
// and of the weak compare-exchange atomic.
struct PredeclaredModfResult {
  std::optional<VectorSize> size;
  ir::Scalar scalar;
  friend bool operator==(const PredeclaredModfResult&, const PredeclaredModfResult&) = default;
};
struct PredeclaredFrexpResult {
  std::optional<VectorSize> size;
  ir::Scalar scalar;
  friend bool operator==(const PredeclaredFrexpResult&, const PredeclaredFrexpResult&) = default;
};
struct PredeclaredAtomicCompareExchangeWeakResult {
  ir::Scalar scalar;
  friend bool operator==(PredeclaredAtomicCompareExchangeWeakResult,
                         PredeclaredAtomicCompareExchangeWeakResult) = default;
};

struct PredeclaredType {
  std::variant<PredeclaredModfResult, PredeclaredFrexpResult, PredeclaredAtomicCompareExchangeWeakResult> key;

  friend bool operator==(const PredeclaredType&, const PredeclaredType&) = default;
  [[nodiscard]] std::uint64_t fixed_hash() const noexcept;
};

}  // namespace platform::shader::ir
