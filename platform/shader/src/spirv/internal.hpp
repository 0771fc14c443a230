#pragma once

// The SPIR-V writer's parts, shared by the files of src/spirv: one `Writer` writes one module. Types
// are in types.cpp, constants and overrides in constants.cpp, function bodies and entry points in
// functions.cpp, statements in statements.cpp, expressions in expressions.cpp and images.cpp, indexing
// with the clamps of checked code in checked.cpp, and the module's layout in writer.cpp.

#include "platform/base/overloaded.hpp"
#include "platform/shader/spirv/writer.hpp"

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

namespace platform::shader::spirv::detail {

using namespace ir;

using platform::base::Overloaded;

// Thrown inside the writer and turned into the error result at the top.
struct Failure {
  std::string message;
  bool located = false;
};

[[noreturn]] inline void fail(std::string message) { throw Failure{std::move(message), false}; }

// Statements nest at most this deep; deeper bodies are refused instead of exhausting the stack.
constexpr int MAX_NESTING = 128;

Sc storage_class(AddressSpaceKind space);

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
  // The fragment depth: clamped to the default viewport depth range [0, 1] before it is stored.
  bool frag_depth = false;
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
  bool holds_runtime_array(Handle<Type> handle) const;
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
  static constexpr std::uint32_t NO_SPEC_ID = 0xFFFFFFFFU;
  Words constant_parts(std::uint32_t id, Scalar scalar, std::uint32_t size);
  std::uint32_t global_expression(Handle<Expression> handle, int depth = 0);
  bool is_spec(std::uint32_t id) const { return spec_ids_.contains(id); }

  // module items
  void write_overrides();
  void write_constants();
  void write_global_variables();
  void write_function(Handle<ir::Function> handle);
  void write_entry_point(const EntryPoint& entry);
  // Branch guards of fragment code: see guarded_condition.
  std::uint32_t frag_coord_variable();
  std::uint32_t branch_guard(FunctionState& s);
  std::uint32_t guarded_condition(FunctionState& s, std::uint32_t condition);
  std::uint32_t guarded_selector(FunctionState& s, std::uint32_t selector, std::uint32_t type);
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
  Words workgroup_size_parts(const EntryPoint& entry);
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
  // Only fragment entry points are written: their branch conditions are guarded.
  bool guard_branches_ = false;
  // The fragment-coordinate input the guards and the position inputs share; 0 until needed.
  std::uint32_t frag_coord_ = 0;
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
    // A block structure around the type: member 0 is the variable. Storage buffers of a structure
    // holding a runtime-sized array are not wrapped: that structure is the block.
    bool wrapped = false;
    Sc sc = Sc::Private;
  };
  std::vector<GlobalInfo> globals_info_;
  // The structures of the module's types decorated as blocks, each once.
  std::set<std::uint32_t> blocks_;
  std::uint32_t workgroup_size_constant_ = 0;
  // u32 views of i32 workgroup sizes, by the id of the signed value.
  std::map<std::uint32_t, std::uint32_t> unsigned_sizes_;
  // The SpecId of each override written as a specialisation constant, decorated once the entry points
  // are written; 0xFFFFFFFF when it has none.
  std::vector<std::uint32_t> spec_numbers_;
  // Compute entry points of different sizes, some set by overrides: the overrides that set them keep
  // their defaults (no SpecId) and every size is a literal one.
  bool fixed_workgroup_sizes_ = false;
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

Shape shape_of(const TypeInner& inner);

}  // namespace platform::shader::spirv::detail
