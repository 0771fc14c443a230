#include "platform/shader/spirv/writer.hpp"
#include "platform/base/overloaded.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "instructions.hpp"
#include "platform/shader/ir/typifier.hpp"

namespace platform::shader::spirv {

namespace {

using namespace ir;
using namespace detail;

using platform::base::Overloaded;

// Thrown inside the writer and turned into the error result at the top.
struct Failure {
  std::string message;
  bool located = false;
};

[[noreturn]] void fail(std::string message) { throw Failure{std::move(message), false}; }

// Statements nest at most this deep; deeper bodies are refused instead of exhausting the stack.
constexpr int MAX_NESTING = 128;

std::uint16_t to_half(float value) {
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
  const std::uint32_t sign = (bits >> 16) & 0x8000U;
  const std::int32_t exponent = static_cast<std::int32_t>((bits >> 23) & 0xFFU) - 127 + 15;
  std::uint32_t mantissa = bits & 0x7FFFFFU;
  if (((bits >> 23) & 0xFFU) == 0xFFU) {
    return static_cast<std::uint16_t>(sign | 0x7C00U | (mantissa != 0 ? 0x200U : 0U));
  }
  if (exponent >= 31) return static_cast<std::uint16_t>(sign | 0x7C00U);
  if (exponent <= 0) {
    if (exponent < -10) return static_cast<std::uint16_t>(sign);
    mantissa |= 0x800000U;
    const auto shift = static_cast<std::uint32_t>(14 - exponent);
    std::uint32_t half = mantissa >> shift;
    const std::uint32_t rest = mantissa & ((1U << shift) - 1);
    const std::uint32_t halfway = 1U << (shift - 1);
    if (rest > halfway || (rest == halfway && (half & 1U) != 0)) ++half;
    return static_cast<std::uint16_t>(sign | half);
  }
  std::uint32_t half = (static_cast<std::uint32_t>(exponent) << 10) | (mantissa >> 13);
  const std::uint32_t rest = mantissa & 0x1FFFU;
  if (rest > 0x1000U || (rest == 0x1000U && (half & 1U) != 0)) ++half;  // may carry into infinity
  return static_cast<std::uint16_t>(sign | half);
}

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

bool is_block_space(AddressSpaceKind space) {
  return space == AddressSpaceKind::Uniform || space == AddressSpaceKind::Storage ||
         space == AddressSpaceKind::PushConstant;
}

// A storage image format and whether it needs the extended-formats capability; nullopt for formats
// written without a declared format.
struct FormatInfo {
  std::uint32_t format;
  bool extended;
};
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
    case StorageFormat::R64Uint:
      return FormatInfo{40, false};
    case StorageFormat::Bgra8Unorm:
      return std::nullopt;
  }
  return std::nullopt;
}

// The read-modify-write instruction of an atomic operation on integers of the given signedness.
Op atomic_opcode(AtomicOperation operation, bool sint) {
  switch (operation) {
    case AtomicOperation::Add:
      return Op::AtomicIAdd;
    case AtomicOperation::Subtract:
      return Op::AtomicISub;
    case AtomicOperation::And:
      return Op::AtomicAnd;
    case AtomicOperation::ExclusiveOr:
      return Op::AtomicXor;
    case AtomicOperation::InclusiveOr:
      return Op::AtomicOr;
    case AtomicOperation::Min:
      return sint ? Op::AtomicSMin : Op::AtomicUMin;
    case AtomicOperation::Max:
      return sint ? Op::AtomicSMax : Op::AtomicUMax;
    case AtomicOperation::Exchange:
      break;
  }
  return Op::AtomicExchange;
}

// A value the writer produced: its id and the id of its type.
struct Value {
  std::uint32_t id = 0;
  std::uint32_t type = 0;
};

// Where break and continue go from inside a loop or switch.
struct Construct {
  std::uint32_t break_label = 0;
  std::uint32_t continue_label = 0;  // 0 inside a switch: continue goes to the enclosing loop
};

// One output of an entry point: the variable and the member of the result it takes, if the result
// is a structure.
struct Output {
  std::uint32_t variable = 0;
  std::optional<std::uint32_t> member;
  bool sample_mask = false;
};

struct FunctionState {
  const ir::Function* function = nullptr;
  const EntryPoint* entry = nullptr;
  Typifier typifier;
  std::vector<std::uint32_t> ids;        // per expression, 0 until evaluated
  std::vector<std::uint32_t> type_ids;   // per expression, the type of ids[]
  std::vector<std::uint32_t> local_ids;  // per local variable
  std::vector<std::uint32_t> arguments;  // per argument: parameter id or loaded input
  Words variables;                       // OpVariable instructions of the first block
  Words prologue;                        // loads of inputs and global pointers, in the first block
  Words body;                            // the rest
  bool block_open = true;
  std::vector<Construct> constructs;
  std::vector<Output> outputs;
  std::vector<bool> globals_used;
  std::set<std::uint32_t> callees;
  // Pointers to runtime-sized arrays: the structure pointer and member OpArrayLength takes.
  std::map<std::uint32_t, std::pair<std::uint32_t, std::uint32_t>> runtime_arrays;
  std::uint32_t result_type = 0;
  // Overrides computed from others, evaluated in the prologue of this function.
  std::unique_ptr<FunctionState> derived;
};

class Writer {
 public:
  Writer(const Module& module, const WriterOptions& options) : module_(module), options_(options) {}

  Words run();

 private:
  // ids and capabilities
  std::uint32_t fresh() { return next_id_++; }
  void capability(Cap cap) { capabilities_.insert(static_cast<std::uint32_t>(cap)); }
  void decorate(std::uint32_t target, Dec decoration, std::initializer_list<std::uint32_t> operands = {}) {
    Words words{target, static_cast<std::uint32_t>(decoration)};
    words.insert(words.end(), operands.begin(), operands.end());
    put(annotations_, Op::Decorate, words);
  }
  void member_decorate(std::uint32_t target, std::uint32_t member, Dec decoration,
                       std::initializer_list<std::uint32_t> operands = {}) {
    Words words{target, member, static_cast<std::uint32_t>(decoration)};
    words.insert(words.end(), operands.begin(), operands.end());
    put(annotations_, Op::MemberDecorate, words);
  }
  void name(std::uint32_t target, const std::optional<std::string>& text) {
    if (!options_.debug_names || !text || text->empty()) return;
    Words words{target};
    put_string(words, *text);
    put(debug_, Op::Name, words);
  }
  bool at_least(std::uint32_t version) const { return options_.version >= version; }

  // types
  std::uint32_t cached_type(Words key);
  std::uint32_t void_type() { return cached_type({static_cast<std::uint32_t>(Op::TypeVoid)}); }
  std::uint32_t bool_type() { return cached_type({static_cast<std::uint32_t>(Op::TypeBool)}); }
  std::uint32_t scalar_type(Scalar scalar);
  std::uint32_t scalar_type_uncached(Scalar scalar);
  std::uint32_t vector_type(Scalar scalar, std::uint32_t size) {
    const std::uint32_t component = scalar_type(scalar);
    if (size == 1) return component;
    const std::uint64_t key = (std::uint64_t{component} << 8) | size;
    if (const auto found = vector_types_.find(key); found != vector_types_.end()) return found->second;
    const std::uint32_t id = cached_type({static_cast<std::uint32_t>(Op::TypeVector), component, size});
    vector_types_.emplace(key, id);
    return id;
  }
  std::uint32_t u32_type() { return scalar_type({ScalarKind::Uint, 4}); }
  std::uint32_t i32_type() { return scalar_type({ScalarKind::Sint, 4}); }
  std::uint32_t f32_type() { return scalar_type({ScalarKind::Float, 4}); }
  std::uint32_t pointer_type(Sc sc, std::uint32_t pointee) {
    const std::uint64_t key = (std::uint64_t{static_cast<std::uint32_t>(sc)} << 32) | pointee;
    if (const auto found = pointer_types_.find(key); found != pointer_types_.end()) return found->second;
    const std::uint32_t id =
        cached_type({static_cast<std::uint32_t>(Op::TypePointer), static_cast<std::uint32_t>(sc), pointee});
    pointer_types_.emplace(key, id);
    return id;
  }
  std::uint32_t function_type(std::uint32_t result, const Words& parameters) {
    Words key{static_cast<std::uint32_t>(Op::TypeFunction), result};
    key.insert(key.end(), parameters.begin(), parameters.end());
    return cached_type(std::move(key));
  }
  std::uint32_t sampled_image_type(std::uint32_t image) {
    return cached_type({static_cast<std::uint32_t>(Op::TypeSampledImage), image});
  }
  std::uint32_t type_id(Handle<Type> handle);
  std::uint32_t inner_type_id(const TypeInner& inner);
  std::uint32_t image_type(const type::Image& image);
  const Type& type_at(Handle<Type> handle) const {
    if (!module_.types.contains(handle)) fail(fmt::format("type {} does not exist", handle.index()));
    return module_.types[handle];
  }
  void decorate_matrix_layout(std::uint32_t struct_id, std::uint32_t member, Handle<Type> member_type);
  void note_storage_needs(Handle<Type> handle, AddressSpaceKind space, int depth);

  // constants
  std::uint32_t cached_constant(Words key, bool composite = false);
  std::uint32_t const_u32(std::uint32_t value) {
    if (const auto found = u32_constants_.find(value); found != u32_constants_.end()) return found->second;
    const std::uint32_t id = cached_constant({static_cast<std::uint32_t>(Op::Constant), u32_type(), value});
    u32_constants_.emplace(value, id);
    return id;
  }
  std::uint32_t const_i32(std::int32_t value) {
    return cached_constant(
        {static_cast<std::uint32_t>(Op::Constant), i32_type(), static_cast<std::uint32_t>(value)});
  }
  std::uint32_t const_f32(float value) {
    return cached_constant(
        {static_cast<std::uint32_t>(Op::Constant), f32_type(), std::bit_cast<std::uint32_t>(value)});
  }
  std::uint32_t const_bool(bool value) {
    return cached_constant(
        {static_cast<std::uint32_t>(value ? Op::ConstantTrue : Op::ConstantFalse), bool_type()});
  }
  std::uint32_t const_null(std::uint32_t type) {
    return cached_constant({static_cast<std::uint32_t>(Op::ConstantNull), type});
  }
  std::uint32_t const_composite(std::uint32_t type, const Words& parts) {
    Words key{static_cast<std::uint32_t>(Op::ConstantComposite), type};
    key.insert(key.end(), parts.begin(), parts.end());
    return cached_constant(std::move(key), true);
  }
  // The constant of `scalar` whose value is the number `value`, splatted to `size` components.
  std::uint32_t const_scalar(Scalar scalar, double value);
  std::uint32_t const_splat(Scalar scalar, std::uint32_t size, double value) {
    const std::uint32_t one = const_scalar(scalar, value);
    if (size == 1) return one;
    return const_composite(vector_type(scalar, size), Words(size, one));
  }
  Value literal(const Literal& literal);
  std::uint32_t constant_id(Handle<ir::Constant> handle, int depth);
  std::optional<std::uint32_t> fold_abstract(const Arena<Expression>& arena, Handle<Expression> handle,
                                             Scalar target, int depth);
  std::uint32_t derived_override(FunctionState& s, Handle<ir::Override> handle);
  static constexpr std::uint32_t IN_PROGRESS = 0xFFFFFFFFU;
  Words constant_parts(std::uint32_t id, Scalar scalar, std::uint32_t size);
  std::uint32_t global_expression(Handle<Expression> handle, int depth = 0);
  bool is_spec(std::uint32_t id) const { return spec_ids_.contains(id); }

  // module items
  void write_overrides();
  void write_constants();
  void write_global_variables();
  void write_function(Handle<ir::Function> handle);
  void write_entry_point(const EntryPoint& entry);
  std::uint32_t interface_variable(Sc sc, Handle<Type> ty, const Binding& binding, ShaderStage stage,
                                   std::optional<std::string> debug_name, bool& sample_mask);

  // function bodies
  void begin_body(FunctionState& state);
  void finish_body(FunctionState& state, std::uint32_t function_id, std::uint32_t result_type,
                   std::uint32_t function_type_id, const Words& parameters);
  void block(FunctionState& s, const ir::Block& block, int depth);
  void statement(FunctionState& s, const Statement& statement, int depth);
  void new_block(FunctionState& s, std::uint32_t label) {
    put(s.body, Op::Label, {label});
    s.block_open = true;
  }
  void branch(FunctionState& s, std::uint32_t label) {
    if (!s.block_open) return;
    put(s.body, Op::Branch, {label});
    s.block_open = false;
  }
  void write_return(FunctionState& s, std::optional<Handle<Expression>> value);
  void write_loop(FunctionState& s, const stmt::Loop& loop, int depth);
  void write_switch(FunctionState& s, const stmt::Switch& sw, int depth);
  void write_atomic(FunctionState& s, const stmt::Atomic& atomic);
  void ray_queries() {
    if (!at_least(0x10400)) fail("ray queries need SPIR-V 1.4");
    capability(Cap::RayQueryKhr);
    extensions_.insert("SPV_KHR_ray_query");
  }
  void write_ray_query(FunctionState& s, const stmt::RayQuery& query);
  std::uint32_t ray_intersection(FunctionState& s, Handle<Expression> handle,
                                 const expr::RayQueryGetIntersection& e);
  void write_image_atomic(FunctionState& s, const stmt::ImageAtomic& atomic);
  void write_barrier(FunctionState& s, Barrier barrier, bool control);
  void set_result(FunctionState& s, Handle<Expression> result, std::uint32_t id) {
    if (!s.function->expressions.contains(result)) fail("a statement's result expression does not exist");
    s.ids[result.index()] = id;
  }
  void write_subgroup_ballot(FunctionState& s, const stmt::SubgroupBallot& ballot);
  void write_subgroup_gather(FunctionState& s, const stmt::SubgroupGather& gather);
  void write_subgroup_collective(FunctionState& s, const stmt::SubgroupCollectiveOperation& operation);
  std::uint32_t zero_workgroup_memory(FunctionState& s);
  std::uint32_t default_size(Handle<Expression> handle) const;
  void check_workgroup_sizes(const std::vector<std::size_t>& written);

  // expressions
  const Expression& expression_at(const FunctionState& s, Handle<Expression> handle) const {
    if (!s.function->expressions.contains(handle))
      fail(fmt::format("expression {} does not exist", handle.index()));
    return s.function->expressions[handle];
  }
  std::uint32_t value(FunctionState& s, Handle<Expression> handle);
  std::uint32_t type_of(FunctionState& s, Handle<Expression> handle);
  const TypeInner& inner_of(FunctionState& s, Handle<Expression> handle) {
    if (handle.index() >= s.typifier.size()) fail(fmt::format("expression {} has no type", handle.index()));
    return s.typifier.inner(handle, module_.types);
  }
  void evaluate(FunctionState& s, Handle<Expression> handle);
  std::uint32_t emit_expression(FunctionState& s, Handle<Expression> handle, const Expression& e);
  std::optional<std::uint32_t> constant_of(FunctionState& s, Handle<Expression> handle, int depth);
  // One instruction with a result into the body, written in place.
  template <class Operands>
  std::uint32_t op_with(FunctionState& s, Op opcode, std::uint32_t type,
                        std::initializer_list<std::uint32_t> lead, const Operands& operands) {
    const std::uint32_t id = fresh();
    const auto count = static_cast<std::uint32_t>(3 + lead.size() + operands.size());
    s.body.push_back((count << 16) | static_cast<std::uint32_t>(opcode));
    s.body.push_back(type);
    s.body.push_back(id);
    s.body.insert(s.body.end(), lead.begin(), lead.end());
    s.body.insert(s.body.end(), operands.begin(), operands.end());
    return id;
  }
  std::uint32_t op(FunctionState& s, Op opcode, std::uint32_t type,
                   std::initializer_list<std::uint32_t> operands) {
    return op_with(s, opcode, type, {}, operands);
  }
  std::uint32_t op(FunctionState& s, Op opcode, std::uint32_t type, const Words& operands) {
    return op_with(s, opcode, type, {}, operands);
  }
  std::uint32_t ext(FunctionState& s, Std450 inst, std::uint32_t type,
                    std::initializer_list<std::uint32_t> operands) {
    return op_with(s, Op::ExtInst, type, {std450_set_, static_cast<std::uint32_t>(inst)}, operands);
  }
  std::uint32_t ext(FunctionState& s, Std450 inst, std::uint32_t type, const Words& operands) {
    return op_with(s, Op::ExtInst, type, {std450_set_, static_cast<std::uint32_t>(inst)}, operands);
  }
  std::uint32_t splat(FunctionState& s, std::uint32_t scalar_id, std::uint32_t vector_type_id,
                      std::uint32_t size) {
    if (size == 1) return scalar_id;
    return op(s, Op::CompositeConstruct, vector_type_id, Words(size, scalar_id));
  }
  std::uint32_t clamp_index(FunctionState& s, Handle<Expression> index, std::uint32_t limit_id);
  std::uint32_t to_u32(FunctionState& s, Handle<Expression> index);
  std::uint32_t access(FunctionState& s, Handle<Expression> handle, Handle<Expression> base,
                       std::variant<Handle<Expression>, std::uint32_t> index);
  std::uint32_t binary(FunctionState& s, Handle<Expression> handle, const expr::Binary& e);
  std::uint32_t math(FunctionState& s, Handle<Expression> handle, const expr::Math& e);
  std::uint32_t conversion(FunctionState& s, Handle<Expression> handle, const expr::As& e);
  std::uint32_t image_sample(FunctionState& s, Handle<Expression> handle, const expr::ImageSample& e);
  std::uint32_t image_load(FunctionState& s, Handle<Expression> handle, const expr::ImageLoad& e);
  std::uint32_t image_query(FunctionState& s, Handle<Expression> handle, const expr::ImageQuery& e);
  std::uint32_t image_coordinate(FunctionState& s, Handle<Expression> coordinate,
                                 std::optional<Handle<Expression>> array_index, bool integer);
  std::uint32_t spill(FunctionState& s, std::uint32_t type, std::uint32_t value_id);
  const type::Image& image_of(FunctionState& s, Handle<Expression> image);

  const Module& module_;
  WriterOptions options_;
  std::uint32_t next_id_ = 1;
  std::uint32_t std450_set_ = 0;  // the id of the imported GLSL.std.450 set
  std::set<std::uint32_t> capabilities_;
  std::set<std::string> extensions_;
  Words entry_points_;
  Words execution_modes_;
  Words debug_;
  Words annotations_;
  Words globals_;  // types, constants and global variables in dependency order
  Words functions_;
  std::map<Words, std::uint32_t> types_;
  // Fast paths in front of the general caches for the lookups every instruction makes.
  std::array<std::uint32_t, 128> scalar_types_{};
  std::unordered_map<std::uint64_t, std::uint32_t> vector_types_;
  std::unordered_map<std::uint64_t, std::uint32_t> pointer_types_;
  std::unordered_map<std::uint32_t, std::uint32_t> u32_constants_;
  std::map<Words, std::uint32_t> constants_;
  std::set<std::uint32_t> spec_ids_;
  std::map<std::uint32_t, Words> composite_parts_;
  std::set<std::uint32_t> null_constants_;
  std::vector<std::uint32_t> arena_types_;
  std::set<std::uint32_t> in_progress_;
  std::vector<std::uint32_t> global_expressions_;
  std::vector<std::uint32_t> global_expression_types_;
  Typifier global_typifier_;
  std::vector<std::uint32_t> constant_ids_;
  std::vector<std::uint32_t> override_ids_;
  struct GlobalInfo {
    std::uint32_t variable = 0;
    std::uint32_t pointee = 0;  // the type the expression's pointer points at
    bool wrapped = false;       // a block structure around the type: member 0 is the variable
    Sc sc = Sc::Private;
  };
  std::vector<GlobalInfo> globals_info_;
  std::uint32_t workgroup_size_constant_ = 0;
  int value_depth_ = 0;
  ir::Function derived_function_;
  bool derived_ready_ = false;
  std::set<std::uint32_t> non_uniform_;
  // Loaded images and the pointers they were loaded from, for texel pointers.
  std::map<std::uint32_t, std::uint32_t> image_pointers_;
  std::vector<std::uint32_t> function_ids_;
  std::vector<std::uint32_t> function_result_types_;
  std::vector<std::vector<bool>> function_globals_;
  std::vector<std::set<std::uint32_t>> function_callees_;
};

// The scalar, component count and matrix columns of a numeric type.
struct Shape {
  Scalar scalar{ScalarKind::Bool, 1};
  std::uint32_t size = 1;     // vector components, or matrix rows
  std::uint32_t columns = 0;  // non-zero for matrices
  bool numeric = false;
};

bool is_abstract(const TypeInner& inner) {
  const auto abstract = [](Scalar scalar) {
    return scalar.kind == ScalarKind::AbstractInt || scalar.kind == ScalarKind::AbstractFloat;
  };
  if (const auto* s = std::get_if<type::Scalar>(&inner)) return abstract(s->scalar);
  if (const auto* v = std::get_if<type::Vector>(&inner)) return abstract(v->scalar);
  if (const auto* m = std::get_if<type::Matrix>(&inner)) return abstract(m->scalar);
  return false;
}

Shape shape_of(const TypeInner& inner) {
  if (const auto* s = std::get_if<type::Scalar>(&inner)) return Shape{s->scalar, 1, 0, true};
  if (const auto* v = std::get_if<type::Vector>(&inner))
    return Shape{v->scalar, static_cast<std::uint32_t>(v->size), 0, true};
  if (const auto* m = std::get_if<type::Matrix>(&inner))
    return Shape{m->scalar, static_cast<std::uint32_t>(m->rows), static_cast<std::uint32_t>(m->columns),
                 true};
  if (const auto* a = std::get_if<type::Atomic>(&inner)) return Shape{a->scalar, 1, 0, true};
  return Shape{};
}

std::uint32_t Writer::cached_type(Words key) {
  if (const auto found = types_.find(key); found != types_.end()) return found->second;
  const std::uint32_t id = fresh();
  Words operands{id};
  operands.insert(operands.end(), key.begin() + 1, key.end());
  put(globals_, static_cast<Op>(key[0]), operands);
  types_.emplace(std::move(key), id);
  return id;
}

std::uint32_t Writer::scalar_type(Scalar scalar) {
  const auto key =
      static_cast<std::size_t>(static_cast<std::uint32_t>(scalar.kind) * 16U + (scalar.width & 15U));
  if (key < scalar_types_.size() && scalar_types_[key] != 0) return scalar_types_[key];
  const std::uint32_t id = scalar_type_uncached(scalar);
  if (key < scalar_types_.size()) scalar_types_[key] = id;
  return id;
}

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
      return cached_type({static_cast<std::uint32_t>(Op::TypeFloat), scalar.width * 8U});
    case ScalarKind::Sint:
    case ScalarKind::Uint:
      if (scalar.width == 8)
        capability(Cap::Int64);
      else if (scalar.width != 4)
        fail(fmt::format("integers of {} bytes cannot be written", scalar.width));
      return cached_type({static_cast<std::uint32_t>(Op::TypeInt), scalar.width * 8U,
                          scalar.kind == ScalarKind::Sint ? 1U : 0U});
    case ScalarKind::AbstractInt:
    case ScalarKind::AbstractFloat:
      fail("an abstract type is left in the module");
  }
  fail("unknown scalar kind");
}

std::uint32_t Writer::image_type(const type::Image& image) {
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
                          const std::uint32_t sampled = scalar_type({c.kind, 4});
                          return cached_type({static_cast<std::uint32_t>(Op::TypeImage), sampled, dim, 0,
                                              image.arrayed ? 1U : 0U, c.multi ? 1U : 0U, 1, 0});
                        },
                        [&](const ImageClassDepth& c) {
                          if (image.dim == ImageDimension::Cube && image.arrayed)
                            capability(Cap::SampledCubeArray);
                          return cached_type({static_cast<std::uint32_t>(Op::TypeImage), f32_type(), dim, 1,
                                              image.arrayed ? 1U : 0U, c.multi ? 1U : 0U, 1, 0});
                        },
                        [&](const ImageClassStorage& c) {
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
                            if ((c.access.bits & StorageAccess::LOAD) != 0)
                              capability(Cap::StorageImageReadWithoutFormat);
                            capability(Cap::StorageImageWriteWithoutFormat);
                          }
                          const std::uint32_t sampled = scalar_type({storage_format_kind(c.format), 4});
                          return cached_type({static_cast<std::uint32_t>(Op::TypeImage), sampled, dim, 0,
                                              image.arrayed ? 1U : 0U, 0, 2, format});
                        },
                    },
                    image.image_class);
}

void Writer::decorate_matrix_layout(std::uint32_t struct_id, std::uint32_t member, Handle<Type> member_type) {
  Handle<Type> at = member_type;
  for (int depth = 0; depth < 64; ++depth) {
    const TypeInner& inner = type_at(at).inner;
    if (const auto* matrix = std::get_if<type::Matrix>(&inner)) {
      const std::uint32_t rows = static_cast<std::uint32_t>(matrix->rows);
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

std::uint32_t Writer::type_id(Handle<Type> handle) {
  const Type& ty = type_at(handle);
  if (arena_types_.size() < module_.types.size()) arena_types_.resize(module_.types.size(), 0);
  if (arena_types_[handle.index()] != 0) return arena_types_[handle.index()];
  if (in_progress_.contains(handle.index())) fail("a type contains itself");
  if (in_progress_.size() > 64) fail("types nest too deeply");
  in_progress_.insert(handle.index());
  std::uint32_t id = 0;
  if (const auto* st = std::get_if<type::Struct>(&ty.inner)) {
    Words members;
    for (const StructMember& member : st->members) members.push_back(type_id(member.ty));
    id = fresh();
    Words operands{id};
    operands.insert(operands.end(), members.begin(), members.end());
    put(globals_, Op::TypeStruct, operands);
    name(id, ty.name);
    for (std::uint32_t i = 0; i < st->members.size(); ++i) {
      const StructMember& member = st->members[i];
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
    const bool opaque = std::holds_alternative<type::Image>(type_at(array->base).inner) ||
                        std::holds_alternative<type::Sampler>(type_at(array->base).inner);
    Words key;
    std::visit(Overloaded{
                   [&](std::uint32_t count) {
                     if (count == 0) fail("an array has no elements");
                     key = {static_cast<std::uint32_t>(Op::TypeArray), base, const_u32(count)};
                   },
                   [&](Handle<Override> o) {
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
    key.push_back(0xFFFFFFFFU);
    if (const auto found = types_.find(key); found != types_.end()) {
      id = found->second;
    } else {
      id = fresh();
      Words operands{id};
      operands.insert(operands.end(), key.begin() + 1, key.end() - 2);
      put(globals_, static_cast<Op>(key[0]), operands);
      if (array->stride != 0 && !opaque) decorate(id, Dec::ArrayStride, {array->stride});
      types_.emplace(std::move(key), id);
    }
  } else if (const auto* binding_array = std::get_if<type::BindingArray>(&ty.inner)) {
    const std::uint32_t base = type_id(binding_array->base);
    if (const auto* count = std::get_if<std::uint32_t>(&binding_array->size)) {
      if (*count == 0) fail("a binding array has no elements");
      id = cached_type({static_cast<std::uint32_t>(Op::TypeArray), base, const_u32(*count)});
    } else if (std::holds_alternative<ArraySizeDynamic>(binding_array->size)) {
      capability(Cap::RuntimeDescriptorArray);
      extensions_.insert("SPV_EXT_descriptor_indexing");
      id = cached_type({static_cast<std::uint32_t>(Op::TypeRuntimeArray), base});
    } else {
      fail("binding arrays sized by an override cannot be written");
    }
  } else {
    id = inner_type_id(ty.inner);
  }
  in_progress_.erase(handle.index());
  arena_types_[handle.index()] = id;
  return id;
}

std::uint32_t Writer::inner_type_id(const TypeInner& inner) {
  return std::visit(
      Overloaded{
          [&](const type::Scalar& t) { return scalar_type(t.scalar); },
          [&](const type::Vector& t) { return vector_type(t.scalar, static_cast<std::uint32_t>(t.size)); },
          [&](const type::Matrix& t) {
            if (t.scalar.kind != ScalarKind::Float) fail("matrices hold floats only");
            const std::uint32_t column = vector_type(t.scalar, static_cast<std::uint32_t>(t.rows));
            return cached_type(
                {static_cast<std::uint32_t>(Op::TypeMatrix), column, static_cast<std::uint32_t>(t.columns)});
          },
          [&](const type::Atomic& t) {
            if (t.scalar.kind == ScalarKind::Float) fail("floating-point atomics cannot be written");
            if (t.scalar.width == 8) capability(Cap::Int64Atomics);
            return scalar_type(t.scalar);
          },
          [&](const type::Pointer& t) {
            const Sc sc = storage_class(t.space.kind);
            return pointer_type(sc, type_id(t.base));
          },
          [&](const type::ValuePointer& t) {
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

std::uint32_t Writer::cached_constant(Words key, bool composite) {
  if (const auto found = constants_.find(key); found != constants_.end()) return found->second;
  const std::uint32_t id = fresh();
  Words operands{key[1], id};
  operands.insert(operands.end(), key.begin() + 2, key.end());
  if (composite) {
    // A composite of specialization constants is itself one.
    for (std::size_t i = 2; i < key.size(); ++i) {
      if (is_spec(key[i])) {
        put(globals_, Op::SpecConstantComposite, operands);
        spec_ids_.insert(id);
        constants_.emplace(std::move(key), id);
        return id;
      }
    }
  }
  put(globals_, static_cast<Op>(key[0]), operands);
  if (composite) composite_parts_.emplace(id, Words(key.begin() + 2, key.end()));
  if (key[0] == static_cast<std::uint32_t>(Op::ConstantNull)) null_constants_.insert(id);
  constants_.emplace(std::move(key), id);
  return id;
}

Words Writer::constant_parts(std::uint32_t id, Scalar scalar, std::uint32_t size) {
  if (const auto found = composite_parts_.find(id); found != composite_parts_.end()) return found->second;
  if (null_constants_.contains(id)) return Words(size, const_null(scalar_type(scalar)));
  fail("a constant vector is built from a vector that is not a known constant");
}

std::uint32_t Writer::const_scalar(Scalar scalar, double value) {
  const std::uint32_t ty = scalar_type(scalar);
  const auto c = static_cast<std::uint32_t>(Op::Constant);
  switch (scalar.kind) {
    case ScalarKind::Bool:
      return const_bool(value != 0);
    case ScalarKind::Float:
      if (scalar.width == 2) return cached_constant({c, ty, to_half(static_cast<float>(value))});
      if (scalar.width == 8) {
        const auto bits = std::bit_cast<std::uint64_t>(value);
        return cached_constant(
            {c, ty, static_cast<std::uint32_t>(bits), static_cast<std::uint32_t>(bits >> 32)});
      }
      return cached_constant({c, ty, std::bit_cast<std::uint32_t>(static_cast<float>(value))});
    case ScalarKind::Sint:
    case ScalarKind::Uint: {
      const auto bits = scalar.kind == ScalarKind::Sint
                            ? static_cast<std::uint64_t>(static_cast<std::int64_t>(value))
                            : static_cast<std::uint64_t>(value);
      if (scalar.width == 8)
        return cached_constant(
            {c, ty, static_cast<std::uint32_t>(bits), static_cast<std::uint32_t>(bits >> 32)});
      return cached_constant({c, ty, static_cast<std::uint32_t>(bits)});
    }
    default:
      fail("an abstract type is left in the module");
  }
}

Value Writer::literal(const Literal& literal) {
  const auto c = static_cast<std::uint32_t>(Op::Constant);
  return std::visit(
      Overloaded{
          [&](Literal::F64 v) {
            const std::uint32_t ty = scalar_type({ScalarKind::Float, 8});
            const auto bits = std::bit_cast<std::uint64_t>(v.value);
            return Value{cached_constant({c, ty, static_cast<std::uint32_t>(bits),
                                          static_cast<std::uint32_t>(bits >> 32)}),
                         ty};
          },
          [&](Literal::F32 v) {
            return Value{const_f32(v.value), f32_type()};
          },
          [&](Literal::F16 v) {
            const std::uint32_t ty = scalar_type({ScalarKind::Float, 2});
            return Value{cached_constant({c, ty, to_half(v.value)}), ty};
          },
          [&](Literal::U32 v) {
            return Value{const_u32(v.value), u32_type()};
          },
          [&](Literal::I32 v) {
            return Value{const_i32(v.value), i32_type()};
          },
          [&](Literal::U64 v) {
            const std::uint32_t ty = scalar_type({ScalarKind::Uint, 8});
            return Value{cached_constant({c, ty, static_cast<std::uint32_t>(v.value),
                                          static_cast<std::uint32_t>(v.value >> 32)}),
                         ty};
          },
          [&](Literal::I64 v) {
            const std::uint32_t ty = scalar_type({ScalarKind::Sint, 8});
            const auto bits = static_cast<std::uint64_t>(v.value);
            return Value{cached_constant({c, ty, static_cast<std::uint32_t>(bits),
                                          static_cast<std::uint32_t>(bits >> 32)}),
                         ty};
          },
          [&](Literal::Bool v) {
            return Value{const_bool(v.value), bool_type()};
          },
          [&](Literal::AbstractInt) -> Value { fail("an abstract integer is left in the module"); },
          [&](Literal::AbstractFloat) -> Value { fail("an abstract float is left in the module"); },
      },
      literal.value);
}

std::uint32_t Writer::global_expression(Handle<Expression> handle, int depth) {
  if (!module_.global_expressions.contains(handle))
    fail(fmt::format("global expression {} does not exist", handle.index()));
  if (global_expressions_[handle.index()] != 0) return global_expressions_[handle.index()];
  if (depth > MAX_NESTING) fail("a constant expression nests too deeply");
  const Expression& e = module_.global_expressions[handle];
  const TypeResolution& resolution = global_typifier_[handle];
  const auto result_type = [&] {
    if (const auto h = resolution.handle()) return type_id(*h);
    return inner_type_id(resolution.inner_with(module_.types));
  };
  const std::uint32_t id = std::visit(
      Overloaded{
          [&](const expr::Literal& l) { return literal(l.value).id; },
          [&](const expr::Constant& c) { return constant_id(c.constant, depth + 1); },
          [&](const expr::Override& o) {
            if (o.override_.index() >= override_ids_.size())
              fail("an expression refers to a missing override");
            if (override_ids_[o.override_.index()] == 0)
              fail("an override computed from other overrides is used where a constant is needed");
            return override_ids_[o.override_.index()];
          },
          [&](const expr::ZeroValue& z) { return const_null(type_id(z.ty)); },
          [&](const expr::Compose& c) {
            Words parts;
            for (const auto component : c.components) {
              const std::uint32_t part = global_expression(component, depth + 1);
              // Vectors composed of vectors take their components one by one.
              const TypeInner& inner = global_typifier_.inner(component, module_.types);
              if (const auto* vector = std::get_if<type::Vector>(&inner);
                  vector != nullptr && std::holds_alternative<type::Vector>(type_at(c.ty).inner)) {
                const Words pieces =
                    constant_parts(part, vector->scalar, static_cast<std::uint32_t>(vector->size));
                parts.insert(parts.end(), pieces.begin(), pieces.end());
                continue;
              }
              parts.push_back(part);
            }
            return const_composite(type_id(c.ty), parts);
          },
          [&](const expr::Splat& sp) {
            const std::uint32_t part = global_expression(sp.value, depth + 1);
            return const_composite(result_type(), Words(static_cast<std::uint32_t>(sp.size), part));
          },
          [&](const auto&) -> std::uint32_t {
            fail(
                fmt::format("global expression {} is not a constant the writer can express", handle.index()));
          },
      },
      e.kind);
  global_expressions_[handle.index()] = id;
  return id;
}

void Writer::write_overrides() {
  override_ids_.assign(module_.overrides.size(), 0);
  std::uint32_t next_spec_id = 0;
  for (const auto& entry : module_.overrides) {
    if (entry.value.id) next_spec_id = std::max<std::uint32_t>(next_spec_id, *entry.value.id + 1U);
  }
  for (const auto& entry : module_.overrides) {
    const Override& o = entry.value;
    const TypeInner& inner = type_at(o.ty).inner;
    const auto* scalar = std::get_if<type::Scalar>(&inner);
    if (scalar == nullptr) fail("an override must have a scalar type");
    const std::uint32_t ty = type_id(o.ty);
    Words bits;
    bool truth = false;
    if (o.init) {
      if (!module_.global_expressions.contains(*o.init)) fail("an override's initialiser does not exist");
      const Expression& init = module_.global_expressions[*o.init];
      const auto* lit = init.get_if<expr::Literal>();
      if (lit == nullptr) {
        // Computed from other overrides: evaluated where it is used, from the ones it depends on.
        if (o.id) fail("an override with an id must be initialised with a literal");
        continue;
      }
      std::visit(
          Overloaded{
              [&](Literal::F64 v) {
                const auto b = std::bit_cast<std::uint64_t>(v.value);
                bits = {static_cast<std::uint32_t>(b), static_cast<std::uint32_t>(b >> 32)};
              },
              [&](Literal::F32 v) { bits = {std::bit_cast<std::uint32_t>(v.value)}; },
              [&](Literal::F16 v) { bits = {to_half(v.value)}; },
              [&](Literal::U32 v) { bits = {v.value}; },
              [&](Literal::I32 v) { bits = {static_cast<std::uint32_t>(v.value)}; },
              [&](Literal::U64 v) {
                bits = {static_cast<std::uint32_t>(v.value), static_cast<std::uint32_t>(v.value >> 32)};
              },
              [&](Literal::I64 v) {
                const auto b = static_cast<std::uint64_t>(v.value);
                bits = {static_cast<std::uint32_t>(b), static_cast<std::uint32_t>(b >> 32)};
              },
              [&](Literal::Bool v) { truth = v.value; },
              [&](auto) { fail("an override's initialiser is abstract"); },
          },
          lit->value.value);
    } else {
      bits = Words(scalar->scalar.width == 8 ? 2 : 1, 0);
    }
    const std::uint32_t id = fresh();
    if (scalar->scalar.kind == ScalarKind::Bool) {
      put(globals_, truth ? Op::SpecConstantTrue : Op::SpecConstantFalse, {ty, id});
    } else {
      Words operands{ty, id};
      operands.insert(operands.end(), bits.begin(), bits.end());
      put(globals_, Op::SpecConstant, operands);
    }
    const std::uint32_t spec_id = o.id ? *o.id : next_spec_id++;
    decorate(id, Dec::SpecId, {spec_id});
    name(id, o.name);
    spec_ids_.insert(id);
    override_ids_[entry.handle.index()] = id;
  }
}

void Writer::write_constants() {
  // Constants are written when first used, so that unused ones (abstract ones among them) cost nothing.
  constant_ids_.assign(module_.constants.size(), 0);
}

std::uint32_t Writer::constant_id(Handle<ir::Constant> handle, int depth) {
  if (!module_.constants.contains(handle)) fail(fmt::format("constant {} does not exist", handle.index()));
  std::uint32_t& id = constant_ids_[handle.index()];
  if (id == IN_PROGRESS) fail("a constant refers to itself");
  if (id != 0) return id;
  id = IN_PROGRESS;
  const std::uint32_t written = global_expression(module_.constants[handle].init, depth + 1);
  constant_ids_[handle.index()] = written;
  return written;
}

std::optional<std::uint32_t> Writer::fold_abstract(const Arena<Expression>& arena, Handle<Expression> handle,
                                                   Scalar target, int depth) {
  if (depth > MAX_NESTING || !arena.contains(handle)) return std::nullopt;
  const Expression& e = arena[handle];
  if (const auto* l = e.get_if<expr::Literal>()) {
    return std::visit(Overloaded{
                          [&](Literal::AbstractInt v) -> std::optional<std::uint32_t> {
                            return const_scalar(target, static_cast<double>(v.value));
                          },
                          [&](Literal::AbstractFloat v) -> std::optional<std::uint32_t> {
                            return const_scalar(target, v.value);
                          },
                          [&](auto) -> std::optional<std::uint32_t> { return std::nullopt; },
                      },
                      l->value.value);
  }
  if (const auto* c = e.get_if<expr::Constant>()) {
    if (!module_.constants.contains(c->constant)) return std::nullopt;
    return fold_abstract(module_.global_expressions, module_.constants[c->constant].init, target, depth + 1);
  }
  if (const auto* sp = e.get_if<expr::Splat>()) {
    const auto part = fold_abstract(arena, sp->value, target, depth + 1);
    if (!part) return std::nullopt;
    const auto n = static_cast<std::uint32_t>(sp->size);
    return const_composite(vector_type(target, n), Words(n, *part));
  }
  if (const auto* c = e.get_if<expr::Compose>()) {
    if (!std::holds_alternative<type::Vector>(type_at(c->ty).inner)) return std::nullopt;
    Words parts;
    for (const auto component : c->components) {
      const auto part = fold_abstract(arena, component, target, depth + 1);
      if (!part) return std::nullopt;
      if (const auto found = composite_parts_.find(*part); found != composite_parts_.end()) {
        parts.insert(parts.end(), found->second.begin(), found->second.end());
      } else {
        parts.push_back(*part);
      }
    }
    if (parts.size() < 2 || parts.size() > 4) return std::nullopt;
    return const_composite(vector_type(target, static_cast<std::uint32_t>(parts.size())), parts);
  }
  return std::nullopt;
}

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

void Writer::write_global_variables() {
  globals_info_.assign(module_.global_variables.size(), GlobalInfo{});
  for (const auto& entry : module_.global_variables) {
    const ir::GlobalVariable& var = entry.value;
    GlobalInfo info;
    info.sc = storage_class(var.space.kind);
    info.pointee = type_id(var.ty);
    std::uint32_t variable_type = info.pointee;
    if (is_block_space(var.space.kind)) {
      note_storage_needs(var.ty, var.space.kind, 0);
      // Every buffer is a block structure whose only member holds the variable's type, so that any
      // type can be bound and the type itself can still appear inside other types.
      const std::uint32_t wrapper = fresh();
      put(globals_, Op::TypeStruct, {wrapper, info.pointee});
      decorate(wrapper, Dec::Block);
      member_decorate(wrapper, 0, Dec::Offset, {0});
      decorate_matrix_layout(wrapper, 0, var.ty);
      if (var.name) name(wrapper, *var.name + "_block");
      variable_type = wrapper;
      info.wrapped = true;
    }
    const std::uint32_t pointer = pointer_type(info.sc, variable_type);
    const std::uint32_t id = fresh();
    if (var.space.kind == AddressSpaceKind::Private || var.space.kind == AddressSpaceKind::Function) {
      const std::uint32_t init = var.init ? global_expression(*var.init) : const_null(variable_type);
      put(globals_, Op::Variable, {pointer, id, static_cast<std::uint32_t>(info.sc), init});
    } else {
      if (var.init && var.space.kind != AddressSpaceKind::WorkGroup)
        fail("only private and workgroup variables may have initialisers");
      put(globals_, Op::Variable, {pointer, id, static_cast<std::uint32_t>(info.sc)});
    }
    name(id, var.name);
    if (var.binding &&
        (info.sc == Sc::Uniform || info.sc == Sc::StorageBuffer || info.sc == Sc::UniformConstant)) {
      decorate(id, Dec::DescriptorSet, {var.binding->group});
      decorate(id, Dec::Binding, {var.binding->binding});
    } else if (!var.binding &&
               (info.sc == Sc::Uniform || info.sc == Sc::StorageBuffer || info.sc == Sc::UniformConstant)) {
      fail(fmt::format("the resource {} has no binding", var.name.value_or("")));
    }
    if (var.space.kind == AddressSpaceKind::Storage && (var.space.access.bits & StorageAccess::STORE) == 0)
      decorate(id, Dec::NonWritable);
    if (var.space.kind == AddressSpaceKind::Handle) {
      Handle<Type> at = var.ty;
      if (const auto* ba = std::get_if<type::BindingArray>(&type_at(at).inner)) at = ba->base;
      if (const auto* image = std::get_if<type::Image>(&type_at(at).inner)) {
        if (const auto* storage = std::get_if<ImageClassStorage>(&image->image_class)) {
          if ((storage->access.bits & StorageAccess::STORE) == 0) decorate(id, Dec::NonWritable);
          if ((storage->access.bits & StorageAccess::LOAD) == 0) decorate(id, Dec::NonReadable);
        }
      }
    }
    info.variable = id;
    globals_info_[entry.handle.index()] = info;
  }
}

std::uint32_t Writer::interface_variable(Sc sc, Handle<Type> ty, const Binding& binding, ShaderStage stage,
                                         std::optional<std::string> debug_name, bool& sample_mask) {
  std::uint32_t pointee = type_id(ty);
  const TypeInner& inner = type_at(ty).inner;
  const auto scalar_of = [&]() -> std::optional<Scalar> {
    if (const auto* s = std::get_if<type::Scalar>(&inner)) return s->scalar;
    if (const auto* v = std::get_if<type::Vector>(&inner)) return v->scalar;
    return std::nullopt;
  };
  const auto scalar = scalar_of();
  if (scalar && scalar->kind == ScalarKind::Float && scalar->width == 2)
    capability(Cap::StorageInputOutput16);
  sample_mask = false;
  if (const auto* b = std::get_if<BuiltIn>(&binding); b != nullptr && b->kind == BuiltInKind::SampleMask) {
    // The pipeline sees the mask as an array of one word.
    pointee = cached_type({static_cast<std::uint32_t>(Op::TypeArray), u32_type(), const_u32(1)});
    sample_mask = true;
  }
  const std::uint32_t id = fresh();
  put(globals_, Op::Variable, {pointer_type(sc, pointee), id, static_cast<std::uint32_t>(sc)});
  name(id, debug_name);
  const bool input = sc == Sc::Input;
  std::visit(Overloaded{
                 [&](const BuiltIn& b) {
                   std::uint32_t which = 0;
                   switch (b.kind) {
                     case BuiltInKind::Position:
                       which = stage == ShaderStage::Fragment && input ? built_in::FRAG_COORD
                                                                       : built_in::POSITION;
                       break;
                     case BuiltInKind::ViewIndex:
                       capability(Cap::MultiView);
                       which = built_in::VIEW_INDEX;
                       break;
                     case BuiltInKind::BaseInstance:
                       capability(Cap::DrawParameters);
                       which = built_in::BASE_INSTANCE;
                       break;
                     case BuiltInKind::BaseVertex:
                       capability(Cap::DrawParameters);
                       which = built_in::BASE_VERTEX;
                       break;
                     case BuiltInKind::DrawIndex:
                       capability(Cap::DrawParameters);
                       which = built_in::DRAW_INDEX;
                       break;
                     case BuiltInKind::ClipDistance:
                       capability(Cap::ClipDistance);
                       which = built_in::CLIP_DISTANCE;
                       break;
                     case BuiltInKind::CullDistance:
                       capability(Cap::CullDistance);
                       which = built_in::CULL_DISTANCE;
                       break;
                     case BuiltInKind::InstanceIndex:
                       which = built_in::INSTANCE_INDEX;
                       break;
                     case BuiltInKind::PointSize:
                       which = built_in::POINT_SIZE;
                       break;
                     case BuiltInKind::VertexIndex:
                       which = built_in::VERTEX_INDEX;
                       break;
                     case BuiltInKind::FragDepth:
                       which = built_in::FRAG_DEPTH;
                       break;
                     case BuiltInKind::PointCoord:
                       which = built_in::POINT_COORD;
                       break;
                     case BuiltInKind::FrontFacing:
                       which = built_in::FRONT_FACING;
                       break;
                     case BuiltInKind::PrimitiveIndex:
                       capability(Cap::Geometry);
                       which = built_in::PRIMITIVE_ID;
                       break;
                     case BuiltInKind::SampleIndex:
                       capability(Cap::SampleRateShading);
                       which = built_in::SAMPLE_ID;
                       break;
                     case BuiltInKind::SampleMask:
                       which = built_in::SAMPLE_MASK;
                       break;
                     case BuiltInKind::GlobalInvocationId:
                       which = built_in::GLOBAL_INVOCATION_ID;
                       break;
                     case BuiltInKind::LocalInvocationId:
                       which = built_in::LOCAL_INVOCATION_ID;
                       break;
                     case BuiltInKind::LocalInvocationIndex:
                       which = built_in::LOCAL_INVOCATION_INDEX;
                       break;
                     case BuiltInKind::WorkGroupId:
                       which = built_in::WORKGROUP_ID;
                       break;
                     case BuiltInKind::WorkGroupSize:
                       which = built_in::WORKGROUP_SIZE;
                       break;
                     case BuiltInKind::NumWorkGroups:
                       which = built_in::NUM_WORKGROUPS;
                       break;
                     case BuiltInKind::NumSubgroups:
                       capability(Cap::GroupNonUniform);
                       which = built_in::NUM_SUBGROUPS;
                       break;
                     case BuiltInKind::SubgroupId:
                       capability(Cap::GroupNonUniform);
                       which = built_in::SUBGROUP_ID;
                       break;
                     case BuiltInKind::SubgroupSize:
                       capability(Cap::GroupNonUniform);
                       which = built_in::SUBGROUP_SIZE;
                       break;
                     case BuiltInKind::SubgroupInvocationId:
                       capability(Cap::GroupNonUniform);
                       which = built_in::SUBGROUP_LOCAL_INVOCATION_ID;
                       break;
                   }
                   decorate(id, Dec::BuiltIn, {which});
                   if (b.invariant) decorate(id, Dec::Invariant);
                   // Integer and boolean inputs of the fragment stage are never interpolated.
                   if (stage == ShaderStage::Fragment && input && scalar &&
                       scalar->kind != ScalarKind::Float && scalar->kind != ScalarKind::Bool)
                     decorate(id, Dec::Flat);
                 },
                 [&](const Location& l) {
                   decorate(id, Dec::Location, {l.location});
                   if (l.blend_src) decorate(id, Dec::Index, {*l.blend_src});
                   const bool varying =
                       (stage == ShaderStage::Fragment && input) || (stage == ShaderStage::Vertex && !input);
                   if (!varying) return;
                   bool flat = l.interpolation == Interpolation::Flat;
                   if (stage == ShaderStage::Fragment && scalar && scalar->kind != ScalarKind::Float)
                     flat = true;
                   if (flat) {
                     decorate(id, Dec::Flat);
                     return;
                   }
                   if (l.interpolation == Interpolation::Linear) decorate(id, Dec::NoPerspective);
                   if (l.sampling == Sampling::Centroid) decorate(id, Dec::Centroid);
                   if (l.sampling == Sampling::Sample) {
                     capability(Cap::SampleRateShading);
                     decorate(id, Dec::Sample);
                   }
                 },
             },
             binding);
  return id;
}

void Writer::begin_body(FunctionState& s) {
  const ir::Function& f = *s.function;
  s.ids.assign(f.expressions.size(), 0);
  s.type_ids.assign(f.expressions.size(), 0);
  s.body.reserve(f.expressions.size() * 8);
  s.globals_used.assign(module_.global_variables.size(), false);
  if (!f.expressions.empty()) {
    const auto last = Handle<Expression>::from_index(static_cast<std::uint32_t>(f.expressions.size() - 1));
    auto grown = s.typifier.grow(last, f.expressions, ResolveContext{module_, &f});
    if (!grown.has_value())
      fail(fmt::format("function {}: expression {}: {}", f.name.value_or(""),
                       grown.error().expression.index(), grown.error().message));
  }
  s.local_ids.assign(f.local_variables.size(), 0);
  for (const auto& entry : f.local_variables) {
    const LocalVariable& local = entry.value;
    const std::uint32_t pointer = pointer_type(Sc::Function, type_id(local.ty));
    const std::uint32_t id = fresh();
    std::optional<std::uint32_t> init;
    if (local.init) init = constant_of(s, *local.init, 0);
    if (init) {
      put(s.variables, Op::Variable, {pointer, id, static_cast<std::uint32_t>(Sc::Function), *init});
    } else {
      put(s.variables, Op::Variable, {pointer, id, static_cast<std::uint32_t>(Sc::Function)});
    }
    name(id, local.name);
    s.local_ids[entry.handle.index()] = id;
  }
  // Initialisers that are not constants are stored when the body starts.
  for (const auto& entry : f.local_variables) {
    if (entry.value.init && !constant_of(s, *entry.value.init, 0)) {
      put(s.body, Op::Store, {s.local_ids[entry.handle.index()], value(s, *entry.value.init)});
    }
  }
}

void Writer::finish_body(FunctionState& s, std::uint32_t function_id, std::uint32_t result_type,
                         std::uint32_t function_type_id, const Words& parameters) {
  if (s.block_open) {
    if (result_type == void_type() || s.entry != nullptr) {
      put(s.body, Op::Return, {});
    } else {
      put(s.body, Op::Unreachable, {});
    }
    s.block_open = false;
  }
  Words& out = functions_;
  out.reserve(out.size() + parameters.size() + s.variables.size() + s.prologue.size() + s.body.size() + 16);
  put(out, Op::Function, {result_type, function_id, 0, function_type_id});
  out.insert(out.end(), parameters.begin(), parameters.end());
  put(out, Op::Label, {fresh()});
  out.insert(out.end(), s.variables.begin(), s.variables.end());
  out.insert(out.end(), s.prologue.begin(), s.prologue.end());
  out.insert(out.end(), s.body.begin(), s.body.end());
  put(out, Op::FunctionEnd, {});
}

void Writer::write_function(Handle<ir::Function> handle) {
  const ir::Function& f = module_.functions[handle];
  FunctionState s;
  s.function = &f;
  const std::uint32_t result_type = f.result ? type_id(f.result->ty) : void_type();
  s.result_type = result_type;
  Words parameter_types;
  Words parameters;
  for (const FunctionArgument& argument : f.arguments) {
    const std::uint32_t ty = type_id(argument.ty);
    const std::uint32_t id = fresh();
    put(parameters, Op::FunctionParameter, {ty, id});
    name(id, argument.name);
    parameter_types.push_back(ty);
    s.arguments.push_back(id);
  }
  const std::uint32_t fn_type = function_type(result_type, parameter_types);
  begin_body(s);
  block(s, f.body, 0);
  const std::uint32_t id = function_ids_[handle.index()];
  name(id, f.name);
  finish_body(s, id, result_type, fn_type, parameters);
  function_globals_[handle.index()] = std::move(s.globals_used);
  function_callees_[handle.index()] = std::move(s.callees);
}

void Writer::check_workgroup_sizes(const std::vector<std::size_t>& written) {
  if (options_.local_size_id) return;
  std::optional<Words> shared;
  bool overridden = false;
  bool differ = false;
  for (const std::size_t i : written) {
    const EntryPoint& entry = module_.entry_points[i];
    if (entry.stage != ShaderStage::Compute) continue;
    Words parts;
    for (std::size_t axis = 0; axis < 3; ++axis) {
      if (entry.workgroup_size_overrides && (*entry.workgroup_size_overrides)[axis]) {
        const auto h = *(*entry.workgroup_size_overrides)[axis];
        parts.push_back(global_expression(h));
        const auto* scalar = std::get_if<type::Scalar>(&global_typifier_.inner(h, module_.types));
        if (scalar == nullptr || !(scalar->scalar == Scalar{ScalarKind::Uint, 4}))
          fail(fmt::format(
              "entry point {}: a workgroup size set by an override must be a u32 unless written with "
              "local_size_id",
              entry.name));
        overridden = true;
      } else {
        parts.push_back(const_u32(entry.workgroup_size[axis]));
      }
    }
    if (shared && *shared != parts) differ = true;
    if (!shared) shared = parts;
  }
  if (overridden && differ)
    fail(
        "compute entry points with different workgroup sizes, some set by overrides, need to be written one "
        "at a time (entry_point) or with local_size_id");
}

std::uint32_t Writer::default_size(Handle<Expression> handle) const {
  if (!module_.global_expressions.contains(handle)) return 1;
  const Expression* e = &module_.global_expressions[handle];
  if (const auto* o = e->get_if<expr::Override>()) {
    if (!module_.overrides.contains(o->override_) || !module_.overrides[o->override_].init) return 1;
    const auto init = *module_.overrides[o->override_].init;
    if (!module_.global_expressions.contains(init)) return 1;
    e = &module_.global_expressions[init];
  }
  if (const auto* l = e->get_if<expr::Literal>()) {
    if (const auto* u = std::get_if<Literal::U32>(&l->value.value)) return u->value == 0 ? 1 : u->value;
    if (const auto* i = std::get_if<Literal::I32>(&l->value.value))
      return i->value <= 0 ? 1 : static_cast<std::uint32_t>(i->value);
  }
  return 1;
}

void Writer::write_entry_point(const EntryPoint& entry) {
  FunctionState s;
  s.function = &entry.function;
  s.entry = &entry;
  const ir::Function& f = entry.function;
  Words interface;
  // Inputs, loaded once at the start of the body.
  for (std::size_t i = 0; i < f.arguments.size(); ++i) {
    const FunctionArgument& argument = f.arguments[i];
    const std::uint32_t ty = type_id(argument.ty);
    const auto load_input = [&](Handle<Type> member_ty, const Binding& binding,
                                const std::optional<std::string>& debug_name) -> std::uint32_t {
      const std::uint32_t member_type = type_id(member_ty);
      if (const auto* b = std::get_if<BuiltIn>(&binding);
          b != nullptr && b->kind == BuiltInKind::WorkGroupSize) {
        // The size is known when the pipeline is made: a constant, or built from the overrides.
        Words parts;
        for (std::size_t axis = 0; axis < 3; ++axis) {
          std::optional<std::uint32_t> part;
          if (entry.workgroup_size_overrides && (*entry.workgroup_size_overrides)[axis])
            part = global_expression(*(*entry.workgroup_size_overrides)[axis]);
          parts.push_back(part ? *part : const_u32(entry.workgroup_size[axis]));
        }
        return const_composite(member_type, parts);
      }
      bool sample_mask = false;
      const std::uint32_t variable =
          interface_variable(Sc::Input, member_ty, binding, entry.stage, debug_name, sample_mask);
      interface.push_back(variable);
      const std::uint32_t id = fresh();
      if (sample_mask) {
        const std::uint32_t element = fresh();
        put(s.prologue, Op::AccessChain,
            {pointer_type(Sc::Input, u32_type()), element, variable, const_u32(0)});
        put(s.prologue, Op::Load, {member_type, id, element});
      } else {
        put(s.prologue, Op::Load, {member_type, id, variable});
      }
      return id;
    };
    if (argument.binding) {
      s.arguments.push_back(load_input(argument.ty, *argument.binding, argument.name));
      continue;
    }
    const auto* st = std::get_if<type::Struct>(&type_at(argument.ty).inner);
    if (st == nullptr) fail(fmt::format("entry point {}: argument {} has no binding", entry.name, i));
    Words members;
    for (const StructMember& member : st->members) {
      if (!member.binding)
        fail(fmt::format("entry point {}: a member of argument {} has no binding", entry.name, i));
      members.push_back(load_input(member.ty, *member.binding, member.name));
    }
    const std::uint32_t id = fresh();
    Words operands{ty, id};
    operands.insert(operands.end(), members.begin(), members.end());
    put(s.prologue, Op::CompositeConstruct, operands);
    s.arguments.push_back(id);
  }
  bool writes_depth = false;
  if (f.result) {
    const auto add_output = [&](Handle<Type> ty, const Binding& binding, std::optional<std::uint32_t> member,
                                const std::optional<std::string>& debug_name) {
      bool sample_mask = false;
      if (const auto* b = std::get_if<BuiltIn>(&binding); b != nullptr && b->kind == BuiltInKind::FragDepth)
        writes_depth = true;
      const std::uint32_t variable =
          interface_variable(Sc::Output, ty, binding, entry.stage, debug_name, sample_mask);
      interface.push_back(variable);
      s.outputs.push_back(Output{variable, member, sample_mask});
    };
    if (f.result->binding) {
      add_output(f.result->ty, *f.result->binding, std::nullopt, entry.name + "_result");
    } else {
      const auto* st = std::get_if<type::Struct>(&type_at(f.result->ty).inner);
      if (st == nullptr) fail(fmt::format("entry point {}: the result has no binding", entry.name));
      for (std::uint32_t i = 0; i < st->members.size(); ++i) {
        const StructMember& member = st->members[i];
        if (!member.binding)
          fail(fmt::format("entry point {}: a member of the result has no binding", entry.name));
        add_output(member.ty, *member.binding, i, member.name);
      }
    }
  }
  s.result_type = void_type();
  begin_body(s);
  if (entry.stage == ShaderStage::Compute && options_.zero_initialize_workgroup_memory) {
    if (const std::uint32_t index = zero_workgroup_memory(s); index != 0) interface.push_back(index);
  }
  block(s, f.body, 0);
  const std::uint32_t id = fresh();
  name(id, entry.name);
  finish_body(s, id, void_type(), function_type(void_type(), {}), {});

  // Since 1.4 the interface lists every global the entry point reaches, through calls too.
  if (at_least(0x10400)) {
    std::vector<bool> used = s.globals_used;
    std::set<std::uint32_t> seen;
    std::vector<std::uint32_t> pending(s.callees.begin(), s.callees.end());
    while (!pending.empty()) {
      const std::uint32_t callee = pending.back();
      pending.pop_back();
      if (!seen.insert(callee).second) continue;
      const auto& callee_used = function_globals_[callee];
      for (std::size_t g = 0; g < callee_used.size() && g < used.size(); ++g)
        used[g] = used[g] || callee_used[g];
      pending.insert(pending.end(), function_callees_[callee].begin(), function_callees_[callee].end());
    }
    for (std::size_t g = 0; g < used.size(); ++g) {
      if (used[g]) interface.push_back(globals_info_[g].variable);
    }
  }

  std::uint32_t model = 0;
  switch (entry.stage) {
    case ShaderStage::Vertex:
      model = 0;
      break;
    case ShaderStage::Fragment:
      model = 4;
      break;
    case ShaderStage::Compute:
      model = 5;
      break;
    case ShaderStage::Task:
    case ShaderStage::Mesh:
      fail(fmt::format("entry point {}: task and mesh stages cannot be written", entry.name));
  }
  Words operands{model, id};
  put_string(operands, entry.name);
  operands.insert(operands.end(), interface.begin(), interface.end());
  put(entry_points_, Op::EntryPoint, operands);

  if (entry.stage == ShaderStage::Fragment) {
    put(execution_modes_, Op::ExecutionMode, {id, mode::ORIGIN_UPPER_LEFT});
    if (writes_depth) put(execution_modes_, Op::ExecutionMode, {id, mode::DEPTH_REPLACING});
    if (entry.early_depth_test) {
      std::visit(Overloaded{
                     [&](EarlyDepthTestForce) {
                       put(execution_modes_, Op::ExecutionMode, {id, mode::EARLY_FRAGMENT_TESTS});
                     },
                     [&](EarlyDepthTestAllow allow) {
                       std::uint32_t m = mode::DEPTH_UNCHANGED;
                       if (allow.conservative == ConservativeDepth::GreaterEqual) m = mode::DEPTH_GREATER;
                       if (allow.conservative == ConservativeDepth::LessEqual) m = mode::DEPTH_LESS;
                       put(execution_modes_, Op::ExecutionMode, {id, m});
                     },
                 },
                 *entry.early_depth_test);
    }
  }
  if (entry.stage == ShaderStage::Compute) {
    auto size = entry.workgroup_size;
    bool overridden = false;
    Words parts;
    for (std::size_t axis = 0; axis < 3; ++axis) {
      std::optional<std::uint32_t> part;
      if (entry.workgroup_size_overrides && (*entry.workgroup_size_overrides)[axis]) {
        const auto h = *(*entry.workgroup_size_overrides)[axis];
        part = global_expression(h);
        overridden = true;
        // The literal size is the override's default, for drivers that read it before specialising.
        if (size[axis] == 0) size[axis] = default_size(h);
      }
      if (size[axis] == 0) fail(fmt::format("entry point {}: a workgroup size is zero", entry.name));
      parts.push_back(part ? *part : const_u32(size[axis]));
    }
    if (overridden && options_.local_size_id) {
      if (!at_least(0x10200)) fail("sizes set by overrides as ids need version 1.2");
      put(execution_modes_, Op::ExecutionModeId, {id, mode::LOCAL_SIZE_ID, parts[0], parts[1], parts[2]});
    } else {
      put(execution_modes_, Op::ExecutionMode, {id, mode::LOCAL_SIZE, size[0], size[1], size[2]});
      if (overridden && workgroup_size_constant_ == 0) {
        // The size built from the overrides takes precedence over the literal one, for every compute
        // entry point of the module: run() has checked that they all agree.
        const std::uint32_t composite = fresh();
        put(globals_, Op::SpecConstantComposite,
            {vector_type({ScalarKind::Uint, 4}, 3), composite, parts[0], parts[1], parts[2]});
        decorate(composite, Dec::BuiltIn, {built_in::WORKGROUP_SIZE});
        workgroup_size_constant_ = composite;
      }
    }
  }
}

std::uint32_t Writer::zero_workgroup_memory(FunctionState& s) {
  std::vector<std::size_t> workgroup;
  for (const auto& entry : module_.global_variables) {
    if (entry.value.space.kind == AddressSpaceKind::WorkGroup) workgroup.push_back(entry.handle.index());
  }
  if (workgroup.empty()) return 0;
  const std::uint32_t u32 = u32_type();
  const std::uint32_t variable = fresh();
  put(globals_, Op::Variable,
      {pointer_type(Sc::Input, u32), variable, static_cast<std::uint32_t>(Sc::Input)});
  decorate(variable, Dec::BuiltIn, {built_in::LOCAL_INVOCATION_INDEX});
  const std::uint32_t index = op(s, Op::Load, u32, {variable});
  const std::uint32_t first = op(s, Op::IEqual, bool_type(), {index, const_u32(0)});
  const std::uint32_t clear = fresh();
  const std::uint32_t merge = fresh();
  put(s.body, Op::SelectionMerge, {merge, 0});
  put(s.body, Op::BranchConditional, {first, clear, merge});
  new_block(s, clear);
  for (const std::size_t g : workgroup) {
    const GlobalInfo& info = globals_info_[g];
    s.globals_used[g] = true;
    put(s.body, Op::Store, {info.variable, const_null(info.pointee)});
  }
  branch(s, merge);
  new_block(s, merge);
  put(s.body, Op::ControlBarrier,
      {const_u32(scope::WORKGROUP), const_u32(scope::WORKGROUP),
       const_u32(semantics::ACQUIRE_RELEASE | semantics::WORKGROUP_MEMORY)});
  return variable;
}

void Writer::block(FunctionState& s, const ir::Block& body, int depth) {
  if (depth > MAX_NESTING) fail("statements nest too deeply");
  for (const Statement& st : body) {
    // Whatever follows a return, break, continue or discard in the same block never runs.
    if (!s.block_open) return;
    statement(s, st, depth);
  }
}

void Writer::write_return(FunctionState& s, std::optional<Handle<Expression>> result) {
  if (s.entry != nullptr) {
    if (result) {
      const std::uint32_t v = value(s, *result);
      for (const Output& output : s.outputs) {
        std::uint32_t part = v;
        std::uint32_t part_type = type_of(s, *result);
        if (output.member) {
          const auto* st = std::get_if<type::Struct>(&inner_of(s, *result));
          if (st == nullptr || *output.member >= st->members.size())
            fail("an entry point returns a wrong value");
          part_type = type_id(st->members[*output.member].ty);
          part = op(s, Op::CompositeExtract, part_type, {v, *output.member});
        }
        if (output.sample_mask) {
          const std::uint32_t element =
              op(s, Op::AccessChain, pointer_type(Sc::Output, u32_type()), {output.variable, const_u32(0)});
          put(s.body, Op::Store, {element, part});
        } else {
          put(s.body, Op::Store, {output.variable, part});
        }
      }
    }
    put(s.body, Op::Return, {});
  } else if (result) {
    put(s.body, Op::ReturnValue, {value(s, *result)});
  } else {
    put(s.body, Op::Return, {});
  }
  s.block_open = false;
}

void Writer::write_loop(FunctionState& s, const stmt::Loop& loop, int depth) {
  const std::uint32_t header = fresh();
  const std::uint32_t body = fresh();
  const std::uint32_t continuing = fresh();
  const std::uint32_t merge = fresh();
  const std::uint32_t uvec2 = vector_type({ScalarKind::Uint, 4}, 2);
  std::uint32_t counter = 0;
  if (options_.loop_bounding) {
    counter = fresh();
    put(s.variables, Op::Variable,
        {pointer_type(Sc::Function, uvec2), counter, static_cast<std::uint32_t>(Sc::Function)});
    put(s.body, Op::Store, {counter, const_null(uvec2)});
  }
  branch(s, header);
  new_block(s, header);
  if (options_.loop_bounding) {
    // The loop also ends once a 64-bit count, kept as two words, has run out.
    const std::uint32_t count = op(s, Op::Load, uvec2, {counter});
    const std::uint32_t max = const_splat({ScalarKind::Uint, 4}, 2, 4294967295.0);
    const std::uint32_t bvec2 = vector_type({ScalarKind::Bool, 1}, 2);
    const std::uint32_t done = op(s, Op::All, bool_type(), {op(s, Op::IEqual, bvec2, {count, max})});
    put(s.body, Op::LoopMerge, {merge, continuing, 0});
    put(s.body, Op::BranchConditional, {done, merge, body});
    new_block(s, body);
    const std::uint32_t u32 = u32_type();
    const std::uint32_t low = op(s, Op::CompositeExtract, u32, {count, 0});
    const std::uint32_t high = op(s, Op::CompositeExtract, u32, {count, 1});
    const std::uint32_t next_low = op(s, Op::IAdd, u32, {low, const_u32(1)});
    const std::uint32_t wrapped = op(s, Op::IEqual, bool_type(), {next_low, const_u32(0)});
    const std::uint32_t carry = op(s, Op::Select, u32, {wrapped, const_u32(1), const_u32(0)});
    const std::uint32_t next_high = op(s, Op::IAdd, u32, {high, carry});
    put(s.body, Op::Store, {counter, op(s, Op::CompositeConstruct, uvec2, {next_low, next_high})});
  } else {
    put(s.body, Op::LoopMerge, {merge, continuing, 0});
    put(s.body, Op::Branch, {body});
    new_block(s, body);
  }
  s.constructs.push_back(Construct{merge, continuing});
  block(s, loop.body, depth + 1);
  branch(s, continuing);
  new_block(s, continuing);
  block(s, loop.continuing, depth + 1);
  if (s.block_open) {
    if (loop.break_if) {
      put(s.body, Op::BranchConditional, {value(s, *loop.break_if), merge, header});
      s.block_open = false;
    } else {
      branch(s, header);
    }
  }
  s.constructs.pop_back();
  new_block(s, merge);
}

void Writer::write_switch(FunctionState& s, const stmt::Switch& sw, int depth) {
  const std::uint32_t selector = value(s, sw.selector);
  const std::uint32_t merge = fresh();
  // A case with no body that falls through shares the label of the case it falls into.
  std::vector<std::uint32_t> labels(sw.cases.size(), 0);
  std::uint32_t next = merge;
  for (std::size_t i = sw.cases.size(); i-- > 0;) {
    const SwitchCase& c = sw.cases[i];
    if (c.fall_through && c.body.empty()) {
      labels[i] = next;
    } else {
      labels[i] = fresh();
    }
    next = labels[i];
  }
  std::uint32_t default_label = merge;
  Words operands{selector, 0};
  for (std::size_t i = 0; i < sw.cases.size(); ++i) {
    std::visit(Overloaded{
                   [&](std::int32_t v) {
                     operands.push_back(static_cast<std::uint32_t>(v));
                     operands.push_back(labels[i]);
                   },
                   [&](std::uint32_t v) {
                     operands.push_back(v);
                     operands.push_back(labels[i]);
                   },
                   [&](SwitchDefault) { default_label = labels[i]; },
               },
               sw.cases[i].value);
  }
  operands[1] = default_label;
  put(s.body, Op::SelectionMerge, {merge, 0});
  put(s.body, Op::Switch, operands);
  s.block_open = false;
  s.constructs.push_back(Construct{merge, 0});
  for (std::size_t i = 0; i < sw.cases.size(); ++i) {
    const SwitchCase& c = sw.cases[i];
    if (c.fall_through && c.body.empty()) continue;
    new_block(s, labels[i]);
    block(s, c.body, depth + 1);
    if (c.fall_through && i + 1 < sw.cases.size()) {
      branch(s, labels[i + 1]);
    } else {
      branch(s, merge);
    }
  }
  s.constructs.pop_back();
  new_block(s, merge);
}

void Writer::write_barrier(FunctionState& s, Barrier barrier, bool control) {
  std::uint32_t memory_scope = scope::WORKGROUP;
  if ((barrier.bits & Barrier::STORAGE) != 0)
    memory_scope = scope::DEVICE;
  else if (barrier.bits == Barrier::SUB_GROUP)
    memory_scope = scope::SUBGROUP;
  std::uint32_t semantics = semantics::ACQUIRE_RELEASE;
  if ((barrier.bits & Barrier::STORAGE) != 0) semantics |= semantics::UNIFORM_MEMORY;
  if ((barrier.bits & Barrier::WORK_GROUP) != 0) semantics |= semantics::WORKGROUP_MEMORY;
  if ((barrier.bits & Barrier::SUB_GROUP) != 0) semantics |= semantics::SUBGROUP_MEMORY;
  if ((barrier.bits & Barrier::TEXTURE) != 0) semantics |= semantics::IMAGE_MEMORY;
  if (control) {
    const std::uint32_t execution = barrier.bits == Barrier::SUB_GROUP ? scope::SUBGROUP : scope::WORKGROUP;
    put(s.body, Op::ControlBarrier, {const_u32(execution), const_u32(memory_scope), const_u32(semantics)});
  } else {
    put(s.body, Op::MemoryBarrier, {const_u32(memory_scope), const_u32(semantics)});
  }
}

void Writer::write_atomic(FunctionState& s, const stmt::Atomic& atomic) {
  const std::uint32_t pointer = value(s, atomic.pointer);
  const TypeInner& pointer_inner = inner_of(s, atomic.pointer);
  AddressSpaceKind space = AddressSpaceKind::Storage;
  std::optional<Scalar> scalar;
  if (const auto* p = std::get_if<type::Pointer>(&pointer_inner)) {
    space = p->space.kind;
    if (const auto* a = std::get_if<type::Atomic>(&type_at(p->base).inner)) scalar = a->scalar;
  }
  if (!scalar) fail("an atomic operation needs a pointer to an atomic");
  const std::uint32_t ty = scalar_type(*scalar);
  const std::uint32_t scope_id =
      const_u32(space == AddressSpaceKind::WorkGroup ? scope::WORKGROUP : scope::DEVICE);
  const std::uint32_t relaxed = const_u32(0);
  const std::uint32_t operand = value(s, atomic.value);
  const bool sint = scalar->kind == ScalarKind::Sint;
  std::uint32_t result = 0;
  const Op opcode = atomic_opcode(atomic.fun.op, sint);
  if (atomic.fun.op == AtomicOperation::Exchange && atomic.fun.compare) {
    const std::uint32_t comparator = value(s, *atomic.fun.compare);
    const std::uint32_t old =
        op(s, Op::AtomicCompareExchange, ty, {pointer, scope_id, relaxed, relaxed, operand, comparator});
    if (atomic.result) {
      const std::uint32_t exchanged = op(s, Op::IEqual, bool_type(), {old, comparator});
      result = op(s, Op::CompositeConstruct, type_of(s, *atomic.result), {old, exchanged});
    }
  } else {
    result = op(s, opcode, ty, {pointer, scope_id, relaxed, operand});
  }
  if (atomic.result) {
    if (!s.function->expressions.contains(*atomic.result)) fail("an atomic result does not exist");
    s.ids[atomic.result->index()] = result;
  }
}

void Writer::write_subgroup_ballot(FunctionState& s, const stmt::SubgroupBallot& ballot) {
  capability(Cap::GroupNonUniform);
  capability(Cap::GroupNonUniformBallot);
  const std::uint32_t predicate = ballot.predicate ? value(s, *ballot.predicate) : const_bool(true);
  const std::uint32_t uvec4 = vector_type({ScalarKind::Uint, 4}, 4);
  set_result(s, ballot.result,
             op(s, Op::GroupNonUniformBallot, uvec4, {const_u32(scope::SUBGROUP), predicate}));
}

void Writer::write_subgroup_gather(FunctionState& s, const stmt::SubgroupGather& gather) {
  capability(Cap::GroupNonUniform);
  const std::uint32_t argument = value(s, gather.argument);
  if (!s.function->expressions.contains(gather.result)) fail("a subgroup result does not exist");
  const std::uint32_t ty = type_of(s, gather.result);
  const std::uint32_t subgroup = const_u32(scope::SUBGROUP);
  const std::uint32_t id = std::visit(
      Overloaded{
          [&](GatherBroadcastFirst) {
            capability(Cap::GroupNonUniformBallot);
            return op(s, Op::GroupNonUniformBroadcastFirst, ty, {subgroup, argument});
          },
          [&](const GatherBroadcast& g) {
            capability(Cap::GroupNonUniformBallot);
            const auto index = constant_of(s, g.index, 0);
            if (!index && !at_least(0x10500))
              fail("a subgroup broadcast index must be a constant before 1.5");
            return op(s, Op::GroupNonUniformBroadcast, ty,
                      {subgroup, argument, index ? *index : value(s, g.index)});
          },
          [&](const GatherShuffle& g) {
            capability(Cap::GroupNonUniformShuffle);
            return op(s, Op::GroupNonUniformShuffle, ty, {subgroup, argument, value(s, g.index)});
          },
          [&](const GatherShuffleXor& g) {
            capability(Cap::GroupNonUniformShuffle);
            return op(s, Op::GroupNonUniformShuffleXor, ty, {subgroup, argument, value(s, g.mask)});
          },
          [&](const GatherShuffleUp& g) {
            capability(Cap::GroupNonUniformShuffleRelative);
            return op(s, Op::GroupNonUniformShuffleUp, ty, {subgroup, argument, value(s, g.delta)});
          },
          [&](const GatherShuffleDown& g) {
            capability(Cap::GroupNonUniformShuffleRelative);
            return op(s, Op::GroupNonUniformShuffleDown, ty, {subgroup, argument, value(s, g.delta)});
          },
          [&](const GatherQuadBroadcast& g) {
            capability(Cap::GroupNonUniformQuad);
            const auto index = constant_of(s, g.index, 0);
            if (!index && !at_least(0x10500)) fail("a quad broadcast index must be a constant before 1.5");
            return op(s, Op::GroupNonUniformQuadBroadcast, ty,
                      {subgroup, argument, index ? *index : value(s, g.index)});
          },
          [&](const GatherQuadSwap& g) {
            capability(Cap::GroupNonUniformQuad);
            const std::uint32_t direction = const_u32(static_cast<std::uint32_t>(g.direction));
            return op(s, Op::GroupNonUniformQuadSwap, ty, {subgroup, argument, direction});
          },
      },
      gather.mode);
  set_result(s, gather.result, id);
}

void Writer::write_subgroup_collective(FunctionState& s, const stmt::SubgroupCollectiveOperation& operation) {
  capability(Cap::GroupNonUniform);
  const std::uint32_t argument = value(s, operation.argument);
  if (!s.function->expressions.contains(operation.result)) fail("a subgroup result does not exist");
  const std::uint32_t ty = type_of(s, operation.result);
  const std::uint32_t subgroup = const_u32(scope::SUBGROUP);
  const Shape shape = shape_of(inner_of(s, operation.argument));
  if (operation.op == SubgroupOperation::All || operation.op == SubgroupOperation::Any) {
    capability(Cap::GroupNonUniformVote);
    const Op opcode =
        operation.op == SubgroupOperation::All ? Op::GroupNonUniformAll : Op::GroupNonUniformAny;
    set_result(s, operation.result, op(s, opcode, ty, {subgroup, argument}));
    return;
  }
  capability(Cap::GroupNonUniformArithmetic);
  const ScalarKind kind = shape.scalar.kind;
  const bool is_float = kind == ScalarKind::Float;
  const bool is_sint = kind == ScalarKind::Sint;
  const bool is_bool = kind == ScalarKind::Bool;
  Op opcode = Op::GroupNonUniformIAdd;
  switch (operation.op) {
    case SubgroupOperation::Add:
      opcode = is_float ? Op::GroupNonUniformFAdd : Op::GroupNonUniformIAdd;
      break;
    case SubgroupOperation::Mul:
      opcode = is_float ? Op::GroupNonUniformFMul : Op::GroupNonUniformIMul;
      break;
    case SubgroupOperation::Min:
      opcode =
          is_float ? Op::GroupNonUniformFMin : (is_sint ? Op::GroupNonUniformSMin : Op::GroupNonUniformUMin);
      break;
    case SubgroupOperation::Max:
      opcode =
          is_float ? Op::GroupNonUniformFMax : (is_sint ? Op::GroupNonUniformSMax : Op::GroupNonUniformUMax);
      break;
    case SubgroupOperation::And:
      opcode = is_bool ? Op::GroupNonUniformLogicalAnd : Op::GroupNonUniformBitwiseAnd;
      break;
    case SubgroupOperation::Or:
      opcode = is_bool ? Op::GroupNonUniformLogicalOr : Op::GroupNonUniformBitwiseOr;
      break;
    case SubgroupOperation::Xor:
      opcode = is_bool ? Op::GroupNonUniformLogicalXor : Op::GroupNonUniformBitwiseXor;
      break;
    default:
      break;
  }
  const auto group_operation = static_cast<std::uint32_t>(operation.collective_op);
  set_result(s, operation.result, op(s, opcode, ty, {subgroup, group_operation, argument}));
}

void Writer::write_image_atomic(FunctionState& s, const stmt::ImageAtomic& atomic) {
  const type::Image& image_t = image_of(s, atomic.image);
  const auto* storage = std::get_if<ImageClassStorage>(&image_t.image_class);
  if (storage == nullptr) fail("atomic operations need a storage image");
  const ScalarKind kind = storage_format_kind(storage->format);
  if (storage->format != StorageFormat::R32Uint && storage->format != StorageFormat::R32Sint)
    fail("atomic operations need an r32uint or r32sint storage image");
  const std::uint32_t image = value(s, atomic.image);
  const auto found = image_pointers_.find(image);
  if (found == image_pointers_.end()) fail("an image atomic needs an image read from a variable");
  const std::uint32_t coordinate = image_coordinate(s, atomic.coordinate, atomic.array_index, true);
  const std::uint32_t ty = scalar_type({kind, 4});
  const std::uint32_t texel =
      op(s, Op::ImageTexelPointer, pointer_type(Sc::Image, ty), {found->second, coordinate, const_u32(0)});
  const std::uint32_t device = const_u32(scope::DEVICE);
  const std::uint32_t relaxed = const_u32(0);
  const std::uint32_t operand = value(s, atomic.value);
  const bool sint = kind == ScalarKind::Sint;
  if (atomic.fun.op == AtomicOperation::Exchange && atomic.fun.compare) {
    (void)op(s, Op::AtomicCompareExchange, ty,
             {texel, device, relaxed, relaxed, operand, value(s, *atomic.fun.compare)});
    return;
  }
  const Op opcode = atomic_opcode(atomic.fun.op, sint);
  (void)op(s, opcode, ty, {texel, device, relaxed, operand});
}

void Writer::write_ray_query(FunctionState& s, const stmt::RayQuery& query) {
  ray_queries();
  const std::uint32_t q = value(s, query.query);
  std::visit(Overloaded{
                 [&](const RayQueryInitialize& init) {
                   const std::uint32_t structure = value(s, init.acceleration_structure);
                   const std::uint32_t desc = value(s, init.descriptor);
                   const auto* st = std::get_if<type::Struct>(&inner_of(s, init.descriptor));
                   if (st == nullptr || st->members.size() < 6) fail("a ray description has six members");
                   // flags, cull mask, t min, t max, origin, direction
                   Words parts;
                   for (std::uint32_t i = 0; i < 6; ++i)
                     parts.push_back(op(s, Op::CompositeExtract, type_id(st->members[i].ty), {desc, i}));
                   put(s.body, Op::RayQueryInitialize,
                       {q, structure, parts[0], parts[1], parts[4], parts[2], parts[5], parts[3]});
                 },
                 [&](const RayQueryProceed& proceed) {
                   set_result(s, proceed.result, op(s, Op::RayQueryProceed, bool_type(), {q}));
                 },
                 [&](const RayQueryGenerateIntersection& g) {
                   put(s.body, Op::RayQueryGenerateIntersection, {q, value(s, g.hit_t)});
                 },
                 [&](RayQueryConfirmIntersection) { put(s.body, Op::RayQueryConfirmIntersection, {q}); },
                 [&](RayQueryTerminate) { put(s.body, Op::RayQueryTerminate, {q}); },
             },
             query.fun);
}

std::uint32_t Writer::ray_intersection(FunctionState& s, Handle<Expression> handle,
                                       const expr::RayQueryGetIntersection& e) {
  ray_queries();
  const std::uint32_t q = value(s, e.query);
  const auto* st = std::get_if<type::Struct>(&inner_of(s, handle));
  if (st == nullptr || st->members.size() < 11) fail("a ray intersection has eleven members");
  const std::uint32_t which = const_u32(e.committed ? 1 : 0);
  const std::uint32_t u32 = u32_type();
  // The kind: none, triangle, generated, or box; candidates are never none and report boxes.
  const std::uint32_t raw = op(s, Op::RayQueryGetIntersectionType, u32, {q, which});
  std::uint32_t kind = raw;
  if (!e.committed) {
    const std::uint32_t is_triangle = op(s, Op::IEqual, bool_type(), {raw, const_u32(0)});
    kind = op(s, Op::Select, u32, {is_triangle, const_u32(1), const_u32(3)});
  }
  const auto member = [&](std::uint32_t i) { return type_id(st->members[i].ty); };
  const std::uint32_t t = op(s, Op::RayQueryGetIntersectionT, member(1), {q, which});
  const std::uint32_t custom = op(s, Op::RayQueryGetIntersectionInstanceCustomIndex, member(2), {q, which});
  const std::uint32_t instance = op(s, Op::RayQueryGetIntersectionInstanceId, member(3), {q, which});
  const std::uint32_t sbt = op(s, Op::RayQueryGetIntersectionSbtRecordOffset, member(4), {q, which});
  const std::uint32_t geometry = op(s, Op::RayQueryGetIntersectionGeometryIndex, member(5), {q, which});
  const std::uint32_t primitive = op(s, Op::RayQueryGetIntersectionPrimitiveIndex, member(6), {q, which});
  const std::uint32_t barycentrics = op(s, Op::RayQueryGetIntersectionBarycentrics, member(7), {q, which});
  const std::uint32_t front = op(s, Op::RayQueryGetIntersectionFrontFace, member(8), {q, which});
  const std::uint32_t to_world = op(s, Op::RayQueryGetIntersectionObjectToWorld, member(9), {q, which});
  const std::uint32_t to_object = op(s, Op::RayQueryGetIntersectionWorldToObject, member(10), {q, which});
  return op(s, Op::CompositeConstruct, type_of(s, handle),
            {kind, t, custom, instance, sbt, geometry, primitive, barycentrics, front, to_world, to_object});
}

void Writer::statement(FunctionState& s, const Statement& st, int depth) {
  std::visit(
      Overloaded{
          [&](const stmt::Emit& e) {
            if (e.range.end_index() > s.function->expressions.size())
              fail("an emitted expression does not exist");
            for (const auto h : e.range) {
              const Expression& expression = s.function->expressions[h];
              // Literals, constants and references are evaluated where they are used.
              if (expression.needs_no_emit()) continue;
              // Abstract values only feed conversions, which fold them into constants.
              if (is_abstract(inner_of(s, h))) continue;
              if (expression.get_if<expr::CallResult>() || expression.get_if<expr::AtomicResult>() ||
                  expression.get_if<expr::WorkGroupUniformLoadResult>() ||
                  expression.get_if<expr::SubgroupBallotResult>() ||
                  expression.get_if<expr::SubgroupOperationResult>() ||
                  expression.get_if<expr::RayQueryProceedResult>())
                continue;
              (void)value(s, h);
            }
          },
          [&](const stmt::Block& b) { block(s, b.block, depth + 1); },
          [&](const stmt::If& i) {
            const std::uint32_t condition = value(s, i.condition);
            const std::uint32_t accept = fresh();
            const std::uint32_t merge = fresh();
            const std::uint32_t reject = i.reject.empty() ? merge : fresh();
            put(s.body, Op::SelectionMerge, {merge, 0});
            put(s.body, Op::BranchConditional, {condition, accept, reject});
            new_block(s, accept);
            block(s, i.accept, depth + 1);
            branch(s, merge);
            if (!i.reject.empty()) {
              new_block(s, reject);
              block(s, i.reject, depth + 1);
              branch(s, merge);
            }
            new_block(s, merge);
          },
          [&](const stmt::Switch& sw) { write_switch(s, sw, depth); },
          [&](const stmt::Loop& l) { write_loop(s, l, depth); },
          [&](const stmt::Break&) {
            if (s.constructs.empty()) fail("break outside a loop or switch");
            branch(s, s.constructs.back().break_label);
          },
          [&](const stmt::Continue&) {
            for (auto it = s.constructs.rbegin(); it != s.constructs.rend(); ++it) {
              if (it->continue_label != 0) {
                branch(s, it->continue_label);
                return;
              }
            }
            fail("continue outside a loop");
          },
          [&](const stmt::Return& r) { write_return(s, r.value); },
          [&](const stmt::Kill&) {
            put(s.body, at_least(0x10600) ? Op::TerminateInvocation : Op::Kill, {});
            s.block_open = false;
          },
          [&](const stmt::ControlBarrier& b) { write_barrier(s, b.barrier, true); },
          [&](const stmt::MemoryBarrier& b) { write_barrier(s, b.barrier, false); },
          [&](const stmt::Store& store) {
            const std::uint32_t pointer = value(s, store.pointer);
            const std::uint32_t v = value(s, store.value);
            if (const auto* p = std::get_if<type::Pointer>(&inner_of(s, store.pointer));
                p != nullptr && std::holds_alternative<type::Atomic>(type_at(p->base).inner)) {
              const std::uint32_t scope_id =
                  const_u32(p->space.kind == AddressSpaceKind::WorkGroup ? scope::WORKGROUP : scope::DEVICE);
              put(s.body, Op::AtomicStore, {pointer, scope_id, const_u32(0), v});
              return;
            }
            put(s.body, Op::Store, {pointer, v});
          },
          [&](const stmt::ImageStore& store) {
            const std::uint32_t image = value(s, store.image);
            const std::uint32_t coordinate = image_coordinate(s, store.coordinate, store.array_index, true);
            put(s.body, Op::ImageWrite, {image, coordinate, value(s, store.value)});
          },
          [&](const stmt::Atomic& atomic) { write_atomic(s, atomic); },
          [&](const stmt::ImageAtomic& atomic) { write_image_atomic(s, atomic); },
          [&](const stmt::WorkGroupUniformLoad& load) {
            const Barrier workgroup{Barrier::WORK_GROUP};
            write_barrier(s, workgroup, true);
            const std::uint32_t pointer = value(s, load.pointer);
            if (!s.function->expressions.contains(load.result)) fail("a uniform load result does not exist");
            const std::uint32_t result = op(s, Op::Load, type_of(s, load.result), {pointer});
            write_barrier(s, workgroup, true);
            s.ids[load.result.index()] = result;
          },
          [&](const stmt::Call& call) {
            if (!module_.functions.contains(call.function)) fail("a call to a function that does not exist");
            if (call.arguments.size() != module_.functions[call.function].arguments.size())
              fail("a call passes the wrong number of arguments");
            Words operands{function_ids_[call.function.index()]};
            for (const auto argument : call.arguments) operands.push_back(value(s, argument));
            const std::uint32_t result =
                op(s, Op::FunctionCall, function_result_types_[call.function.index()], std::move(operands));
            s.callees.insert(call.function.index());
            if (call.result) {
              if (!s.function->expressions.contains(*call.result)) fail("a call result does not exist");
              s.ids[call.result->index()] = result;
            }
          },
          [&](const stmt::RayQuery& query) { write_ray_query(s, query); },
          [&](const stmt::SubgroupBallot& b) { write_subgroup_ballot(s, b); },
          [&](const stmt::SubgroupGather& g) { write_subgroup_gather(s, g); },
          [&](const stmt::SubgroupCollectiveOperation& c) { write_subgroup_collective(s, c); },
      },
      st.kind);
}

std::uint32_t Writer::type_of(FunctionState& s, Handle<Expression> handle) {
  if (handle.index() >= s.typifier.size()) fail(fmt::format("expression {} has no type", handle.index()));
  if (s.type_ids[handle.index()] != 0) return s.type_ids[handle.index()];
  const TypeResolution& resolution = s.typifier[handle];
  const std::uint32_t id = resolution.handle() ? type_id(*resolution.handle())
                                               : inner_type_id(resolution.inner_with(module_.types));
  s.type_ids[handle.index()] = id;
  return id;
}

std::optional<std::uint32_t> Writer::constant_of(FunctionState& s, Handle<Expression> handle, int depth) {
  if (depth > MAX_NESTING) return std::nullopt;
  const Expression& e = expression_at(s, handle);
  if (const auto* l = e.get_if<expr::Literal>()) return literal(l->value).id;
  if (const auto* c = e.get_if<expr::Constant>()) return constant_id(c->constant, depth + 1);
  if (const auto* o = e.get_if<expr::Override>()) {
    if (o->override_.index() >= override_ids_.size()) fail("an override does not exist");
    if (override_ids_[o->override_.index()] == 0) return std::nullopt;  // computed from other overrides
    return override_ids_[o->override_.index()];
  }
  if (const auto* as = e.get_if<expr::As>(); as != nullptr && as->convert) {
    // A conversion of an abstract value is folded into a constant of the concrete type.
    const Shape from = shape_of(inner_of(s, as->operand));
    if (from.scalar.kind == ScalarKind::AbstractInt || from.scalar.kind == ScalarKind::AbstractFloat)
      return fold_abstract(s.function->expressions, as->operand, Scalar{as->kind, *as->convert}, depth + 1);
    return std::nullopt;
  }
  if (const auto* z = e.get_if<expr::ZeroValue>()) return const_null(type_id(z->ty));
  if (const auto* sp = e.get_if<expr::Splat>()) {
    const auto part = constant_of(s, sp->value, depth + 1);
    if (!part) return std::nullopt;
    return const_composite(type_of(s, handle), Words(static_cast<std::uint32_t>(sp->size), *part));
  }
  if (const auto* c = e.get_if<expr::Compose>()) {
    Words parts;
    const bool vector = std::holds_alternative<type::Vector>(type_at(c->ty).inner);
    for (const auto component : c->components) {
      const auto part = constant_of(s, component, depth + 1);
      if (!part) return std::nullopt;
      if (const auto* v = std::get_if<type::Vector>(&inner_of(s, component)); v != nullptr && vector) {
        if (!composite_parts_.contains(*part) && !null_constants_.contains(*part)) return std::nullopt;
        const Words pieces = constant_parts(*part, v->scalar, static_cast<std::uint32_t>(v->size));
        parts.insert(parts.end(), pieces.begin(), pieces.end());
      } else {
        parts.push_back(*part);
      }
    }
    return const_composite(type_id(c->ty), parts);
  }
  return std::nullopt;
}

std::uint32_t Writer::value(FunctionState& s, Handle<Expression> handle) {
  const Expression& e = expression_at(s, handle);
  if (s.ids[handle.index()] != 0) return s.ids[handle.index()];
  if (e.get_if<expr::CallResult>() || e.get_if<expr::AtomicResult>() ||
      e.get_if<expr::WorkGroupUniformLoadResult>() || e.get_if<expr::SubgroupBallotResult>() ||
      e.get_if<expr::SubgroupOperationResult>() || e.get_if<expr::RayQueryProceedResult>())
    fail(fmt::format("expression {} is used before the statement that gives it a value", handle.index()));
  if (handle.index() >= s.typifier.size()) fail(fmt::format("expression {} has no type", handle.index()));
  // Operands are normally evaluated by earlier emits; a long chain evaluated on demand is refused
  // before it can exhaust the stack.
  if (++value_depth_ > MAX_NESTING) fail("an expression depends on too long a chain of unevaluated operands");
  const std::uint32_t id = [&] {
    try {
      return emit_expression(s, handle, e);
    } catch (Failure& f) {
      // The innermost expression names where the module went wrong.
      if (!f.located) f.message += fmt::format(" (expression {})", handle.index());
      f.located = true;
      throw;
    }
  }();
  --value_depth_;
  s.ids[handle.index()] = id;
  return id;
}

std::uint32_t Writer::to_u32(FunctionState& s, Handle<Expression> index) {
  const std::uint32_t id = value(s, index);
  const TypeInner& inner = inner_of(s, index);
  const auto* scalar = std::get_if<type::Scalar>(&inner);
  if (scalar == nullptr || scalar->scalar.width != 4 ||
      (scalar->scalar.kind != ScalarKind::Sint && scalar->scalar.kind != ScalarKind::Uint))
    fail("an index must be a 32-bit integer");
  if (scalar->scalar.kind == ScalarKind::Uint) return id;
  return op(s, Op::Bitcast, u32_type(), {id});
}

std::uint32_t Writer::clamp_index(FunctionState& s, Handle<Expression> index, std::uint32_t limit_id) {
  // A negative signed index reads as a huge unsigned one, so one unsigned minimum covers both ends.
  return ext(s, Std450::UMin, u32_type(), {to_u32(s, index), limit_id});
}

std::uint32_t Writer::spill(FunctionState& s, std::uint32_t type, std::uint32_t value_id) {
  const std::uint32_t variable = fresh();
  put(s.variables, Op::Variable,
      {pointer_type(Sc::Function, type), variable, static_cast<std::uint32_t>(Sc::Function)});
  put(s.body, Op::Store, {variable, value_id});
  return variable;
}

std::uint32_t Writer::access(FunctionState& s, Handle<Expression> handle, Handle<Expression> base,
                             std::variant<Handle<Expression>, std::uint32_t> index) {
  const TypeInner& base_inner = inner_of(s, base);
  const std::uint32_t base_id = value(s, base);
  const auto* fixed = std::get_if<std::uint32_t>(&index);
  const bool checks = options_.bounds_checks;

  // The element count of what is indexed, as an id of the largest valid index, or 0 when unknown.
  const auto last_index = [&](const TypeInner& indexed, std::uint32_t pointer_id) -> std::uint32_t {
    if (const auto* v = std::get_if<type::Vector>(&indexed))
      return const_u32(static_cast<std::uint32_t>(v->size) - 1);
    if (const auto* m = std::get_if<type::Matrix>(&indexed))
      return const_u32(static_cast<std::uint32_t>(m->columns) - 1);
    const ArraySize* size = nullptr;
    if (const auto* a = std::get_if<type::Array>(&indexed)) size = &a->size;
    if (const auto* b = std::get_if<type::BindingArray>(&indexed)) size = &b->size;
    if (size == nullptr) return 0;
    if (const auto* count = std::get_if<std::uint32_t>(size)) return const_u32(*count - 1);
    if (const auto* o = std::get_if<Handle<Override>>(size)) {
      if (o->index() >= override_ids_.size() || override_ids_[o->index()] == 0)
        fail("an array is sized by a missing or computed override");
      return op(s, Op::ISub, u32_type(), {override_ids_[o->index()], const_u32(1)});
    }
    if (std::holds_alternative<type::Array>(indexed)) {
      const auto found = s.runtime_arrays.find(pointer_id);
      if (found == s.runtime_arrays.end()) return 0;
      capability(Cap::Shader);
      const std::uint32_t length =
          op(s, Op::ArrayLength, u32_type(), {found->second.first, found->second.second});
      // An empty array still clamps to element 0 instead of wrapping to the largest index.
      const std::uint32_t at_least_one = ext(s, Std450::UMax, u32_type(), {length, const_u32(1)});
      return op(s, Op::ISub, u32_type(), {at_least_one, const_u32(1)});
    }
    return 0;
  };

  const auto* pointer = std::get_if<type::Pointer>(&base_inner);
  const auto* value_pointer = std::get_if<type::ValuePointer>(&base_inner);
  const bool binding_array = std::holds_alternative<type::BindingArray>(base_inner);
  if (pointer != nullptr || value_pointer != nullptr || binding_array) {
    const TypeInner* pointee = nullptr;
    TypeInner vector_pointee = type::Scalar{};
    if (pointer != nullptr) {
      pointee = &type_at(pointer->base).inner;
    } else if (value_pointer != nullptr) {
      if (!value_pointer->size) fail("a scalar cannot be indexed");
      vector_pointee = type::Vector{*value_pointer->size, value_pointer->scalar};
      pointee = &vector_pointee;
    } else {
      pointee = &base_inner;
    }
    std::uint32_t index_id = 0;
    const bool runtime = (std::holds_alternative<type::Array>(*pointee) &&
                          std::holds_alternative<ArraySizeDynamic>(std::get<type::Array>(*pointee).size));
    if (fixed != nullptr) {
      index_id = const_u32(*fixed);
      if (checks && runtime) {
        if (const std::uint32_t last = last_index(*pointee, base_id); last != 0)
          index_id = ext(s, Std450::UMin, u32_type(), {index_id, last});
      }
    } else {
      const auto dynamic = std::get<Handle<Expression>>(index);
      const std::uint32_t last = checks ? last_index(*pointee, base_id) : 0;
      index_id = last != 0 ? clamp_index(s, dynamic, last) : value(s, dynamic);
    }
    if (binding_array) {
      const auto& ba = std::get<type::BindingArray>(base_inner);
      const std::uint32_t element = type_id(ba.base);
      const std::uint32_t chain =
          op(s, Op::AccessChain, pointer_type(Sc::UniformConstant, element), {base_id, index_id});
      const std::uint32_t loaded = op(s, Op::Load, element, {chain});
      image_pointers_[loaded] = chain;
      if (fixed == nullptr && options_.non_uniform_indexing) {
        // The index may differ between invocations: the descriptor and everything made from it say so.
        capability(Cap::ShaderNonUniform);
        const auto* image = std::get_if<type::Image>(&type_at(ba.base).inner);
        capability(image != nullptr && std::holds_alternative<ImageClassStorage>(image->image_class)
                       ? Cap::StorageImageArrayNonUniformIndexing
                       : Cap::SampledImageArrayNonUniformIndexing);
        if (!at_least(0x10500)) extensions_.insert("SPV_EXT_descriptor_indexing");
        decorate(chain, Dec::NonUniform);
        decorate(loaded, Dec::NonUniform);
        non_uniform_.insert(loaded);
      }
      return loaded;
    }
    const std::uint32_t result = op(s, Op::AccessChain, type_of(s, handle), {base_id, index_id});
    // A structure's last member may be a runtime-sized array whose length is asked for later.
    if (const auto* st = std::get_if<type::Struct>(pointee);
        st != nullptr && fixed != nullptr && *fixed < st->members.size()) {
      if (const auto* a = std::get_if<type::Array>(&type_at(st->members[*fixed].ty).inner);
          a != nullptr && std::holds_alternative<ArraySizeDynamic>(a->size))
        s.runtime_arrays[result] = {base_id, *fixed};
    }
    return result;
  }

  // Values: a fixed index extracts; a computed one picks a vector component, and goes through memory
  // for arrays and matrices.
  const std::uint32_t result_type = type_of(s, handle);
  if (fixed != nullptr) return op(s, Op::CompositeExtract, result_type, {base_id, *fixed});
  const auto dynamic = std::get<Handle<Expression>>(index);
  const std::uint32_t last = checks ? last_index(base_inner, 0) : 0;
  const std::uint32_t index_id = last != 0 ? clamp_index(s, dynamic, last) : value(s, dynamic);
  if (std::holds_alternative<type::Vector>(base_inner))
    return op(s, Op::VectorExtractDynamic, result_type, {base_id, index_id});
  if (!std::holds_alternative<type::Array>(base_inner) && !std::holds_alternative<type::Matrix>(base_inner))
    fail("only arrays, matrices and vectors take a computed index");
  const std::uint32_t variable = spill(s, type_of(s, base), base_id);
  const std::uint32_t chain =
      op(s, Op::AccessChain, pointer_type(Sc::Function, result_type), {variable, index_id});
  return op(s, Op::Load, result_type, {chain});
}

std::uint32_t Writer::binary(FunctionState& s, Handle<Expression> handle, const expr::Binary& e) {
  const Shape left = shape_of(inner_of(s, e.left));
  const Shape right = shape_of(inner_of(s, e.right));
  if (!left.numeric || !right.numeric) fail("a binary operator takes scalars, vectors or matrices");
  std::uint32_t l = value(s, e.left);
  std::uint32_t r = value(s, e.right);
  const std::uint32_t result_type = type_of(s, handle);
  const ScalarKind kind = left.scalar.kind;
  const bool is_float = kind == ScalarKind::Float;
  const bool is_sint = kind == ScalarKind::Sint;
  const bool is_bool = kind == ScalarKind::Bool;

  if (e.op == BinaryOperator::Multiply && is_float) {
    if (left.columns != 0 && right.columns != 0) return op(s, Op::MatrixTimesMatrix, result_type, {l, r});
    if (left.columns != 0 && right.size > 1) return op(s, Op::MatrixTimesVector, result_type, {l, r});
    if (right.columns != 0 && left.size > 1) return op(s, Op::VectorTimesMatrix, result_type, {l, r});
    if (left.columns != 0) return op(s, Op::MatrixTimesScalar, result_type, {l, r});
    if (right.columns != 0) return op(s, Op::MatrixTimesScalar, result_type, {r, l});
    if (left.size > 1 && right.size == 1) return op(s, Op::VectorTimesScalar, result_type, {l, r});
    if (right.size > 1 && left.size == 1) return op(s, Op::VectorTimesScalar, result_type, {r, l});
    return op(s, Op::FMul, result_type, {l, r});
  }
  // Matrix sums and differences go column by column.
  if (left.columns != 0 && right.columns != 0 &&
      (e.op == BinaryOperator::Add || e.op == BinaryOperator::Subtract)) {
    const std::uint32_t column_type = vector_type(left.scalar, left.size);
    Words columns;
    for (std::uint32_t c = 0; c < left.columns; ++c) {
      const std::uint32_t a = op(s, Op::CompositeExtract, column_type, {l, c});
      const std::uint32_t b = op(s, Op::CompositeExtract, column_type, {r, c});
      columns.push_back(op(s, e.op == BinaryOperator::Add ? Op::FAdd : Op::FSub, column_type, {a, b}));
    }
    return op(s, Op::CompositeConstruct, result_type, columns);
  }
  if (left.columns != 0 || right.columns != 0) fail("this operator does not take matrices");
  // A scalar beside a vector is spread over the vector's components.
  const std::uint32_t size = std::max(left.size, right.size);
  if (left.size != right.size) {
    if (left.size == 1) l = splat(s, l, vector_type(left.scalar, size), size);
    if (right.size == 1) r = splat(s, r, vector_type(right.scalar, size), size);
  }
  const std::uint32_t operand_type = vector_type(left.scalar, size);
  const auto pick = [&](Op f, Op si, Op ui) { return is_float ? f : (is_sint ? si : ui); };
  switch (e.op) {
    case BinaryOperator::Add:
      return op(s, is_float ? Op::FAdd : Op::IAdd, result_type, {l, r});
    case BinaryOperator::Subtract:
      return op(s, is_float ? Op::FSub : Op::ISub, result_type, {l, r});
    case BinaryOperator::Multiply:
      return op(s, Op::IMul, result_type, {l, r});
    case BinaryOperator::Divide:
    case BinaryOperator::Modulo: {
      if (is_float) return op(s, e.op == BinaryOperator::Divide ? Op::FDiv : Op::FRem, result_type, {l, r});
      // Integer division by zero, and of the most negative value by -1, divides by one instead.
      const std::uint32_t bool_vector = vector_type({ScalarKind::Bool, 1}, size);
      std::uint32_t bad = op(s, Op::IEqual, bool_vector, {r, const_splat(left.scalar, size, 0)});
      if (is_sint) {
        const double most_negative = left.scalar.width == 8 ? -9223372036854775808.0 : -2147483648.0;
        const std::uint32_t is_min =
            op(s, Op::IEqual, bool_vector, {l, const_splat(left.scalar, size, most_negative)});
        const std::uint32_t is_minus_one =
            op(s, Op::IEqual, bool_vector, {r, const_splat(left.scalar, size, -1)});
        bad = op(s, Op::LogicalOr, bool_vector,
                 {bad, op(s, Op::LogicalAnd, bool_vector, {is_min, is_minus_one})});
      }
      const std::uint32_t divisor =
          op(s, Op::Select, operand_type, {bad, const_splat(left.scalar, size, 1), r});
      if (e.op == BinaryOperator::Divide)
        return op(s, is_sint ? Op::SDiv : Op::UDiv, result_type, {l, divisor});
      return op(s, is_sint ? Op::SRem : Op::UMod, result_type, {l, divisor});
    }
    case BinaryOperator::Equal:
      return op(s, is_bool ? Op::LogicalEqual : (is_float ? Op::FOrdEqual : Op::IEqual), result_type, {l, r});
    case BinaryOperator::NotEqual:
      return op(s, is_bool ? Op::LogicalNotEqual : (is_float ? Op::FUnordNotEqual : Op::INotEqual),
                result_type, {l, r});
    case BinaryOperator::Less:
      return op(s, pick(Op::FOrdLessThan, Op::SLessThan, Op::ULessThan), result_type, {l, r});
    case BinaryOperator::LessEqual:
      return op(s, pick(Op::FOrdLessThanEqual, Op::SLessThanEqual, Op::ULessThanEqual), result_type, {l, r});
    case BinaryOperator::Greater:
      return op(s, pick(Op::FOrdGreaterThan, Op::SGreaterThan, Op::UGreaterThan), result_type, {l, r});
    case BinaryOperator::GreaterEqual:
      return op(s, pick(Op::FOrdGreaterThanEqual, Op::SGreaterThanEqual, Op::UGreaterThanEqual), result_type,
                {l, r});
    case BinaryOperator::And:
      return op(s, is_bool ? Op::LogicalAnd : Op::BitwiseAnd, result_type, {l, r});
    case BinaryOperator::InclusiveOr:
      return op(s, is_bool ? Op::LogicalOr : Op::BitwiseOr, result_type, {l, r});
    case BinaryOperator::ExclusiveOr:
      return op(s, is_bool ? Op::LogicalNotEqual : Op::BitwiseXor, result_type, {l, r});
    case BinaryOperator::LogicalAnd:
      return op(s, Op::LogicalAnd, result_type, {l, r});
    case BinaryOperator::LogicalOr:
      return op(s, Op::LogicalOr, result_type, {l, r});
    case BinaryOperator::ShiftLeft:
    case BinaryOperator::ShiftRight: {
      // Shift amounts count modulo the bit width, as the language defines them.
      const double mask = left.scalar.width * 8.0 - 1.0;
      const std::uint32_t amount_type = vector_type(right.scalar, size);
      const std::uint32_t amount =
          op(s, Op::BitwiseAnd, amount_type, {r, const_splat(right.scalar, size, mask)});
      if (e.op == BinaryOperator::ShiftLeft) return op(s, Op::ShiftLeftLogical, result_type, {l, amount});
      return op(s, is_sint ? Op::ShiftRightArithmetic : Op::ShiftRightLogical, result_type, {l, amount});
    }
  }
  fail("unknown binary operator");
}

std::uint32_t Writer::conversion(FunctionState& s, Handle<Expression> handle, const expr::As& e) {
  const Shape from = shape_of(inner_of(s, e.operand));
  if (!from.numeric) fail("only scalars, vectors and matrices convert");
  const std::uint32_t v = value(s, e.operand);
  const std::uint32_t result_type = type_of(s, handle);
  if (!e.convert) {
    return op(s, Op::Bitcast, result_type, {v});
  }
  const Scalar to{e.kind, *e.convert};
  if (from.columns != 0) {
    if (from.scalar == to) return v;
    const std::uint32_t from_column = vector_type(from.scalar, from.size);
    const std::uint32_t to_column = vector_type(to, from.size);
    Words columns;
    for (std::uint32_t c = 0; c < from.columns; ++c) {
      const std::uint32_t column = op(s, Op::CompositeExtract, from_column, {v, c});
      columns.push_back(op(s, Op::FConvert, to_column, {column}));
    }
    return op(s, Op::CompositeConstruct, result_type, columns);
  }
  const ScalarKind fk = from.scalar.kind;
  const std::uint32_t n = from.size;
  if (from.scalar == to) return v;
  if (fk == ScalarKind::Bool) {
    return op(s, Op::Select, result_type, {v, const_splat(to, n, 1), const_splat(to, n, 0)});
  }
  if (to.kind == ScalarKind::Bool) {
    const Op compare = fk == ScalarKind::Float ? Op::FUnordNotEqual : Op::INotEqual;
    return op(s, compare, result_type, {v, const_splat(from.scalar, n, 0)});
  }
  if (fk == ScalarKind::Float) {
    if (to.kind == ScalarKind::Float) return op(s, Op::FConvert, result_type, {v});
    // Out-of-range floats saturate instead of being undefined.
    double low = 0;
    double high = 0;
    const bool sint = to.kind == ScalarKind::Sint;
    if (from.scalar.width == 2) {
      low = sint ? -65504.0 : 0.0;
      high = 65504.0;
      if (to.width == 4 && sint) {
        low = -65504.0;
      }
    } else if (from.scalar.width == 4) {
      if (to.width == 8) {
        low = sint ? -9223371487098961920.0 : 0.0;
        high = sint ? 9223371487098961920.0 : 18446742974197923840.0;
      } else {
        low = sint ? -2147483648.0 : 0.0;
        high = sint ? 2147483520.0 : 4294967040.0;
      }
    } else {
      if (to.width == 8) {
        low = sint ? -9223372036854774784.0 : 0.0;
        high = sint ? 9223372036854774784.0 : 18446744073709549568.0;
      } else {
        low = sint ? -2147483648.0 : 0.0;
        high = sint ? 2147483647.0 : 4294967295.0;
      }
    }
    const std::uint32_t float_type = vector_type(from.scalar, n);
    const std::uint32_t clamped =
        ext(s, Std450::FClamp, float_type,
            {v, const_splat(from.scalar, n, low), const_splat(from.scalar, n, high)});
    return op(s, sint ? Op::ConvertFToS : Op::ConvertFToU, result_type, {clamped});
  }
  if (to.kind == ScalarKind::Float) {
    return op(s, fk == ScalarKind::Sint ? Op::ConvertSToF : Op::ConvertUToF, result_type, {v});
  }
  // Integer to integer: widths change by sign or zero extension, signedness by reinterpretation.
  std::uint32_t at = v;
  if (from.scalar.width != to.width) {
    const Scalar resized{fk, to.width};
    at = op(s, fk == ScalarKind::Sint ? Op::SConvert : Op::UConvert, vector_type(resized, n), {at});
    if (resized == to) return at;
  }
  return op(s, Op::Bitcast, result_type, {at});
}

std::uint32_t Writer::math(FunctionState& s, Handle<Expression> handle, const expr::Math& e) {
  const Shape shape = shape_of(inner_of(s, e.arg));
  const std::uint32_t result_type = type_of(s, handle);
  const std::uint32_t a = value(s, e.arg);
  const auto arg = [&](const std::optional<Handle<Expression>>& h) {
    if (!h) fail("a built-in function is missing an argument");
    return value(s, *h);
  };
  const ScalarKind kind = shape.scalar.kind;
  const bool is_float = kind == ScalarKind::Float;
  const bool is_sint = kind == ScalarKind::Sint;
  const std::uint32_t n = shape.size;
  const auto unary = [&](Std450 inst) { return ext(s, inst, result_type, {a}); };
  const auto by_kind = [&](Std450 f, Std450 si, Std450 ui) { return is_float ? f : (is_sint ? si : ui); };
  const std::uint32_t u32 = u32_type();
  // The same-shaped argument of another operand, spread from a scalar when it is one.
  const auto widened = [&](const std::optional<Handle<Expression>>& h) {
    const std::uint32_t id = arg(h);
    if (shape_of(inner_of(s, *h)).size == 1 && n > 1)
      return splat(s, id, vector_type(shape_of(inner_of(s, *h)).scalar, n), n);
    return id;
  };
  switch (e.fun) {
    case MathFunction::Abs:
      if (kind == ScalarKind::Uint) return a;
      return unary(is_float ? Std450::FAbs : Std450::SAbs);
    case MathFunction::Min:
      return ext(s, by_kind(Std450::FMin, Std450::SMin, Std450::UMin), result_type, {a, arg(e.arg1)});
    case MathFunction::Max:
      return ext(s, by_kind(Std450::FMax, Std450::SMax, Std450::UMax), result_type, {a, arg(e.arg1)});
    case MathFunction::Clamp:
      return ext(s, by_kind(Std450::FClamp, Std450::SClamp, Std450::UClamp), result_type,
                 {a, arg(e.arg1), arg(e.arg2)});
    case MathFunction::Saturate:
      return ext(s, Std450::FClamp, result_type,
                 {a, const_splat(shape.scalar, n, 0), const_splat(shape.scalar, n, 1)});
    case MathFunction::Cos:
      return unary(Std450::Cos);
    case MathFunction::Cosh:
      return unary(Std450::Cosh);
    case MathFunction::Sin:
      return unary(Std450::Sin);
    case MathFunction::Sinh:
      return unary(Std450::Sinh);
    case MathFunction::Tan:
      return unary(Std450::Tan);
    case MathFunction::Tanh:
      return unary(Std450::Tanh);
    case MathFunction::Acos:
      return unary(Std450::Acos);
    case MathFunction::Asin:
      return unary(Std450::Asin);
    case MathFunction::Atan:
      return unary(Std450::Atan);
    case MathFunction::Atan2:
      return ext(s, Std450::Atan2, result_type, {a, arg(e.arg1)});
    case MathFunction::Asinh:
      return unary(Std450::Asinh);
    case MathFunction::Acosh:
      return unary(Std450::Acosh);
    case MathFunction::Atanh:
      return unary(Std450::Atanh);
    case MathFunction::Radians:
      return unary(Std450::Radians);
    case MathFunction::Degrees:
      return unary(Std450::Degrees);
    case MathFunction::Ceil:
      return unary(Std450::Ceil);
    case MathFunction::Floor:
      return unary(Std450::Floor);
    case MathFunction::Round:
      return unary(Std450::RoundEven);
    case MathFunction::Fract:
      return unary(Std450::Fract);
    case MathFunction::Trunc:
      return unary(Std450::Trunc);
    case MathFunction::Modf:
      return unary(Std450::ModfStruct);
    case MathFunction::Frexp:
      return unary(Std450::FrexpStruct);
    case MathFunction::Ldexp:
      return ext(s, Std450::Ldexp, result_type, {a, arg(e.arg1)});
    case MathFunction::Exp:
      return unary(Std450::Exp);
    case MathFunction::Exp2:
      return unary(Std450::Exp2);
    case MathFunction::Log:
      return unary(Std450::Log);
    case MathFunction::Log2:
      return unary(Std450::Log2);
    case MathFunction::Pow:
      return ext(s, Std450::Pow, result_type, {a, arg(e.arg1)});
    case MathFunction::Dot: {
      const std::uint32_t b = arg(e.arg1);
      if (is_float) return op(s, Op::Dot, result_type, {a, b});
      // Integer dot products add up the component products.
      const std::uint32_t product = op(s, Op::IMul, vector_type(shape.scalar, n), {a, b});
      std::uint32_t sum = op(s, Op::CompositeExtract, result_type, {product, 0});
      for (std::uint32_t i = 1; i < n; ++i)
        sum = op(s, Op::IAdd, result_type, {sum, op(s, Op::CompositeExtract, result_type, {product, i})});
      return sum;
    }
    case MathFunction::Dot4I8Packed:
    case MathFunction::Dot4U8Packed: {
      const bool sint = e.fun == MathFunction::Dot4I8Packed;
      const std::uint32_t b = arg(e.arg1);
      const std::uint32_t lane = sint ? i32_type() : u32;
      const std::uint32_t x = sint ? op(s, Op::Bitcast, lane, {a}) : a;
      const std::uint32_t y = sint ? op(s, Op::Bitcast, lane, {b}) : b;
      std::uint32_t sum = 0;
      for (std::uint32_t i = 0; i < 4; ++i) {
        const Op extract = sint ? Op::BitFieldSExtract : Op::BitFieldUExtract;
        const std::uint32_t xa = op(s, extract, lane, {x, const_u32(i * 8), const_u32(8)});
        const std::uint32_t yb = op(s, extract, lane, {y, const_u32(i * 8), const_u32(8)});
        const std::uint32_t product = op(s, Op::IMul, lane, {xa, yb});
        sum = i == 0 ? product : op(s, Op::IAdd, lane, {sum, product});
      }
      return sum;
    }
    case MathFunction::Outer:
      return op(s, Op::OuterProduct, result_type, {a, arg(e.arg1)});
    case MathFunction::Cross:
      return ext(s, Std450::Cross, result_type, {a, arg(e.arg1)});
    case MathFunction::Distance:
      return ext(s, Std450::Distance, result_type, {a, arg(e.arg1)});
    case MathFunction::Length:
      return unary(Std450::Length);
    case MathFunction::Normalize:
      return unary(Std450::Normalize);
    case MathFunction::FaceForward:
      return ext(s, Std450::FaceForward, result_type, {a, arg(e.arg1), arg(e.arg2)});
    case MathFunction::Reflect:
      return ext(s, Std450::Reflect, result_type, {a, arg(e.arg1)});
    case MathFunction::Refract:
      return ext(s, Std450::Refract, result_type, {a, arg(e.arg1), arg(e.arg2)});
    case MathFunction::Sign:
      return unary(is_float ? Std450::FSign : Std450::SSign);
    case MathFunction::Fma:
      return ext(s, Std450::Fma, result_type, {a, arg(e.arg1), arg(e.arg2)});
    case MathFunction::Mix:
      return ext(s, Std450::FMix, result_type, {a, arg(e.arg1), widened(e.arg2)});
    case MathFunction::Step:
      return ext(s, Std450::Step, result_type, {a, arg(e.arg1)});
    case MathFunction::SmoothStep:
      return ext(s, Std450::SmoothStep, result_type, {a, arg(e.arg1), arg(e.arg2)});
    case MathFunction::Sqrt:
      return unary(Std450::Sqrt);
    case MathFunction::InverseSqrt:
      return unary(Std450::InverseSqrt);
    case MathFunction::Inverse:
      return unary(Std450::MatrixInverse);
    case MathFunction::Transpose:
      return op(s, Op::Transpose, result_type, {a});
    case MathFunction::Determinant:
      return unary(Std450::Determinant);
    case MathFunction::QuantizeToF16:
      return op(s, Op::QuantizeToF16, result_type, {a});
    case MathFunction::CountTrailingZeros: {
      // The lowest set bit, with 32 for zero where the search answers all ones.
      const std::uint32_t uvec = vector_type({ScalarKind::Uint, 4}, n);
      const std::uint32_t lowest =
          ext(s, Std450::FindILsb, uvec, {is_sint ? op(s, Op::Bitcast, uvec, {a}) : a});
      const std::uint32_t count =
          ext(s, Std450::UMin, uvec, {lowest, const_splat({ScalarKind::Uint, 4}, n, 32)});
      return is_sint ? op(s, Op::Bitcast, result_type, {count}) : count;
    }
    case MathFunction::CountLeadingZeros: {
      const std::uint32_t uvec = vector_type({ScalarKind::Uint, 4}, n);
      const std::uint32_t x = is_sint ? op(s, Op::Bitcast, uvec, {a}) : a;
      const std::uint32_t highest = ext(s, Std450::FindUMsb, uvec, {x});
      const std::uint32_t count = op(s, Op::ISub, uvec, {const_splat({ScalarKind::Uint, 4}, n, 31), highest});
      return is_sint ? op(s, Op::Bitcast, result_type, {count}) : count;
    }
    case MathFunction::CountOneBits:
      return op(s, Op::BitCount, result_type, {a});
    case MathFunction::ReverseBits:
      return op(s, Op::BitReverse, result_type, {a});
    case MathFunction::ExtractBits:
    case MathFunction::InsertBits: {
      // Offsets and counts past the width are cut to it, as the language defines them.
      const bool insert = e.fun == MathFunction::InsertBits;
      const std::uint32_t offset = arg(insert ? e.arg2 : e.arg1);
      const std::uint32_t count = arg(insert ? e.arg3 : e.arg2);
      const std::uint32_t width = const_u32(shape.scalar.width * 8U);
      const std::uint32_t o = ext(s, Std450::UMin, u32, {offset, width});
      const std::uint32_t c = ext(s, Std450::UMin, u32, {count, op(s, Op::ISub, u32, {width, o})});
      if (insert) return op(s, Op::BitFieldInsert, result_type, {a, arg(e.arg1), o, c});
      return op(s, is_sint ? Op::BitFieldSExtract : Op::BitFieldUExtract, result_type, {a, o, c});
    }
    case MathFunction::FirstTrailingBit:
      return unary(Std450::FindILsb);
    case MathFunction::FirstLeadingBit:
      return unary(is_sint ? Std450::FindSMsb : Std450::FindUMsb);
    case MathFunction::Pack4x8Snorm:
      return unary(Std450::PackSnorm4x8);
    case MathFunction::Pack4x8Unorm:
      return unary(Std450::PackUnorm4x8);
    case MathFunction::Pack2x16Snorm:
      return unary(Std450::PackSnorm2x16);
    case MathFunction::Pack2x16Unorm:
      return unary(Std450::PackUnorm2x16);
    case MathFunction::Pack2x16Float:
      return unary(Std450::PackHalf2x16);
    case MathFunction::Pack4xI8:
    case MathFunction::Pack4xU8:
    case MathFunction::Pack4xI8Clamp:
    case MathFunction::Pack4xU8Clamp: {
      const bool sint = e.fun == MathFunction::Pack4xI8 || e.fun == MathFunction::Pack4xI8Clamp;
      const bool clamp = e.fun == MathFunction::Pack4xI8Clamp || e.fun == MathFunction::Pack4xU8Clamp;
      const Scalar lane_scalar{sint ? ScalarKind::Sint : ScalarKind::Uint, 4};
      const std::uint32_t lanes_type = vector_type(lane_scalar, 4);
      std::uint32_t lanes = a;
      if (clamp) {
        lanes = sint ? ext(s, Std450::SClamp, lanes_type,
                           {a, const_splat(lane_scalar, 4, -128), const_splat(lane_scalar, 4, 127)})
                     : ext(s, Std450::UMin, lanes_type, {a, const_splat(lane_scalar, 4, 255)});
      }
      const std::uint32_t uvec4 = vector_type({ScalarKind::Uint, 4}, 4);
      const std::uint32_t bits = sint ? op(s, Op::Bitcast, uvec4, {lanes}) : lanes;
      std::uint32_t packed = const_u32(0);
      for (std::uint32_t i = 0; i < 4; ++i) {
        const std::uint32_t lane = op(s, Op::CompositeExtract, u32, {bits, i});
        packed = op(s, Op::BitFieldInsert, u32, {packed, lane, const_u32(i * 8), const_u32(8)});
      }
      return packed;
    }
    case MathFunction::Unpack4x8Snorm:
      return unary(Std450::UnpackSnorm4x8);
    case MathFunction::Unpack4x8Unorm:
      return unary(Std450::UnpackUnorm4x8);
    case MathFunction::Unpack2x16Snorm:
      return unary(Std450::UnpackSnorm2x16);
    case MathFunction::Unpack2x16Unorm:
      return unary(Std450::UnpackUnorm2x16);
    case MathFunction::Unpack2x16Float:
      return unary(Std450::UnpackHalf2x16);
    case MathFunction::Unpack4xI8:
    case MathFunction::Unpack4xU8: {
      const bool sint = e.fun == MathFunction::Unpack4xI8;
      const std::uint32_t lane_type = sint ? i32_type() : u32;
      const std::uint32_t x = sint ? op(s, Op::Bitcast, lane_type, {a}) : a;
      Words lanes;
      for (std::uint32_t i = 0; i < 4; ++i) {
        lanes.push_back(op(s, sint ? Op::BitFieldSExtract : Op::BitFieldUExtract, lane_type,
                           {x, const_u32(i * 8), const_u32(8)}));
      }
      return op(s, Op::CompositeConstruct, result_type, lanes);
    }
  }
  fail("unknown built-in function");
}

const type::Image& Writer::image_of(FunctionState& s, Handle<Expression> image) {
  const auto* t = std::get_if<type::Image>(&inner_of(s, image));
  if (t == nullptr) fail("an image operation needs an image");
  return *t;
}

std::uint32_t Writer::image_coordinate(FunctionState& s, Handle<Expression> coordinate,
                                       std::optional<Handle<Expression>> array_index, bool integer) {
  const std::uint32_t c = value(s, coordinate);
  if (!array_index) return c;
  const Shape shape = shape_of(inner_of(s, coordinate));
  const Shape index_shape = shape_of(inner_of(s, *array_index));
  std::uint32_t index = value(s, *array_index);
  const std::uint32_t component = scalar_type(shape.scalar);
  if (!integer) {
    index = op(s, index_shape.scalar.kind == ScalarKind::Sint ? Op::ConvertSToF : Op::ConvertUToF, component,
               {index});
  } else if (index_shape.scalar.kind != shape.scalar.kind) {
    index = op(s, Op::Bitcast, component, {index});
  }
  return op(s, Op::CompositeConstruct, vector_type(shape.scalar, shape.size + 1), {c, index});
}

namespace {
std::uint32_t coordinate_size(const type::Image& image) {
  switch (image.dim) {
    case ImageDimension::D1:
      return 1;
    case ImageDimension::D2:
      return 2;
    case ImageDimension::D3:
      return 3;
    case ImageDimension::Cube:
      return 2;
  }
  return 2;
}
bool has_levels(const type::Image& image) {
  if (std::holds_alternative<ImageClassStorage>(image.image_class)) return false;
  if (const auto* c = std::get_if<ImageClassSampled>(&image.image_class)) return !c->multi;
  return !std::get<ImageClassDepth>(image.image_class).multi;
}
bool is_multisampled(const type::Image& image) {
  if (const auto* c = std::get_if<ImageClassSampled>(&image.image_class)) return c->multi;
  if (const auto* c = std::get_if<ImageClassDepth>(&image.image_class)) return c->multi;
  return false;
}
}  // namespace

std::uint32_t Writer::image_sample(FunctionState& s, Handle<Expression> handle, const expr::ImageSample& e) {
  const type::Image& image_t = image_of(s, e.image);
  const std::uint32_t image = value(s, e.image);
  const std::uint32_t sampler = value(s, e.sampler);
  const std::uint32_t image_type_id = type_of(s, e.image);
  const std::uint32_t sampled = op(s, Op::SampledImage, sampled_image_type(image_type_id), {image, sampler});
  if (non_uniform_.contains(image) || non_uniform_.contains(sampler)) decorate(sampled, Dec::NonUniform);
  std::uint32_t coordinate = image_coordinate(s, e.coordinate, e.array_index, false);
  const std::uint32_t result_type = type_of(s, handle);
  const bool depth = std::holds_alternative<ImageClassDepth>(image_t.image_class);
  const std::uint32_t vec4 = vector_type({ScalarKind::Float, 4}, 4);

  SampleLevel level = e.level;
  if (e.clamp_to_edge) {
    // Coordinates stay half a texel inside the edges of level 0.
    capability(Cap::ImageQuery);
    const Scalar f32{ScalarKind::Float, 4};
    const std::uint32_t ivec2 = vector_type({ScalarKind::Sint, 4}, 2);
    const std::uint32_t vec2 = vector_type(f32, 2);
    const std::uint32_t size = op(s, Op::ImageQuerySizeLod, ivec2, {image, const_i32(0)});
    const std::uint32_t size_f = op(s, Op::ConvertSToF, vec2, {size});
    const std::uint32_t half = op(s, Op::FDiv, vec2, {const_splat(f32, 2, 0.5), size_f});
    const std::uint32_t high = op(s, Op::FSub, vec2, {const_splat(f32, 2, 1.0), half});
    coordinate = ext(s, Std450::FClamp, vec2, {coordinate, half, high});
    level = SampleLevelZero{};
  }
  Words operands;
  std::uint32_t mask = 0;
  bool explicit_lod = false;
  std::visit(Overloaded{
                 [&](SampleLevelAuto) {},
                 [&](SampleLevelZero) {
                   explicit_lod = true;
                   mask |= image_operand::LOD;
                   operands.push_back(const_f32(0));
                 },
                 [&](const SampleLevelExact& l) {
                   explicit_lod = true;
                   mask |= image_operand::LOD;
                   std::uint32_t lod = value(s, l.level);
                   const Shape level_shape = shape_of(inner_of(s, l.level));
                   if (level_shape.scalar.kind != ScalarKind::Float)
                     lod = op(s,
                              level_shape.scalar.kind == ScalarKind::Sint ? Op::ConvertSToF : Op::ConvertUToF,
                              f32_type(), {lod});
                   operands.push_back(lod);
                 },
                 [&](const SampleLevelBias& l) {
                   mask |= image_operand::BIAS;
                   operands.push_back(value(s, l.bias));
                 },
                 [&](const SampleLevelGradient& l) {
                   explicit_lod = true;
                   mask |= image_operand::GRAD;
                   operands.push_back(value(s, l.x));
                   operands.push_back(value(s, l.y));
                 },
             },
             level);
  if (e.offset) {
    const auto offset = constant_of(s, *e.offset, 0);
    if (!offset) fail("an image sample offset must be a constant");
    mask |= image_operand::CONST_OFFSET;
    operands.push_back(*offset);
  }
  Words words{sampled, coordinate};
  if (e.gather) {
    if (e.depth_ref) {
      words.push_back(value(s, *e.depth_ref));
    } else {
      words.push_back(const_u32(static_cast<std::uint32_t>(*e.gather)));
    }
    if ((mask & image_operand::CONST_OFFSET) != 0) {
      words.push_back(image_operand::CONST_OFFSET);
      words.push_back(operands.back());
    }
    return op(s, e.depth_ref ? Op::ImageDrefGather : Op::ImageGather, result_type, words);
  }
  if (e.depth_ref) words.push_back(value(s, *e.depth_ref));
  if (mask != 0) {
    words.push_back(mask);
    words.insert(words.end(), operands.begin(), operands.end());
  }
  Op opcode = explicit_lod ? Op::ImageSampleExplicitLod : Op::ImageSampleImplicitLod;
  if (e.depth_ref) {
    opcode = explicit_lod ? Op::ImageSampleDrefExplicitLod : Op::ImageSampleDrefImplicitLod;
    return op(s, opcode, result_type, words);
  }
  if (depth) {
    const std::uint32_t texel = op(s, opcode, vec4, words);
    return op(s, Op::CompositeExtract, result_type, {texel, 0});
  }
  return op(s, opcode, result_type, words);
}

std::uint32_t Writer::image_load(FunctionState& s, Handle<Expression> handle, const expr::ImageLoad& e) {
  const type::Image& image_t = image_of(s, e.image);
  const std::uint32_t image = value(s, e.image);
  const std::uint32_t result_type = type_of(s, handle);
  const bool storage = std::holds_alternative<ImageClassStorage>(image_t.image_class);
  const bool depth = std::holds_alternative<ImageClassDepth>(image_t.image_class);
  const bool levels = has_levels(image_t);
  const bool multi = is_multisampled(image_t);
  std::uint32_t level = 0;
  std::uint32_t sample = 0;
  std::uint32_t coordinate = 0;
  if (options_.bounds_checks) {
    // Coordinates, array layers, levels and samples are clamped into what the image has.
    capability(Cap::ImageQuery);
    const std::uint32_t u32 = u32_type();
    const std::uint32_t one = const_u32(1);
    if (levels) {
      const std::uint32_t count = op(s, Op::ImageQueryLevels, u32, {image});
      const std::uint32_t wanted = e.level ? to_u32(s, *e.level) : const_u32(0);
      level = ext(s, Std450::UMin, u32, {wanted, op(s, Op::ISub, u32, {count, one})});
    }
    if (multi && e.sample) {
      const std::uint32_t count = op(s, Op::ImageQuerySamples, u32, {image});
      sample = ext(s, Std450::UMin, u32, {to_u32(s, *e.sample), op(s, Op::ISub, u32, {count, one})});
    }
    const std::uint32_t n = coordinate_size(image_t) + (image_t.arrayed ? 1U : 0U);
    const Scalar uint{ScalarKind::Uint, 4};
    const std::uint32_t uvec = vector_type(uint, n);
    const std::uint32_t size = levels ? op(s, Op::ImageQuerySizeLod, uvec, {image, level})
                                      : op(s, Op::ImageQuerySize, uvec, {image});
    const std::uint32_t last = op(s, Op::ISub, uvec, {size, const_splat(uint, n, 1)});
    const Shape c_shape = shape_of(inner_of(s, e.coordinate));
    std::uint32_t c = value(s, e.coordinate);
    if (c_shape.scalar.kind != ScalarKind::Uint) c = op(s, Op::Bitcast, vector_type(uint, c_shape.size), {c});
    if (e.array_index) {
      c = op(s, Op::CompositeConstruct, uvec, {c, to_u32(s, *e.array_index)});
    }
    coordinate = ext(s, Std450::UMin, uvec, {c, last});
  } else {
    coordinate = image_coordinate(s, e.coordinate, e.array_index, true);
    if (levels) level = e.level ? value(s, *e.level) : const_u32(0);
    if (multi && e.sample) sample = value(s, *e.sample);
  }
  Words words{image, coordinate};
  if (levels && !storage) {
    words.push_back(image_operand::LOD);
    words.push_back(level);
  } else if (multi && sample != 0) {
    words.push_back(image_operand::SAMPLE);
    words.push_back(sample);
  }
  if (storage) return op(s, Op::ImageRead, result_type, words);
  if (depth) {
    const std::uint32_t texel = op(s, Op::ImageFetch, vector_type({ScalarKind::Float, 4}, 4), words);
    return op(s, Op::CompositeExtract, result_type, {texel, 0});
  }
  return op(s, Op::ImageFetch, result_type, words);
}

std::uint32_t Writer::image_query(FunctionState& s, Handle<Expression> handle, const expr::ImageQuery& e) {
  capability(Cap::ImageQuery);
  const type::Image& image_t = image_of(s, e.image);
  const std::uint32_t image = value(s, e.image);
  const std::uint32_t u32 = u32_type();
  const Scalar uint{ScalarKind::Uint, 4};
  const std::uint32_t n = coordinate_size(image_t);
  const std::uint32_t total = n + (image_t.arrayed ? 1U : 0U);
  const auto size_query = [&](std::optional<Handle<Expression>> level) {
    const std::uint32_t uvec = vector_type(uint, total);
    if (!has_levels(image_t)) return op(s, Op::ImageQuerySize, uvec, {image});
    std::uint32_t lod = level ? value(s, *level) : const_u32(0);
    if (level && options_.bounds_checks) {
      const std::uint32_t count = op(s, Op::ImageQueryLevels, u32, {image});
      lod = ext(s, Std450::UMin, u32, {to_u32(s, *level), op(s, Op::ISub, u32, {count, const_u32(1)})});
    }
    return op(s, Op::ImageQuerySizeLod, uvec, {image, lod});
  };
  return std::visit(Overloaded{
                        [&](const ImageQuerySize& q) {
                          const std::uint32_t size = size_query(q.level);
                          if (!image_t.arrayed) return size;
                          if (n == 1) return op(s, Op::CompositeExtract, u32, {size, 0});
                          Words words{size, size};
                          for (std::uint32_t i = 0; i < n; ++i) words.push_back(i);
                          return op(s, Op::VectorShuffle, type_of(s, handle), words);
                        },
                        [&](ImageQueryNumLevels) { return op(s, Op::ImageQueryLevels, u32, {image}); },
                        [&](ImageQueryNumLayers) {
                          const std::uint32_t size = size_query(std::nullopt);
                          return op(s, Op::CompositeExtract, u32, {size, total - 1});
                        },
                        [&](ImageQueryNumSamples) { return op(s, Op::ImageQuerySamples, u32, {image}); },
                    },
                    e.query);
}

std::uint32_t Writer::derived_override(FunctionState& s, Handle<ir::Override> handle) {
  if (!module_.overrides.contains(handle) || !module_.overrides[handle].init)
    fail("an override has no value");
  const Handle<Expression> init = *module_.overrides[handle].init;
  if (s.function == &derived_function_) return value(s, init);
  // The global expressions are evaluated as code at the start of the function, once per function.
  if (!derived_ready_) {
    derived_function_.expressions = module_.global_expressions;
    derived_ready_ = true;
  }
  if (!s.derived) {
    s.derived = std::make_unique<FunctionState>();
    FunctionState& d = *s.derived;
    d.function = &derived_function_;
    d.typifier = global_typifier_;
    d.ids.assign(module_.global_expressions.size(), 0);
    d.type_ids.assign(module_.global_expressions.size(), 0);
    d.globals_used.assign(module_.global_variables.size(), false);
  }
  FunctionState& d = *s.derived;
  std::swap(d.body, s.prologue);
  const std::uint32_t id = value(d, init);
  std::swap(d.body, s.prologue);
  return id;
}

std::uint32_t Writer::emit_expression(FunctionState& s, Handle<Expression> handle, const Expression& e) {
  if (const auto constant = constant_of(s, handle, 0)) return *constant;
  return std::visit(
      Overloaded{
          [&](const expr::Literal&) -> std::uint32_t { fail("unreachable literal"); },
          [&](const expr::Constant&) -> std::uint32_t { fail("unreachable constant"); },
          [&](const expr::Override& o) { return derived_override(s, o.override_); },
          [&](const expr::ZeroValue&) -> std::uint32_t { fail("unreachable zero value"); },
          [&](const expr::Compose& c) {
            Words parts;
            for (const auto component : c.components) parts.push_back(value(s, component));
            return op(s, Op::CompositeConstruct, type_id(c.ty), parts);
          },
          [&](const expr::Access& a) { return access(s, handle, a.base, a.index); },
          [&](const expr::AccessIndex& a) { return access(s, handle, a.base, a.index); },
          [&](const expr::Splat& sp) {
            return splat(s, value(s, sp.value), type_of(s, handle), static_cast<std::uint32_t>(sp.size));
          },
          [&](const expr::Swizzle& sw) {
            if (static_cast<std::uint32_t>(sw.size) > 4) fail("a swizzle has more than four components");
            const std::uint32_t v = value(s, sw.vector);
            Words words{v, v};
            for (std::uint32_t i = 0; i < static_cast<std::uint32_t>(sw.size); ++i)
              words.push_back(static_cast<std::uint32_t>(sw.pattern[i]));
            return op(s, Op::VectorShuffle, type_of(s, handle), words);
          },
          [&](const expr::FunctionArgument& a) {
            if (a.index >= s.arguments.size()) fail("an argument does not exist");
            return s.arguments[a.index];
          },
          [&](const expr::GlobalVariable& g) {
            if (g.variable.index() >= globals_info_.size()) fail("a global variable does not exist");
            const GlobalInfo& info = globals_info_[g.variable.index()];
            s.globals_used[g.variable.index()] = true;
            const auto& var = module_.global_variables[g.variable];
            if (info.wrapped) {
              const std::uint32_t id = fresh();
              put(s.prologue, Op::AccessChain,
                  {pointer_type(info.sc, info.pointee), id, info.variable, const_u32(0)});
              if (const auto* a = std::get_if<type::Array>(&type_at(var.ty).inner);
                  a != nullptr && std::holds_alternative<ArraySizeDynamic>(a->size))
                s.runtime_arrays[id] = {info.variable, 0};
              return id;
            }
            if (var.space.kind == AddressSpaceKind::Handle &&
                !std::holds_alternative<type::BindingArray>(type_at(var.ty).inner)) {
              const std::uint32_t id = fresh();
              put(s.prologue, Op::Load, {info.pointee, id, info.variable});
              image_pointers_[id] = info.variable;
              return id;
            }
            return info.variable;
          },
          [&](const expr::LocalVariable& l) {
            if (l.variable.index() >= s.local_ids.size()) fail("a local variable does not exist");
            return s.local_ids[l.variable.index()];
          },
          [&](const expr::Load& l) {
            const std::uint32_t pointer = value(s, l.pointer);
            if (const auto* p = std::get_if<type::Pointer>(&inner_of(s, l.pointer));
                p != nullptr && std::holds_alternative<type::Atomic>(type_at(p->base).inner)) {
              const std::uint32_t scope_id =
                  const_u32(p->space.kind == AddressSpaceKind::WorkGroup ? scope::WORKGROUP : scope::DEVICE);
              return op(s, Op::AtomicLoad, type_of(s, handle), {pointer, scope_id, const_u32(0)});
            }
            return op(s, Op::Load, type_of(s, handle), {pointer});
          },
          [&](const expr::ImageSample& i) { return image_sample(s, handle, i); },
          [&](const expr::ImageLoad& i) { return image_load(s, handle, i); },
          [&](const expr::ImageQuery& i) { return image_query(s, handle, i); },
          [&](const expr::Unary& u) {
            const Shape shape = shape_of(inner_of(s, u.operand));
            const std::uint32_t v = value(s, u.operand);
            const std::uint32_t ty = type_of(s, handle);
            switch (u.op) {
              case UnaryOperator::Negate:
                if (shape.columns != 0) {
                  const std::uint32_t column_type = vector_type(shape.scalar, shape.size);
                  Words columns;
                  for (std::uint32_t c = 0; c < shape.columns; ++c)
                    columns.push_back(
                        op(s, Op::FNegate, column_type, {op(s, Op::CompositeExtract, column_type, {v, c})}));
                  return op(s, Op::CompositeConstruct, ty, columns);
                }
                return op(s, shape.scalar.kind == ScalarKind::Float ? Op::FNegate : Op::SNegate, ty, {v});
              case UnaryOperator::LogicalNot:
                return op(s, Op::LogicalNot, ty, {v});
              case UnaryOperator::BitwiseNot:
                return op(s, Op::Not, ty, {v});
            }
            fail("unknown unary operator");
          },
          [&](const expr::Binary& b) { return binary(s, handle, b); },
          [&](const expr::Select& sel) {
            std::uint32_t condition = value(s, sel.condition);
            const Shape condition_shape = shape_of(inner_of(s, sel.condition));
            const Shape value_shape = shape_of(inner_of(s, sel.accept));
            if (condition_shape.size == 1 && value_shape.size > 1 && value_shape.columns == 0 &&
                !at_least(0x10400)) {
              condition =
                  splat(s, condition, vector_type({ScalarKind::Bool, 1}, value_shape.size), value_shape.size);
            }
            return op(s, Op::Select, type_of(s, handle),
                      {condition, value(s, sel.accept), value(s, sel.reject)});
          },
          [&](const expr::Derivative& d) {
            if (d.control != DerivativeControl::None) capability(Cap::DerivativeControl);
            static constexpr std::array<std::array<Op, 3>, 3> OPS{{
                {Op::DPdxCoarse, Op::DPdxFine, Op::DPdx},
                {Op::DPdyCoarse, Op::DPdyFine, Op::DPdy},
                {Op::FwidthCoarse, Op::FwidthFine, Op::Fwidth},
            }};
            if (static_cast<std::size_t>(d.axis) > 2 || static_cast<std::size_t>(d.control) > 2)
              fail("unknown derivative");
            const Op opcode = OPS[static_cast<std::size_t>(d.axis)][static_cast<std::size_t>(d.control)];
            return op(s, opcode, type_of(s, handle), {value(s, d.operand)});
          },
          [&](const expr::Relational& r) {
            const std::uint32_t v = value(s, r.argument);
            const Shape shape = shape_of(inner_of(s, r.argument));
            switch (r.fun) {
              case RelationalFunction::All:
                return shape.size == 1 ? v : op(s, Op::All, type_of(s, handle), {v});
              case RelationalFunction::Any:
                return shape.size == 1 ? v : op(s, Op::Any, type_of(s, handle), {v});
              case RelationalFunction::IsNan:
                return op(s, Op::IsNan, type_of(s, handle), {v});
              case RelationalFunction::IsInf:
                return op(s, Op::IsInf, type_of(s, handle), {v});
            }
            fail("unknown relational function");
          },
          [&](const expr::Math& m) { return math(s, handle, m); },
          [&](const expr::As& a) { return conversion(s, handle, a); },
          [&](const expr::CallResult&) -> std::uint32_t { fail("a call result is used before the call"); },
          [&](const expr::AtomicResult&) -> std::uint32_t {
            fail("an atomic result is used before the atomic");
          },
          [&](const expr::WorkGroupUniformLoadResult&) -> std::uint32_t {
            fail("a uniform load result is used before the load");
          },
          [&](const expr::ArrayLength& a) {
            const std::uint32_t pointer = value(s, a.array);
            const auto found = s.runtime_arrays.find(pointer);
            if (found == s.runtime_arrays.end())
              fail("the length is asked of an array that is not runtime-sized");
            return op(s, Op::ArrayLength, u32_type(), {found->second.first, found->second.second});
          },
          [&](const expr::RayQueryVertexPositions&) -> std::uint32_t {
            fail("ray queries cannot be written yet");
          },
          [&](const expr::RayQueryProceedResult&) -> std::uint32_t {
            fail("ray queries cannot be written yet");
          },
          [&](const expr::RayQueryGetIntersection& r) { return ray_intersection(s, handle, r); },
          [&](const expr::SubgroupBallotResult&) -> std::uint32_t {
            fail("subgroup operations cannot be written yet");
          },
          [&](const expr::SubgroupOperationResult&) -> std::uint32_t {
            fail("subgroup operations cannot be written yet");
          },
      },
      e.kind);
}

Words Writer::run() {
  if (options_.version < 0x10300 || options_.version > 0x10600 || (options_.version & 0xFF0000FFU) != 0)
    fail(fmt::format("SPIR-V version {}.{} cannot be written: 1.3 to 1.6 can", options_.version >> 16,
                     (options_.version >> 8) & 0xFF));
  capability(Cap::Shader);
  std450_set_ = fresh();
  if (!module_.global_expressions.empty()) {
    const auto last =
        Handle<Expression>::from_index(static_cast<std::uint32_t>(module_.global_expressions.size() - 1));
    auto grown = global_typifier_.grow(last, module_.global_expressions, ResolveContext{module_, nullptr});
    if (!grown.has_value())
      fail(fmt::format("global expression {}: {}", grown.error().expression.index(), grown.error().message));
  }
  global_expressions_.assign(module_.global_expressions.size(), 0);
  write_overrides();
  write_constants();
  write_global_variables();
  function_ids_.assign(module_.functions.size(), 0);
  function_result_types_.assign(module_.functions.size(), 0);
  function_globals_.assign(module_.functions.size(), {});
  function_callees_.assign(module_.functions.size(), {});
  for (const auto& entry : module_.functions) {
    function_ids_[entry.handle.index()] = fresh();
    function_result_types_[entry.handle.index()] =
        entry.value.result ? type_id(entry.value.result->ty) : void_type();
  }
  for (const auto& entry : module_.functions) write_function(entry.handle);
  std::vector<std::size_t> written;
  for (std::size_t i = 0; i < module_.entry_points.size(); ++i) {
    if (!options_.entry_point || module_.entry_points[i].name == *options_.entry_point) written.push_back(i);
  }
  if (options_.entry_point && written.empty())
    fail(fmt::format("the module has no entry point {}", *options_.entry_point));
  check_workgroup_sizes(written);
  for (const std::size_t i : written) write_entry_point(module_.entry_points[i]);
  if (module_.entry_points.empty()) capability(Cap::Shader);

  Words out{MAGIC, options_.version, 0, next_id_, 0};
  for (const std::uint32_t cap : capabilities_) put(out, Op::Capability, {cap});
  for (const std::string& extension : extensions_) {
    Words words;
    put_string(words, extension);
    put(out, Op::Extension, words);
  }
  Words import{std450_set_};
  put_string(import, "GLSL.std.450");
  put(out, Op::ExtInstImport, import);
  put(out, Op::MemoryModel, {0, 1});  // logical addressing, GLSL450 memory
  out.insert(out.end(), entry_points_.begin(), entry_points_.end());
  out.insert(out.end(), execution_modes_.begin(), execution_modes_.end());
  out.insert(out.end(), debug_.begin(), debug_.end());
  out.insert(out.end(), annotations_.begin(), annotations_.end());
  out.insert(out.end(), globals_.begin(), globals_.end());
  out.insert(out.end(), functions_.begin(), functions_.end());
  out[3] = next_id_;
  return out;
}

}  // namespace

base::Expected<std::vector<std::uint32_t>, WriteError> write_module(const ir::Module& module,
                                                                    const WriterOptions& options) {
  try {
    Writer writer(module, options);
    return writer.run();
  } catch (const Failure& failure) {
    return base::Unexpected(WriteError{failure.message});
  }
}

}  // namespace platform::shader::spirv
