/*
 * Turns a shader IR module into WGSL source text, or into a single error message. Names for module
 * items are fixed first; then types, module declarations, functions and entry points are appended
 * to a body, and the directives are put in front last because writing the body discovers which
 * extensions it needs. Inside functions an expression is written inline at its use unless it is
 * baked into a `let` where it is emitted. The form of a text (reference, pointer or value) decides
 * where `&` and `*` go. Problems are thrown as Failure with a description of the place, and the
 * public function returns them as the error.
 */
#include "platform/shader/wgsl/writer.hpp"
#include "platform/base/overloaded.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "platform/shader/ir/typifier.hpp"
#include <platform/base/never_destroyed.hpp>

namespace platform::shader::wgsl {

namespace {

using namespace ir;

using platform::base::Overloaded;

// Thrown inside the writer and turned into the error result at the top.
struct Failure {
  std::string message;
};

// Ends the whole write, not just the current item: nothing between here and write_module catches
// the exception. Being `[[noreturn]]`, it can close a function that has a return type, as
// scalar_name and space_name do.
[[noreturn]] void fail(std::string message) { throw Failure{std::move(message)}; }

// Keywords and reserved words: none of them may name anything.
const std::set<std::string_view>& reserved_words() {
  // Built on the first call and shared afterwards. NeverDestroyed keeps the set usable while other
  // statics are torn down at exit. The views point at string literals, which live as long as the
  // program.
  static const platform::base::NeverDestroyed<std::set<std::string_view>> words(std::set<std::string_view>{
      // keywords
      "alias", "break", "case", "const", "const_assert", "continue", "continuing", "default", "diagnostic",
      "discard", "else", "enable", "false", "fn", "for", "if", "let", "loop", "override", "requires",
      "return", "struct", "switch", "true", "var", "while",
      // reserved words
      "NULL", "Self", "abstract", "active", "alignas", "alignof", "as", "asm", "asm_fragment", "async",
      "attribute", "auto", "await", "become", "cast", "catch", "class", "co_await", "co_return", "co_yield",
      "coherent", "column_major", "common", "compile", "compile_fragment", "concept", "const_cast",
      "consteval", "constexpr", "constinit", "crate", "debugger", "decltype", "delete", "demote",
      "demote_to_helper", "do", "dynamic_cast", "enum", "explicit", "export", "extends", "extern", "external",
      "fallthrough", "filter", "final", "finally", "friend", "from", "fxgroup", "get", "goto", "groupshared",
      "highp", "impl", "implements", "import", "inline", "instanceof", "interface", "layout", "lowp", "macro",
      "macro_rules", "match", "mediump", "meta", "mod", "module", "move", "mut", "mutable", "namespace",
      "new", "nil", "noexcept", "noinline", "nointerpolation", "non_coherent", "noncoherent", "noperspective",
      "null", "nullptr", "of", "operator", "package", "packoffset", "partition", "pass", "patch",
      "pixelfragment", "precise", "precision", "premerge", "priv", "protected", "pub", "public", "readonly",
      "ref", "regardless", "register", "reinterpret_cast", "require", "resource", "restrict", "self", "set",
      "shared", "sizeof", "smooth", "snorm", "static", "static_assert", "static_cast", "std", "subroutine",
      "super", "target", "template", "this", "thread_local", "throw", "trait", "try", "type", "typedef",
      "typeid", "typename", "typeof", "union", "unless", "unorm", "unsafe", "unsized", "use", "using",
      "varying", "virtual", "volatile", "wgsl", "where", "with", "writeonly", "yield",
      // the placeholder name
      "_"});
  return words.get();
}

// clang-format off
// The built-in functions of the math kinds, in their order; null where there is none.
constexpr std::array<const char*, 82> MATH_NAMES = {
      "abs", "min", "max", "clamp", "saturate",
      "cos", "cosh", "sin", "sinh", "tan", "tanh", "acos", "asin", "atan", "atan2", "asinh", "acosh", "atanh",
      "radians", "degrees",
      "ceil", "floor", "round", "fract", "trunc", "modf", "frexp", "ldexp",
      "exp", "exp2", "log", "log2", "pow",
      "dot", "dot4I8Packed", "dot4U8Packed", nullptr, "cross", "distance", "length", "normalize", "faceForward",
      "reflect", "refract",
      "sign", "fma", "mix", "step", "smoothstep", "sqrt", "inverseSqrt", nullptr, "transpose", "determinant",
      "quantizeToF16",
      "countTrailingZeros", "countLeadingZeros", "countOneBits", "reverseBits", "extractBits", "insertBits",
      "firstTrailingBit", "firstLeadingBit",
      "pack4x8snorm", "pack4x8unorm", "pack2x16snorm", "pack2x16unorm", "pack2x16float", "pack4xI8", "pack4xU8",
      "pack4xI8Clamp", "pack4xU8Clamp",
      "unpack4x8snorm", "unpack4x8unorm", "unpack2x16snorm", "unpack2x16unorm", "unpack2x16float", "unpack4xI8",
      "unpack4xU8",
};
// clang-format on

// Names the text itself uses for types and built-in functions. A module item or local of the same name
// would shadow them, so those names are taken before any item is named.
constexpr const char* PREDECLARED_NAMES[] = {
    "bool",
    "i32",
    "u32",
    "f32",
    "f16",
    "vec2",
    "vec3",
    "vec4",
    "mat2x2",
    "mat2x3",
    "mat2x4",
    "mat3x2",
    "mat3x3",
    "mat3x4",
    "mat4x2",
    "mat4x3",
    "mat4x4",
    "atomic",
    "ptr",
    "array",
    "sampler",
    "sampler_comparison",
    "binding_array",
    "texture_1d",
    "texture_2d",
    "texture_2d_array",
    "texture_3d",
    "texture_cube",
    "texture_cube_array",
    "texture_multisampled_2d",
    "texture_depth_2d",
    "texture_depth_2d_array",
    "texture_depth_cube",
    "texture_depth_cube_array",
    "texture_depth_multisampled_2d",
    "texture_storage_1d",
    "texture_storage_2d",
    "texture_storage_2d_array",
    "texture_storage_3d",
    "bitcast",
    "all",
    "any",
    "select",
    "arrayLength",
    "dpdx",
    "dpdxCoarse",
    "dpdxFine",
    "dpdy",
    "dpdyCoarse",
    "dpdyFine",
    "fwidth",
    "fwidthCoarse",
    "fwidthFine",
    "textureSample",
    "textureSampleBias",
    "textureSampleCompare",
    "textureSampleCompareLevel",
    "textureSampleGrad",
    "textureSampleLevel",
    "textureSampleBaseClampToEdge",
    "textureGather",
    "textureGatherCompare",
    "textureLoad",
    "textureStore",
    "textureDimensions",
    "textureNumLevels",
    "textureNumLayers",
    "textureNumSamples",
    "atomicLoad",
    "atomicStore",
    "atomicAdd",
    "atomicSub",
    "atomicAnd",
    "atomicXor",
    "atomicOr",
    "atomicMin",
    "atomicMax",
    "atomicExchange",
    "atomicCompareExchangeWeak",
    "storageBarrier",
    "textureBarrier",
    "workgroupBarrier",
    "workgroupUniformLoad",
    "subgroupBallot",
    "subgroupBroadcastFirst",
    "subgroupBroadcast",
    "subgroupShuffle",
    "subgroupShuffleDown",
    "subgroupShuffleUp",
    "subgroupShuffleXor",
    "quadBroadcast",
    "quadSwapX",
    "quadSwapY",
    "quadSwapDiagonal",
};

// Accepts ASCII letters, digits and underscores, with no digit and no double underscore at the
// start. A lone `_` passes here and is caught by the reserved list instead. The unary case in
// expression_uncached also uses this to tell a bare name such as `x` from a longer text such as
// `a.b` or `1i`.
bool is_identifier(std::string_view name) {
  if (name.empty()) return false;
  if (name.size() >= 2 && name[0] == '_' && name[1] == '_') return false;
  const auto word_char = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  };
  if (name[0] >= '0' && name[0] <= '9') return false;
  return std::all_of(name.begin(), name.end(), word_char);
}

// Hands out names in one scope. A wanted name that cannot be used as it is gets `_N` appended.
class Namer {
 public:
  // Cleans the wanted name, then claims it. `my color` becomes `my_color`, and `2d` becomes `_2d`.
  // If the result is reserved or already claimed, the first free number is appended: a second
  // `color` becomes `color_1`, and `fn` becomes `fn_1`. The outcome depends on the order of calls,
  // so names that should stay unchanged must be taken earlier.
  std::string take(std::string_view wanted) {
    std::string base;
    // Works byte by byte, so a letter that takes two bytes in UTF-8 turns into two underscores.
    for (const char c : wanted) {
      const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
      base.push_back(ok ? c : '_');
    }
    if (base.empty()) base = "unnamed";
    if (base[0] >= '0' && base[0] <= '9') base.insert(base.begin(), '_');
    while (base.size() >= 2 && base[0] == '_' && base[1] == '_') base.erase(base.begin());
    // Stripping the double underscores from `___` leaves a lone `_`, the placeholder, which cannot
    // name anything.
    if (base == "_") base = "unnamed";
    if (is_identifier(base) && reserved_words().count(base) == 0 && used_.count(base) == 0) {
      used_.insert(base);
      return base;
    }
    // The numbered candidate is checked as well, because a source name may already look like
    // `color_1`. In that case the search moves on to `color_2`.
    for (std::uint32_t n = 1;; ++n) {
      std::string candidate = fmt::format("{}_{}", base, n);
      if (used_.count(candidate) == 0 && reserved_words().count(candidate) == 0) {
        used_.insert(candidate);
        return candidate;
      }
    }
  }

  // Claims a word exactly as given, without cleaning or numbering it. A later take of the same
  // word gets a numbered form, so a type called `vec3` becomes `vec3_1`.
  void reserve(std::string name) { used_.insert(std::move(name)); }

 private:
  std::set<std::string> used_;
};

// `what` describes the place for the error message and has no effect on the spelling. Widths
// without a spelling leave the switch by `break` and reach the failure at the end. ModuleWriter
// calls this through `scalar`, which also records the need for 16-bit floats.
const char* scalar_name(Scalar s, const char* what) {
  switch (s.kind) {
    case ScalarKind::Bool:
      return "bool";
    case ScalarKind::Sint:
      if (s.width == 4) return "i32";
      break;
    case ScalarKind::Uint:
      if (s.width == 4) return "u32";
      break;
    case ScalarKind::Float:
      if (s.width == 4) return "f32";
      if (s.width == 2) return "f16";
      if (s.width == 8) return "f64";
      break;
    case ScalarKind::AbstractInt:
    case ScalarKind::AbstractFloat:
      fail(fmt::format("{}: an abstract numeric type has no spelling", what));
  }
  fail(fmt::format("{}: scalars of width {} bytes cannot be written", what, s.width));
}

// Returns null for kinds that have no spelling here, and binding_attributes turns that into an
// error naming the place. The `default` also catches kinds added to the enum later, so a new one
// is refused until it gets a case.
const char* builtin_name(BuiltInKind kind) {
  switch (kind) {
    case BuiltInKind::Position:
      return "position";
    case BuiltInKind::VertexIndex:
      return "vertex_index";
    case BuiltInKind::InstanceIndex:
      return "instance_index";
    case BuiltInKind::FrontFacing:
      return "front_facing";
    case BuiltInKind::FragDepth:
      return "frag_depth";
    case BuiltInKind::SampleIndex:
      return "sample_index";
    case BuiltInKind::SampleMask:
      return "sample_mask";
    case BuiltInKind::PrimitiveIndex:
      return "primitive_index";
    case BuiltInKind::ClipDistance:
      return "clip_distances";
    case BuiltInKind::GlobalInvocationId:
      return "global_invocation_id";
    case BuiltInKind::LocalInvocationId:
      return "local_invocation_id";
    case BuiltInKind::LocalInvocationIndex:
      return "local_invocation_index";
    case BuiltInKind::WorkGroupId:
      return "workgroup_id";
    case BuiltInKind::NumWorkGroups:
      return "num_workgroups";
    case BuiltInKind::NumSubgroups:
      return "num_subgroups";
    case BuiltInKind::SubgroupId:
      return "subgroup_id";
    case BuiltInKind::SubgroupSize:
      return "subgroup_size";
    case BuiltInKind::SubgroupInvocationId:
      return "subgroup_invocation_id";
    default:
      return nullptr;
  }
}

// The table is indexed by the enum's numeric value, so its order must follow StorageFormat. A
// value inserted in the middle of the enum without an entry here would shift the names after it.
std::string storage_format_name(StorageFormat format) {
  static constexpr std::array<const char*, 41> NAMES = {
      "r8unorm",       "r8snorm",     "r8uint",     "r8sint",      "r16uint",     "r16sint",
      "r16float",      "rg8unorm",    "rg8snorm",   "rg8uint",     "rg8sint",     "r32uint",
      "r32sint",       "r32float",    "rg16uint",   "rg16sint",    "rg16float",   "rgba8unorm",
      "rgba8snorm",    "rgba8uint",   "rgba8sint",  "bgra8unorm",  "rgb10a2uint", "rgb10a2unorm",
      "rg11b10ufloat", "r64uint",     "rg32uint",   "rg32sint",    "rg32float",   "rgba16uint",
      "rgba16sint",    "rgba16float", "rgba32uint", "rgba32sint",  "rgba32float", "r16unorm",
      "r16snorm",      "rg16unorm",   "rg16snorm",  "rgba16unorm", "rgba16snorm"};
  return NAMES.at(static_cast<std::size_t>(format));
}

// Load and store together give `read_write`, store alone gives `write`. What remains, including no
// bits set, gives `read`.
const char* access_name(StorageAccess access) {
  const bool load = (access.bits & StorageAccess::LOAD) != 0;
  const bool store = (access.bits & StorageAccess::STORE) != 0;
  if (load && store) return "read_write";
  if (store) return "write";
  return "read";
}

// Relies on the numeric values of the enum being the component counts. Type names print the result
// and layout calculates with it.
std::uint32_t vector_count(VectorSize size) { return static_cast<std::uint32_t>(size); }

const char* swizzle_letter(SwizzleComponent c) {
  static constexpr std::array<const char*, 4> LETTERS = {"x", "y", "z", "w"};
  return LETTERS.at(static_cast<std::size_t>(c));
}

// `digits` is the number of significant digits. The callers pass 17, 9 and 5, which is enough for
// 64-, 32- and 16-bit floats to read back unchanged. Infinity and NaN are refused because WGSL has
// no literal for them.
std::string float_text(double value, int digits, const char* suffix, const char* what) {
  if (!std::isfinite(value)) fail(fmt::format("{}: a non-finite float literal cannot be written", what));
  std::string text = fmt::format("{:.{}g}", value, digits);
  // The `g` format drops the point from whole numbers: the value 1 comes out as `1`, which would
  // read as an integer, so it becomes `1.0` and with the suffix `1.0f`. A text such as `1e+10`
  // already has its `e` and stays as it is.
  if (text.find_first_of(".e") == std::string::npos) text += ".0";
  return text + suffix;
}

// A type as an expression sees it: a handle into the module's arena, or a structure the arena need
// not hold (pointers into members, scalars of vectors, comparison results).
struct TypeRef {
  // When set, the handle decides the spelling, so a named type appears under its name, and `inner`
  // serves checks of the structure. Some callers of `annotation` set the handle and leave `inner`
  // empty.
  std::optional<Handle<Type>> handle;
  TypeInner inner;
};

// How an expression's text stands: a reference to memory (a variable or a member of one), a pointer
// value, or a plain value.
enum class Form : std::uint8_t { Reference, Pointer, Value };

// `form` tells as_pointer and as_reference which operator to add. `primary` is false for texts
// such as `-x` or `*p`, where a following `.y` would bind to the operand before the operator.
struct Text {
  std::string text;
  Form form = Form::Value;
  bool primary = true;  // postfix operators apply to it without parentheses
};

// The alignment is the first argument. Adding `align - 1` before the whole-number division lifts a
// partial step to the next one: for align 16 and value 12, (12 + 15) / 16 * 16 is 16, and a value
// of 16 stays 16. `align` must not be zero.
std::uint32_t round_up(std::uint32_t align, std::uint32_t value) {
  return (value + align - 1) / align * align;
}

// Holds the state of one write: the names of module items, the memos for module-scope expressions,
// and the names belonging to the function in progress, which write_function replaces on entry. An
// object serves one run, because run appends to the name lists and a second run would append to
// them again.
class ModuleWriter {
 public:
  ModuleWriter(const Module& module, const WriterOptions& options) : module_(module), options_(options) {}

  std::string run() {
    // Names must exist before the first text is written: a function may call one that is written
    // later, and the call looks the name up by index.
    name_module_items();
    std::string body;
    write_types(body);
    write_globals(body);
    for (const auto entry : module_.functions) {
      write_function(body, entry.value, function_names_.at(entry.handle.index()), nullptr);
    }
    for (std::size_t i = 0; i < module_.entry_points.size(); ++i) {
      write_function(body, module_.entry_points[i].function, entry_point_names_[i], &module_.entry_points[i]);
    }
    // Built after the body, whose writing sets the flags, yet placed in front of it, since WGSL
    // expects directives ahead of declarations.
    std::string head;
    if (needs_f16_) head += "enable f16;\n";
    if (needs_subgroups_) head += "enable subgroups;\n";
    if (needs_blend_src_) head += "enable dual_source_blending;\n";
    if (needs_clip_distances_) head += "enable clip_distances;\n";
    if (needs_primitive_index_) head += "enable primitive_index;\n";
    if (module_.diagnostic_filter_leaf) {
      // There is no stop node here, so the module's filters are written in full, from the root of
      // the chain down to the leaf.
      for (const auto& filter : filter_chain(*module_.diagnostic_filter_leaf, std::nullopt)) {
        head += fmt::format("diagnostic({});\n", filter);
      }
    }
    if (!head.empty() && !body.empty()) head += "\n";
    return head + body;
  }

 private:
  // ---- names

  bool is_predeclared(Handle<Type> handle) const {
    // These result types belong to the language: they are not declared in the text and have no
    // spelling. That is why naming, annotation and type_name each ask this question before
    // treating a type as an ordinary one.
    for (const auto& entry : module_.special_types.predeclared_types) {
      if (entry.second == handle) return true;
    }
    return false;
  }

  // The order decides who keeps a wanted name: a struct and a function both called `light` become
  // `light` and `light_1`. The built-in names are reserved before that, so a function called `max`
  // becomes `max_1` and does not hide the built-in that the text calls.
  void name_module_items() {
    for (const char* name : PREDECLARED_NAMES) global_namer_.reserve(name);
    for (const char* name : MATH_NAMES) {
      if (name) global_namer_.reserve(name);
    }
    for (const auto entry : module_.types) {
      // Types without a name are left out and spelled where they are used. Because of these holes
      // the type names are a map by index, while the other name lists are plain vectors.
      if (!entry.value.name || is_predeclared(entry.handle)) continue;
      type_names_[entry.handle.index()] = global_namer_.take(*entry.value.name);
    }
    // One push for each entry keeps a name's position equal to its handle index, which is how
    // later lookups find it. Skipping an entry here or in the loops below would shift the names
    // after it.
    for (const auto entry : module_.constants) {
      constant_names_.push_back(global_namer_.take(entry.value.name.value_or("constant")));
    }
    for (const auto entry : module_.overrides) {
      // `override` is itself a keyword, so the first unnamed override comes out numbered, as
      // `override_1`.
      override_names_.push_back(global_namer_.take(entry.value.name.value_or("override")));
    }
    for (const auto entry : module_.global_variables) {
      global_names_.push_back(global_namer_.take(entry.value.name.value_or("global")));
    }
    for (const auto entry : module_.functions) {
      function_names_.push_back(global_namer_.take(entry.value.name.value_or("function")));
    }
    // Entry points share one scope with the functions and are named last. One that wants `main`
    // becomes `main_1` if a function already holds that name.
    for (const auto& ep : module_.entry_points) {
      entry_point_names_.push_back(global_namer_.take(ep.name.empty() ? "main" : ep.name));
    }
  }

  // Walks from the innermost filter up through its parents and returns `severity, rule` texts,
  // outermost first. The walk ends before `stop`. write_function passes the module's own leaf
  // there, so module-wide filters are not repeated on a function, and a function whose leaf is
  // that very node gets an empty list.
  std::vector<std::string> filter_chain(Handle<DiagnosticFilterNode> leaf,
                                        std::optional<Handle<DiagnosticFilterNode>> stop) const {
    std::vector<std::string> chain;
    std::optional<Handle<DiagnosticFilterNode>> at = leaf;
    std::uint32_t steps = 0;
    while (at && at != stop) {
      // A chain without a loop visits no more nodes than the arena holds, so one step beyond that
      // count proves a loop. Without the count, a loop would keep the walk going while the list
      // grows.
      if (!module_.diagnostic_filters.contains(*at) || ++steps > module_.diagnostic_filters.size())
        fail("diagnostic filter chain: a node is missing or the chain loops");
      const auto& node = module_.diagnostic_filters[*at];
      static constexpr std::array<const char*, 4> SEVERITIES = {"off", "info", "warning", "error"};
      const std::string rule =
          std::visit(Overloaded{[](StandardRule) { return std::string("derivative_uniformity"); },
                                [](const UnknownRule& r) { return r.name; },
                                [](const UserRule& r) { return r.prefix + "." + r.name; }},
                     node.inner.triggering_rule);
      chain.push_back(
          fmt::format("{}, {}", SEVERITIES.at(static_cast<std::size_t>(node.inner.new_severity)), rule));
      at = node.parent;
    }
    std::reverse(chain.begin(), chain.end());
    return chain;
  }

  // ---- types

  std::string scalar(Scalar s, const std::string& what) {
    // Recording the extension where scalar types are spelled is what brings `enable f16;` into the
    // head. Calling scalar_name directly for a 16-bit float would leave the directive out.
    if (s.kind == ScalarKind::Float && s.width == 2) needs_f16_ = true;
    return scalar_name(s, what.c_str());
  }

  // The text carries its own leading comma so that it can follow the element type directly. A size
  // of 4 gives `, 4` and so `array<f32, 4>`; a dynamic size gives nothing and so `array<f32>`.
  std::string array_size(const ArraySize& size, const std::string& what) {
    return std::visit(Overloaded{[](std::uint32_t n) { return fmt::format(", {}", n); },
                                 [&](Handle<Override> o) {
                                   if (o.index() >= override_names_.size())
                                     fail(fmt::format("{}: array size names a missing override", what));
                                   return ", " + override_names_[o.index()];
                                 },
                                 [](ArraySizeDynamic) { return std::string(); }},
                      size);
  }

  // A declared name wins over the structure, so the text refers to the alias or struct that
  // write_types declares. Types without a name are spelled by inner_name, which comes back here
  // for element and pointee types. Predeclared result types were not given a name, so they end at
  // the error.
  std::string type_name(Handle<Type> handle, const std::string& what) {
    if (!module_.types.contains(handle))
      fail(fmt::format("{}: type handle {} is missing", what, handle.index()));
    if (const auto it = type_names_.find(handle.index()); it != type_names_.end()) return it->second;
    if (is_predeclared(handle)) fail(fmt::format("{}: a predeclared result type has no spelling", what));
    return inner_name(module_.types[handle].inner, what);
  }

  static bool is_abstract(Scalar sc) {
    return sc.kind == ScalarKind::AbstractInt || sc.kind == ScalarKind::AbstractFloat;
  }

  // The constructor of a composite: a vector or matrix of abstract numbers has no type to spell, so
  // its constructor leaves the component type to be inferred from the components, as does an array
  // of them.
  std::string constructor_name(Handle<Type> handle, const std::string& what) {
    // The abstract cases come before the lookup of names, so a vector of abstract numbers is built
    // with `vec3` even if its type has a declared name.
    if (module_.types.contains(handle)) {
      const TypeInner& inner = module_.types[handle].inner;
      if (const auto* v = std::get_if<type::Vector>(&inner); v && is_abstract(v->scalar))
        return fmt::format("vec{}", vector_count(v->size));
      if (const auto* m = std::get_if<type::Matrix>(&inner); m && is_abstract(m->scalar))
        return fmt::format("mat{}x{}", vector_count(m->columns), vector_count(m->rows));
      // Looks one level down: an array qualifies when its elements are abstract scalars or
      // abstract vectors. Other arrays go on to type_name.
      if (const auto* a = std::get_if<type::Array>(&inner); a && module_.types.contains(a->base)) {
        const TypeInner& base = module_.types[a->base].inner;
        const auto* sc = std::get_if<type::Scalar>(&base);
        const auto* v = std::get_if<type::Vector>(&base);
        if ((sc && is_abstract(sc->scalar)) || (v && is_abstract(v->scalar))) return "array";
      }
    }
    return type_name(handle, what);
  }

  // The zero of an abstract scalar or vector, which has no type to construct it from: `0`, `0.0`,
  // `vec3(0.0)`.
  std::optional<std::string> abstract_zero(Handle<Type> handle) {
    // An empty result tells the ZeroValue case to write the ordinary `T()` form.
    if (!module_.types.contains(handle)) return std::nullopt;
    const TypeInner& inner = module_.types[handle].inner;
    // The spelling also keeps the kind: `0` is read as an abstract integer, `0.0` as an abstract
    // float.
    const auto zero = [](Scalar sc) { return std::string(sc.kind == ScalarKind::AbstractInt ? "0" : "0.0"); };
    if (const auto* sc = std::get_if<type::Scalar>(&inner); sc && is_abstract(sc->scalar))
      return zero(sc->scalar);
    if (const auto* v = std::get_if<type::Vector>(&inner); v && is_abstract(v->scalar))
      return fmt::format("vec{}({})", vector_count(v->size), zero(v->scalar));
    return std::nullopt;
  }

  // Resolved types need not have an arena entry, as with the component type of a vector, and are
  // then spelled from their structure.
  std::string type_name(const TypeRef& ref, const std::string& what) {
    if (ref.handle) return type_name(*ref.handle, what);
    return inner_name(ref.inner, what);
  }

  // The address space as a variable declares it: `storage, read` for storage.
  std::string space_prefix(AddressSpace space, const std::string& what) {
    if (space.kind == AddressSpaceKind::Storage) return fmt::format("storage, {}", access_name(space.access));
    return space_name(space, what);
  }

  // A pointer type: the access mode of storage follows the store type.
  std::string pointer_name(AddressSpace space, const std::string& base, const std::string& what) {
    if (space.kind == AddressSpaceKind::Storage)
      return fmt::format("ptr<storage, {}, {}>", base, access_name(space.access));
    return fmt::format("ptr<{}, {}>", space_name(space, what), base);
  }

  // Textures and samplers are declared with a plain `var`, and write_globals deals with them
  // before asking for a space name. Reaching the handle case here means the space was wanted
  // inside `var<...>` or `ptr<...>`, where it fails in the same way as push constants.
  std::string space_name(AddressSpace space, const std::string& what) {
    switch (space.kind) {
      case AddressSpaceKind::Function:
        return "function";
      case AddressSpaceKind::Private:
        return "private";
      case AddressSpaceKind::WorkGroup:
        return "workgroup";
      case AddressSpaceKind::Uniform:
        return "uniform";
      case AddressSpaceKind::Storage:
        return "storage";
      case AddressSpaceKind::Handle:
      case AddressSpaceKind::PushConstant:
        break;
    }
    fail(fmt::format("{}: this address space cannot be written", what));
  }

  // Spells a type from its structure and ignores a name it may have. write_types depends on that
  // for aliases, since type_name would give `alias A = A;` there. Nested types do go through
  // type_name and keep their names.
  std::string inner_name(const TypeInner& inner, const std::string& what) {
    return std::visit(
        Overloaded{
            [&](const type::Scalar& t) { return scalar(t.scalar, what); },
            [&](const type::Vector& t) {
              return fmt::format("vec{}<{}>", vector_count(t.size), scalar(t.scalar, what));
            },
            [&](const type::Matrix& t) {
              return fmt::format("mat{}x{}<{}>", vector_count(t.columns), vector_count(t.rows),
                                 scalar(t.scalar, what));
            },
            [&](const type::Atomic& t) { return fmt::format("atomic<{}>", scalar(t.scalar, what)); },
            [&](const type::Pointer& t) {
              return pointer_name(t.space, type_name(t.base, what), what);
            },
            [&](const type::ValuePointer& t) {
              // A value pointer has no arena type to name, so its base is put together from the
              // scalar and the optional size. For a 32-bit float, a size of 3 gives `vec3<f32>`
              // and no size gives `f32`.
              const std::string base =
                  t.size ? fmt::format("vec{}<{}>", vector_count(*t.size), scalar(t.scalar, what))
                         : scalar(t.scalar, what);
              return pointer_name(t.space, base, what);
            },
            [&](const type::Array& t) {
              // The text has no place for a stride; a reader derives it from the element type. A
              // vec3<f32> has alignment 16 and size 12, so its derived stride is 16. A module that
              // asks for 12 there is refused, because the text would describe a different memory
              // layout. A stride of zero skips the check.
              if (t.stride != 0 && module_.types.contains(t.base)) {
                const auto [align, size] = layout(t.base);
                if (t.stride != round_up(align, size))
                  fail(fmt::format("{}: an array stride of {} differs from the element's {}", what, t.stride,
                                   round_up(align, size)));
              }
              return fmt::format("array<{}{}>", type_name(t.base, what), array_size(t.size, what));
            },
            [&](const type::Struct&) -> std::string {
              fail(fmt::format("{}: a struct without a name cannot be written", what));
            },
            [&](const type::Image& t) { return image_name(t, what); },
            [&](const type::Sampler& t) {
              return std::string(t.comparison ? "sampler_comparison" : "sampler");
            },
            [&](const type::AccelerationStructure&) -> std::string {
              fail(fmt::format("{}: acceleration structures cannot be written", what));
            },
            [&](const type::RayQuery&) -> std::string {
              fail(fmt::format("{}: ray queries cannot be written", what));
            },
            [&](const type::BindingArray& t) {
              return fmt::format("binding_array<{}{}>", type_name(t.base, what), array_size(t.size, what));
            },
        },
        inner);
  }

  // Joins the class, the dimension and the array suffix: a sampled two-dimensional float array
  // gives `texture_2d_array<f32>`, a storage image gives `texture_storage_2d<rgba8unorm, write>`.
  // Sampled kinds are spelled at a width of 4 bytes, so a float kind comes out as `f32`.
  std::string image_name(const type::Image& t, const std::string& what) {
    static constexpr std::array<const char*, 4> DIMS = {"1d", "2d", "3d", "cube"};
    const std::string dim =
        std::string(DIMS.at(static_cast<std::size_t>(t.dim))) + (t.arrayed ? "_array" : "");
    return std::visit(Overloaded{[&](const ImageClassSampled& c) {
                                   const std::string kind = scalar(Scalar{c.kind, 4}, what);
                                   if (c.multi) return fmt::format("texture_multisampled_{}<{}>", dim, kind);
                                   return fmt::format("texture_{}<{}>", dim, kind);
                                 },
                                 [&](const ImageClassDepth& c) {
                                   if (c.multi) return fmt::format("texture_depth_multisampled_{}", dim);
                                   return fmt::format("texture_depth_{}", dim);
                                 },
                                 [&](const ImageClassStorage& c) {
                                   return fmt::format("texture_storage_{}<{}, {}>", dim,
                                                      storage_format_name(c.format), access_name(c.access));
                                 }},
                      t.image_class);
  }

  // Alignment and size of a type in host-shareable memory.
  std::pair<std::uint32_t, std::uint32_t> layout(Handle<Type> handle) {
    // Follows the layout rules of WGSL. inner_name and write_types compare the module's own
    // strides and offsets with these results. The arena is indexed without a check, so the handle
    // must exist.
    const TypeInner& inner = module_.types[handle].inner;
    if (const auto* s = std::get_if<type::Scalar>(&inner)) return {s->scalar.width, s->scalar.width};
    if (std::holds_alternative<type::Atomic>(inner)) return {4, 4};
    if (const auto* v = std::get_if<type::Vector>(&inner)) {
      const std::uint32_t w = v->scalar.width;
      const std::uint32_t n = vector_count(v->size);
      // A three-component vector aligns like a four-component one but keeps its own size.
      // vec3<f32> gives alignment 16 and size 12, which is why an f32 can follow it at offset 12.
      return {(n == 2 ? 2 : 4) * w, n * w};
    }
    if (const auto* m = std::get_if<type::Matrix>(&inner)) {
      const std::uint32_t w = m->scalar.width;
      const std::uint32_t rows = vector_count(m->rows);
      const std::uint32_t align = (rows == 2 ? 2 : 4) * w;
      // A matrix is laid out as an array of its column vectors. For mat3x3<f32> a column takes 3 *
      // 4 = 12 bytes, rounded up to 16, so three columns give a size of 48.
      return {align, vector_count(m->columns) * round_up(align, rows * w)};
    }
    if (const auto* a = std::get_if<type::Array>(&inner)) {
      const auto [align, size] = layout(a->base);
      const std::uint32_t stride = round_up(align, size);
      const auto* count = std::get_if<std::uint32_t>(&a->size);
      // A size that is not a plain number, either dynamic or set by an override, counts as one
      // element here.
      return {align, stride * (count ? *count : 1)};
    }
    if (const auto* s = std::get_if<type::Struct>(&inner)) {
      // The alignment is the largest among the members; starting at 1 keeps the divisor in
      // round_up from being zero when there are none. The span comes from the module and is
      // rounded up to that alignment, so a span of 20 with alignment 16 gives 32.
      std::uint32_t align = 1;
      for (const auto& member : s->members) align = std::max(align, layout(member.ty).first);
      return {align, round_up(align, s->span)};
    }
    return {4, 4};
  }

  // Besides returning the text, this records which extensions the attributes need, so that the
  // head can enable them. The attributes end in a space and the caller appends a name or type
  // directly: a flat location 2 gives `@location(2) @interpolate(flat) `.
  std::string binding_attributes(const Binding& binding, const std::string& what) {
    return std::visit(
        Overloaded{[&](const BuiltIn& b) {
                     const char* name = builtin_name(b.kind);
                     if (!name) fail(fmt::format("{}: this built-in value cannot be written", what));
                     if (b.kind == BuiltInKind::ClipDistance) needs_clip_distances_ = true;
                     if (b.kind == BuiltInKind::PrimitiveIndex) needs_primitive_index_ = true;
                     return fmt::format("@builtin({}) {}", name, b.invariant ? "@invariant " : "");
                   },
                   [&](const Location& l) {
                     std::string text = fmt::format("@location({}) ", l.location);
                     if (l.blend_src) {
                       needs_blend_src_ = true;
                       text += fmt::format("@blend_src({}) ", *l.blend_src);
                     }
                     if (l.interpolation) {
                       static constexpr std::array<const char*, 3> KINDS = {"perspective", "linear", "flat"};
                       static constexpr std::array<const char*, 5> SAMPLINGS = {"center", "centroid",
                                                                                "sample", "first", "either"};
                       text += fmt::format("@interpolate({}",
                                           KINDS.at(static_cast<std::size_t>(*l.interpolation)));
                       // The sampling mode is the second argument of `@interpolate`, so it is
                       // written just in company with an interpolation kind.
                       if (l.sampling)
                         text += fmt::format(", {}", SAMPLINGS.at(static_cast<std::size_t>(*l.sampling)));
                       text += ") ";
                     }
                     return text;
                   }},
        binding);
  }

  void write_types(std::string& out) {
    // Only types with a name are declared; the others are spelled in place. For a struct, the
    // module's member offsets are compared with the ones WGSL would choose, and gaps are expressed
    // with `@size`, so that the text describes the same memory layout as the module.
    for (const auto entry : module_.types) {
      const auto it = type_names_.find(entry.handle.index());
      if (it == type_names_.end()) continue;
      const std::string& name = it->second;
      const auto* st = std::get_if<type::Struct>(&entry.value.inner);
      if (!st) {
        out += fmt::format("alias {} = {};\n\n", name, inner_name(entry.value.inner, "alias " + name));
        continue;
      }
      const std::string what = "struct " + name;
      if (st->members.empty()) fail(what + ": a struct needs at least one member");
      // Member names have a scope of their own, so two structs can both have a `color`.
      // member_name repeats these calls to arrive at the same names; a change to how names are
      // taken here must be made there too.
      Namer members;
      std::vector<std::string> member_names;
      for (const auto& member : st->members)
        member_names.push_back(members.take(member.name.value_or("member")));
      std::vector<std::uint32_t> sizes;
      std::vector<std::uint32_t> offsets;
      for (const auto& member : st->members) sizes.push_back(layout(member.ty).second);
      std::vector<std::string> size_attr(st->members.size());
      // One past the last byte of the members placed so far. Rounded up to the next member's
      // alignment, it gives the offset WGSL would choose for that member.
      std::uint32_t end = 0;
      for (std::size_t i = 0; i < st->members.size(); ++i) {
        const auto& member = st->members[i];
        const std::uint32_t align = layout(member.ty).first;
        const std::uint32_t natural = round_up(align, end);
        // An offset below the natural one overlaps the previous member or breaks the alignment,
        // and the text has no means to express either. The first member must sit at zero because
        // no earlier member could be widened, and `size_attr[i - 1]` below relies on that.
        if (member.offset < natural || (i == 0 && member.offset != 0)) {
          fail(fmt::format("{}: member {} at offset {} cannot be placed there", what, member_names[i],
                           member.offset));
        }
        if (member.offset > natural) {
          // A gap is closed by widening the member before it; that keeps this member aligned only
          // when its offset is a whole number of alignment steps.
          if (member.offset % align != 0)
            fail(fmt::format("{}: member {} at offset {} is not aligned to {}", what, member_names[i],
                             member.offset, align));
          // Take an f32 at 0 followed by an f32 at 16. `end` is 4, so the natural offset of the
          // second is 4. Giving the first member `@size(16)`, which is 16 - 0, moves the second
          // one to 16.
          size_attr[i - 1] = fmt::format("@size({}) ", member.offset - st->members[i - 1].offset);
        }
        end = member.offset + sizes[i];
      }
      std::uint32_t struct_align = 1;
      for (const auto& member : st->members) struct_align = std::max(struct_align, layout(member.ty).first);
      const auto& last = st->members.back();
      // WGSL does not accept `@size` on a runtime-sized array, so a struct that ends in one gets
      // no tail padding.
      const bool runtime_last = [&] {
        const auto* a = std::get_if<type::Array>(&module_.types[last.ty].inner);
        return a && std::holds_alternative<ArraySizeDynamic>(a->size);
      }();
      // Tail padding beyond what the alignment already yields is added to the last member. With a
      // vec3<f32> at 0, an f32 at 12 and a span of 32, `end` is 16 and stays 16 after rounding, so
      // the f32 gets `@size(20)`, which is 32 - 12.
      if (!runtime_last && st->span > round_up(struct_align, end)) {
        size_attr.back() = fmt::format("@size({}) ", st->span - last.offset);
      }
      out += fmt::format("struct {} {{\n", name);
      for (std::size_t i = 0; i < st->members.size(); ++i) {
        const auto& member = st->members[i];
        const std::string member_what = fmt::format("{} member {}", what, member_names[i]);
        std::string attrs = size_attr[i];
        if (member.binding) attrs += binding_attributes(*member.binding, member_what);
        out += fmt::format("    {}{}: {},\n", attrs, member_names[i], type_name(member.ty, member_what));
      }
      out += "}\n\n";
    }
  }

  // ---- module scope declarations

  void write_globals(std::string& out) {
    bool any = false;
    for (const auto entry : module_.constants) {
      const std::string& name = constant_names_[entry.handle.index()];
      const std::string what = "const " + name;
      // The type of a constant is optional in the text and follows `explicit_types`. An abstract
      // constant goes without one either way, since its type has no spelling.
      out += fmt::format("const {}{} = {};\n", name, annotation(TypeRef{entry.value.ty, {}}, what),
                         global_expression(entry.value.init, what).text);
      any = true;
    }
    for (const auto entry : module_.overrides) {
      const std::string& name = override_names_[entry.handle.index()];
      const std::string what = "override " + name;
      std::string text = entry.value.id ? fmt::format("@id({}) ", *entry.value.id) : std::string();
      // Annotated whatever the options say: an override may lack an initializer, and then nothing
      // else would tell its type.
      text += fmt::format("override {}{}", name, annotation(TypeRef{entry.value.ty, {}}, what, true));
      if (entry.value.init) text += " = " + global_expression(*entry.value.init, what).text;
      out += text + ";\n";
      any = true;
    }
    for (const auto entry : module_.global_variables) {
      const auto& var = entry.value;
      const std::string& name = global_names_[entry.handle.index()];
      const std::string what = "var " + name;
      std::string text;
      if (var.binding)
        text += fmt::format("@group({}) @binding({}) ", var.binding->group, var.binding->binding);
      // Textures and samplers take a plain `var`, as their type already implies the space. Other
      // spaces go between the brackets, for storage with the access mode, as in `var<storage,
      // read>`.
      text += var.space.kind == AddressSpaceKind::Handle
                  ? std::string("var")
                  : fmt::format("var<{}>", space_prefix(var.space, what));
      // space_name does have a word for function memory, because pointer types need it, so a
      // module variable in that space has to be refused separately here.
      if (var.space.kind == AddressSpaceKind::Function)
        fail(what + ": a module variable cannot live in function memory");
      text += fmt::format(" {}: {}", name, type_name(var.ty, what));
      if (var.init) text += " = " + global_expression(*var.init, what).text;
      out += text + ";\n";
      any = true;
    }
    if (any) out += "\n";
  }

  // `: T` when types are explicit or required; nothing for a type the text cannot spell.
  std::string annotation(const TypeRef& ref, const std::string& what, bool required = false) {
    // With `required`, a type that cannot be spelled is an error. Without it the annotation is
    // dropped, and the reader of the text infers the type from the initializer.
    if (!options_.explicit_types && !required) return {};
    if (ref.handle && is_predeclared(*ref.handle)) {
      if (required) fail(fmt::format("{}: a predeclared result type has no spelling", what));
      return {};
    }
    // write_globals passes a handle with an empty `inner`, so the structure is read from the arena
    // whenever the handle is found there. Looking at `ref.inner` alone would miss abstract types
    // in those calls.
    const TypeInner& inner =
        ref.handle && module_.types.contains(*ref.handle) ? module_.types[*ref.handle].inner : ref.inner;
    const auto abstract = [](Scalar sc) {
      return sc.kind == ScalarKind::AbstractInt || sc.kind == ScalarKind::AbstractFloat;
    };
    const auto* sc = std::get_if<type::Scalar>(&inner);
    const auto* v = std::get_if<type::Vector>(&inner);
    const auto* mat = std::get_if<type::Matrix>(&inner);
    // An abstract value keeps its type only when the text leaves it to inference.
    if ((sc && abstract(sc->scalar)) || (v && abstract(v->scalar)) || (mat && abstract(mat->scalar))) {
      if (required) fail(fmt::format("{}: an abstract numeric type has no spelling", what));
      return {};
    }
    return ": " + type_name(ref, what);
  }

  // Writes an expression of the module scope. With no function in the context, arguments and local
  // variables are errors; with no map of baked values, operands are written inline in full. The
  // memos are members and last for the whole run, which works because module names no longer
  // change once name_module_items is done.
  Text global_expression(Handle<Expression> handle, const std::string& what) {
    if (!module_.global_expressions.contains(handle))
      fail(fmt::format("{}: global expression {} is missing", what, handle.index()));
    ExpressionContext context{module_.global_expressions, nullptr, nullptr, &global_types_, &global_texts_};
    return expression(context, handle, what, 0);
  }

  // ---- expressions

  // The expressions being written and, inside a function, where its baked values live.
  struct ExpressionContext {
    const Arena<Expression>& expressions;
    // Null while module-scope expressions are written; the argument and local variable cases then
    // fail.
    const Function* function;
    // Null at module scope. Inside a function it points at the map in FunctionState, whose names
    // stand in for the text of the expressions.
    std::unordered_map<std::uint32_t, Text>* baked;
    // The types, grown in arena order as far as a use needs them, and a memo of texts, so shared
    // subexpressions cost once; the text memo is emptied whenever a value is baked.
    Typifier* types;
    std::unordered_map<std::uint32_t, Text>* texts;
  };

  // Inlining can double the text at each level: if every sum adds the previous one to itself,
  // twenty levels repeat the first text about a million times. The memo saves the time but not the
  // length, hence this cap of 1048576 bytes on the text of one expression.
  static constexpr std::size_t MAX_EXPRESSION_TEXT = 1U << 20;

  // The type of an expression, as the text's type annotations need it.
  TypeRef resolve(const ExpressionContext& c, Handle<Expression> handle, const std::string& what) {
    // The types stay in the typifier once they are found, so asking again is a lookup. An error
    // from the typifier gets the place in front and ends the write.
    if (!c.types->contains(handle)) {
      const auto grown = c.types->grow(handle, c.expressions, ResolveContext{module_, c.function});
      if (!grown) fail(fmt::format("{}: {}", what, grown.error().message));
    }
    const TypeResolution& ty = (*c.types)[handle];
    return TypeRef{ty.handle(), ty.inner_with(module_.types)};
  }

  // Tries the names of baked values, then remembered texts, then writes the text afresh. Baked
  // names come first because a `let` holds the value taken at that point, while repeating the text
  // could read memory again. `depth` counts nested operands, and callers that start a new
  // expression pass 0.
  Text expression(const ExpressionContext& c, Handle<Expression> handle, const std::string& what, int depth) {
    if (c.baked) {
      if (const auto it = c.baked->find(handle.index()); it != c.baked->end()) return it->second;
    }
    if (c.texts) {
      if (const auto it = c.texts->find(handle.index()); it != c.texts->end()) return it->second;
    }
    Text text = expression_uncached(c, handle, what, depth);
    if (text.text.size() > MAX_EXPRESSION_TEXT) fail(what + ": an expression's text grows too large");
    if (c.texts) c.texts->emplace(handle.index(), text);
    return text;
  }

  Scalar scalar_of(const TypeInner& inner, const std::string& what) {
    if (const auto* s = std::get_if<type::Scalar>(&inner)) return s->scalar;
    if (const auto* v = std::get_if<type::Vector>(&inner)) return v->scalar;
    if (const auto* m = std::get_if<type::Matrix>(&inner)) return m->scalar;
    if (const auto* a = std::get_if<type::Atomic>(&inner)) return a->scalar;
    fail(fmt::format("{}: expected a scalar, vector or matrix value", what));
  }

  // Looks the type up with a check, so that a missing handle gives an error naming the place.
  TypeRef make(Handle<Type> handle, const std::string& what) {
    if (!module_.types.contains(handle))
      fail(fmt::format("{}: type handle {} is missing", what, handle.index()));
    return TypeRef{handle, module_.types[handle].inner};
  }

  // `text` in a position where a postfix operator follows.
  static std::string postfix_base(const Text& t) { return t.primary ? t.text : "(" + t.text + ")"; }

  // The text of a reference to what `t` points to or refers to.
  static Text as_reference(const Text& t) {
    // The parentheses are needed because `.` and `[]` bind tighter than `*`: `*p.x` would apply
    // the `*` to `p.x`, while `(*p).x` reaches the member. References and values pass through
    // unchanged.
    if (t.form == Form::Pointer) return Text{"(*" + t.text + ")", Form::Reference, true};
    return t;
  }

  // The text of a pointer value for `t`.
  static std::string as_pointer(const Text& t) {
    // No parentheses are needed here: in `&a.b[1]` the postfix parts bind first, so the address is
    // that of the element. A pointer is already what the caller wants and stays as it is.
    if (t.form == Form::Reference) return "&" + t.text;
    return t.text;
  }

  // The text of the value `t` holds.
  static std::string as_value(const Text& t) { return t.text; }

  // The suffix fixes the type, so a literal reads back with the type it had: the number 1 becomes
  // `1u`, `1i` or `1.0f` depending on its kind, and abstract numbers carry no suffix.
  std::string literal(const Literal& l, const std::string& what) {
    return std::visit(
        Overloaded{// A double has no literal suffix; the conversion of the abstract float is exact.
                   [&](literal::F64 v) { return "f64(" + float_text(v.value, 17, "", what.c_str()) + ")"; },
                   [&](literal::F32 v) { return float_text(v.value, 9, "f", what.c_str()); },
                   [&](literal::F16 v) {
                     // A literal may be the one place that uses 16-bit floats, so the flag is set
                     // here as well as in `scalar`.
                     needs_f16_ = true;
                     return float_text(v.value, 5, "h", what.c_str());
                   },
                   [](literal::U32 v) { return fmt::format("{}u", v.value); },
                   [](literal::I32 v) {
                     // `-2147483648i` would be read as a minus applied to `2147483648i`, and that
                     // positive number does not fit an i32. Converting the abstract integer avoids
                     // this.
                     if (v.value == INT32_MIN) return std::string("i32(-2147483648)");
                     return fmt::format("{}i", v.value);
                   },
                   [&](literal::U64) -> std::string { fail(what + ": 64-bit integers cannot be written"); },
                   [&](literal::I64) -> std::string { fail(what + ": 64-bit integers cannot be written"); },
                   [](literal::Bool v) { return std::string(v.value ? "true" : "false"); },
                   [&](literal::AbstractInt v) {
                     // The same problem at the larger size: 9223372036854775808 does not fit an
                     // abstract integer, and there is no wider type to convert from.
                     if (v.value == INT64_MIN)
                       fail(what + ": the smallest abstract integer cannot be written");
                     return fmt::format("{}", v.value);
                   },
                   [&](literal::AbstractFloat v) { return float_text(v.value, 17, "", what.c_str()); }},
        l.value);
  }

  // `depth` is that of the enclosing expression; the step down to the items is added here, so
  // callers pass their own depth.
  std::string list(const ExpressionContext& c, const std::vector<Handle<Expression>>& items,
                   const std::string& what, int depth) {
    std::string text;
    for (const auto item : items) {
      if (!text.empty()) text += ", ";
      text += as_value(expression(c, item, what, depth + 1));
    }
    return text;
  }

  // Writes an expression according to its kind and asks `expression` for the operands, so that
  // baked names and remembered texts are used. Each case also settles the form: a path that starts
  // at a variable in memory stays a reference, so loads, stores and `&` can be applied to it,
  // while computed results are values.
  Text expression_uncached(const ExpressionContext& c, Handle<Expression> handle, const std::string& what,
                           int depth) {
    // Bounds the recursion: a chain of operands nested deeper than this ends in the error. A baked
    // operand is a leaf, so long computations inside a function are cut wherever a value has been
    // bound.
    if (depth > 256) fail(what + ": expressions nest too deeply");
    if (!c.expressions.contains(handle))
      fail(fmt::format("{}: expression {} is missing", what, handle.index()));
    const auto sub = [&](Handle<Expression> h) { return expression(c, h, what, depth + 1); };
    const auto val = [&](Handle<Expression> h) { return as_value(sub(h)); };
    const auto value = [](std::string text, bool primary = true) {
      return Text{std::move(text), Form::Value, primary};
    };
    const Expression& e = c.expressions[handle];
    return std::visit(
        Overloaded{
            [&](const expr::Literal& l) {
              std::string text = literal(l.value, what);
              // A negative literal is not primary, since a postfix operator after it would bind to
              // the digits before the minus.
              const bool negative = !text.empty() && text[0] == '-';
              return value(std::move(text), !negative);
            },
            [&](const expr::Constant& k) {
              if (k.constant.index() >= constant_names_.size()) fail(what + ": a constant is missing");
              return value(constant_names_[k.constant.index()]);
            },
            [&](const expr::Override& o) {
              if (o.override_.index() >= override_names_.size()) fail(what + ": an override is missing");
              return value(override_names_[o.override_.index()]);
            },
            [&](const expr::ZeroValue& z) {
              if (const auto zero = abstract_zero(z.ty)) return value(*zero);
              return value(type_name(z.ty, what) + "()");
            },
            [&](const expr::Compose& k) {
              return value(
                  fmt::format("{}({})", constructor_name(k.ty, what), list(c, k.components, what, depth)));
            },
            [&](const expr::Access& a) {
              const Text base = sub(a.base);
              const std::string index = val(a.index);
              // Indexing a value gives a value; indexing a variable or a pointer gives a reference
              // into it, which a store can target. For a pointer argument `p` the text is
              // `(*p)[i]`.
              if (base.form == Form::Value) return value(fmt::format("{}[{}]", postfix_base(base), index));
              return Text{fmt::format("{}[{}]", as_reference(base).text, index), Form::Reference, true};
            },
            [&](const expr::AccessIndex& a) {
              const TypeRef base_type = resolve(c, a.base, what);
              const Text base = sub(a.base);
              // For an access through a pointer, the member or element belongs to the pointee, so
              // the container is looked up there. `container` points into `base_type` or
              // `pointee`, which is why both are declared outside the branches.
              const TypeInner* container = &base_type.inner;
              TypeRef pointee;
              if (const auto* p = std::get_if<type::Pointer>(&base_type.inner)) {
                pointee = make(p->base, what);
                container = &pointee.inner;
              }
              // `[n]` serves arrays and matrices, and also a value pointer, whose structure
              // matches neither test below. Structs switch to `.name` and vectors to a letter, so
              // index 1 of a vector gives `.y`.
              std::string suffix = fmt::format("[{}]", a.index);
              if (const auto* s = std::get_if<type::Struct>(container)) {
                suffix = "." + member_name(*s, a.index, what);
              } else if (const auto* v = std::get_if<type::Vector>(container)) {
                // Checked before the cast, since a letter could otherwise name a component the
                // vector does not have: index 3 on a vec3 would become `.w`.
                if (a.index >= vector_count(v->size))
                  fail(what + ": a vector component index is out of range");
                suffix = std::string(".") + swizzle_letter(static_cast<SwizzleComponent>(a.index));
              }
              if (base.form == Form::Value) return value(postfix_base(base) + suffix);
              return Text{as_reference(base).text + suffix, Form::Reference, true};
            },
            [&](const expr::Splat& s) {
              // A concrete splat names its component type, as in `vec3<f32>(x)`. An abstract one
              // has no name to give and leaves it to inference, as in `vec3(1.0)`.
              const Scalar sc = scalar_of(resolve(c, s.value, what).inner, what);
              if (is_abstract(sc)) return value(fmt::format("vec{}({})", vector_count(s.size), val(s.value)));
              return value(
                  fmt::format("vec{}<{}>({})", vector_count(s.size), scalar(sc, what), val(s.value)));
            },
            [&](const expr::Swizzle& s) {
              std::string pattern;
              // Reads as many entries of the pattern as the result has components: size 2 with a
              // pattern that starts z, x gives `v.zx`, and later entries are ignored.
              for (std::uint32_t i = 0; i < vector_count(s.size); ++i)
                pattern += swizzle_letter(s.pattern[i]);
              return value(postfix_base(sub(s.vector)) + "." + pattern);
            },
            [&](const expr::FunctionArgument& a) -> Text {
              if (!c.function || a.index >= argument_names_.size()) fail(what + ": an argument is missing");
              const TypeRef ty = make(c.function->arguments[a.index].ty, what);
              // An argument of pointer type already holds a pointer, so it gets the Pointer form:
              // reading it writes `*p`, and passing it on adds no `&`.
              const bool pointer = std::holds_alternative<type::Pointer>(ty.inner);
              return Text{argument_names_[a.index], pointer ? Form::Pointer : Form::Value, true};
            },
            [&](const expr::GlobalVariable& g) -> Text {
              if (!module_.global_variables.contains(g.variable))
                fail(what + ": a global variable is missing");
              // The name of a texture or sampler stands for the resource itself, not for memory
              // that holds it, so it counts as a value and goes into calls without `&`. Other
              // globals are references.
              const bool handle_space =
                  module_.global_variables[g.variable].space.kind == AddressSpaceKind::Handle;
              return Text{global_names_[g.variable.index()], handle_space ? Form::Value : Form::Reference,
                          true};
            },
            [&](const expr::LocalVariable& l) -> Text {
              if (!c.function || l.variable.index() >= local_names_.size())
                fail(what + ": a local variable is missing");
              return Text{local_names_[l.variable.index()], Form::Reference, true};
            },
            [&](const expr::Load& l) {
              const Text pointer = sub(l.pointer);
              const TypeRef ty = resolve(c, l.pointer, what);
              // An atomic cannot be read by naming it. It needs `atomicLoad` with a pointer, so a
              // variable `n` gives `atomicLoad(&n)`.
              if (const auto* p = std::get_if<type::Pointer>(&ty.inner)) {
                if (std::holds_alternative<type::Atomic>(module_.types[p->base].inner))
                  return value(fmt::format("atomicLoad({})", as_pointer(pointer)));
              }
              // `*p` is not primary, so a later member access becomes `(*p).x`. For a reference no
              // operator is added: WGSL reads the memory by itself where a value is wanted, and
              // the bare name is enough.
              if (pointer.form == Form::Pointer) return value("*" + pointer.text, false);
              return value(pointer.text, pointer.primary);
            },
            [&](const expr::ImageSample& s) { return value(image_sample(c, s, what, depth)); },
            [&](const expr::ImageLoad& l) {
              // Arguments are matched by position, so the order has to be image, coordinate, array
              // index, then sample or level.
              std::string args = val(l.image) + ", " + val(l.coordinate);
              if (l.array_index) args += ", " + val(*l.array_index);
              if (l.sample) args += ", " + val(*l.sample);
              if (l.level) args += ", " + val(*l.level);
              return value(fmt::format("textureLoad({})", args));
            },
            [&](const expr::ImageQuery& q) {
              const std::string image = val(q.image);
              return value(std::visit(
                  Overloaded{
                      [&](const ImageQuerySize& s) {
                        return s.level ? fmt::format("textureDimensions({}, {})", image, val(*s.level))
                                       : fmt::format("textureDimensions({})", image);
                      },
                      [&](ImageQueryNumLevels) { return fmt::format("textureNumLevels({})", image); },
                      [&](ImageQueryNumLayers) { return fmt::format("textureNumLayers({})", image); },
                      [&](ImageQueryNumSamples) { return fmt::format("textureNumSamples({})", image); }},
                  q.query));
            },
            [&](const expr::Unary& u) {
              static constexpr std::array<const char*, 3> OPS = {"-", "!", "~"};
              const Text operand = sub(u.operand);
              const char* op = OPS.at(static_cast<std::size_t>(u.op));
              // A bare name is written as `-x`; longer text gets parentheses. That keeps the
              // negation of `-1i` as `-(-1i)`, where `--1i` would start with a different token.
              if (is_identifier(operand.text)) return value(op + operand.text, false);
              return value(fmt::format("{}({})", op, operand.text), false);
            },
            [&](const expr::Binary& b) {
              // Indexed by the numeric value of the operator, so the order here must follow the
              // enum. The same holds for the other tables in this class that are read with
              // `static_cast<std::size_t>`.
              static constexpr std::array<const char*, 18> OPS = {"+",  "-", "*",  "/",  "%",  "==",
                                                                  "!=", "<", "<=", ">",  ">=", "&",
                                                                  "^",  "|", "&&", "||", "<<", ">>"};
              // The surrounding parentheses make operator precedence irrelevant: a sum multiplied
              // by `c` comes out as `((a + b) * c)`. They also make the result primary, so a
              // postfix operator can follow directly.
              return value(fmt::format("({} {} {})", val(b.left), OPS.at(static_cast<std::size_t>(b.op)),
                                       val(b.right)));
            },
            [&](const expr::Select& s) {
              // The built-in takes the value for false first and the condition last, the reverse
              // of the usual reading order.
              return value(fmt::format("select({}, {}, {})", val(s.reject), val(s.accept), val(s.condition)));
            },
            [&](const expr::Derivative& d) {
              // The name is joined from two parts: the x axis with coarse control gives
              // `dpdxCoarse`, and with the empty third control it gives `dpdx`.
              static constexpr std::array<const char*, 3> AXES = {"dpdx", "dpdy", "fwidth"};
              static constexpr std::array<const char*, 3> CONTROLS = {"Coarse", "Fine", ""};
              return value(fmt::format("{}{}({})", AXES.at(static_cast<std::size_t>(d.axis)),
                                       CONTROLS.at(static_cast<std::size_t>(d.control)), val(d.operand)));
            },
            [&](const expr::Relational& r) -> Text {
              if (r.fun == RelationalFunction::All) return value(fmt::format("all({})", val(r.argument)));
              if (r.fun == RelationalFunction::Any) return value(fmt::format("any({})", val(r.argument)));
              fail(what + ": the nan and infinity tests have no built-in function");
            },
            [&](const expr::Math& m) {
              std::string args = val(m.arg);
              for (const auto& extra : {m.arg1, m.arg2, m.arg3}) {
                if (extra) args += ", " + val(*extra);
              }
              return value(fmt::format("{}({})", math_name(m.fun, what), args));
            },
            [&](const expr::As& a) {
              // Resolves the cast expression itself and not its operand, so the target already has
              // the operand's shape: converting a vec3<i32> to 32-bit floats gives `vec3<f32>(v)`.
              // Without `convert` the bits are kept and `bitcast` is written.
              const TypeRef target = resolve(c, handle, what);
              const std::string name = inner_name(target.inner, what);
              if (a.convert) return value(fmt::format("{}({})", name, val(a.operand)));
              return value(fmt::format("bitcast<{}>({})", name, val(a.operand)));
            },
            [&](const expr::ArrayLength& a) {
              // `arrayLength` takes a pointer to the array, so a reference gets a `&`, as in
              // `arrayLength(&buf.data)`.
              return value(fmt::format("arrayLength({})", as_pointer(sub(a.array))));
            },
            [&](const auto&) -> Text {
              // Results of statements are bound to names by the statement that produces them.
              fail(fmt::format("{}: expression {} is used before the statement that produces it", what,
                               handle.index()));
            },
        },
        e.kind);
  }

  // Member names are chosen per struct, the same way the declaration chooses them.
  std::string member_name(const type::Struct& st, std::uint32_t index, const std::string& what) {
    // An earlier member can change the name of a later one, so the names up to `index` are taken
    // again in order. With two members both called `a`, index 1 gives `a_1` because index 0 has
    // claimed `a` first.
    if (index >= st.members.size()) fail(what + ": a struct member index is out of range");
    Namer members;
    std::string name;
    for (std::uint32_t i = 0; i <= index; ++i) name = members.take(st.members[i].name.value_or("member"));
    return name;
  }

  std::string math_name(MathFunction fun, const std::string& what) {
    const auto index = static_cast<std::size_t>(fun);
    // Null entries in the table mark functions without a counterpart in WGSL; the range test keeps
    // a value past the table's end from being used as an index.
    if (index >= MATH_NAMES.size() || MATH_NAMES[index] == nullptr)
      fail(what + ": the outer product and the matrix inverse have no built-in function");
    return MATH_NAMES[index];
  }

  // Picks the built-in from the options of the sample. Gathers and depth comparisons are settled
  // first, and the level then chooses among the ordinary sampling functions. `offset` carries its
  // own leading comma and goes last in a call, so an absent offset leaves no trace.
  std::string image_sample(const ExpressionContext& c, const expr::ImageSample& s, const std::string& what,
                           int depth) {
    const auto val = [&](Handle<Expression> h) { return as_value(expression(c, h, what, depth + 1)); };
    const TypeRef image = resolve(c, s.image, what);
    const auto* t = std::get_if<type::Image>(&image.inner);
    if (!t) fail(what + ": a sample from something that is not a texture");
    const bool depth_image = std::holds_alternative<ImageClassDepth>(t->image_class);
    std::string args = val(s.image) + ", " + val(s.sampler) + ", " + val(s.coordinate);
    if (s.array_index) args += ", " + val(*s.array_index);
    const std::string offset = s.offset ? ", " + val(*s.offset) : std::string();
    if (s.clamp_to_edge) return fmt::format("textureSampleBaseClampToEdge({})", args);
    if (s.gather) {
      if (s.depth_ref) return fmt::format("textureGatherCompare({}, {}{})", args, val(*s.depth_ref), offset);
      // The component to gather is a leading argument for colour textures. A depth texture has a
      // single component, so its form leaves the argument out.
      if (depth_image) return fmt::format("textureGather({}{})", args, offset);
      return fmt::format("textureGather({}, {}{})", static_cast<int>(*s.gather), args, offset);
    }
    if (s.depth_ref) {
      const std::string ref = val(*s.depth_ref);
      // `textureSampleCompareLevel` reads the base level and needs no derivatives, while
      // `textureSampleCompare` derives the level from neighbouring fragments. Other ways to choose
      // a level have no comparing built-in.
      if (std::holds_alternative<SampleLevelZero>(s.level))
        return fmt::format("textureSampleCompareLevel({}, {}{})", args, ref, offset);
      if (std::holds_alternative<SampleLevelAuto>(s.level))
        return fmt::format("textureSampleCompare({}, {}{})", args, ref, offset);
      fail(what + ": a depth comparison samples at the base level or an implicit one only");
    }
    return std::visit(
        Overloaded{[&](SampleLevelAuto) { return fmt::format("textureSample({}{})", args, offset); },
                   [&](SampleLevelZero) {
                     // The level argument is an integer for depth textures and a float for the
                     // others, so the zero is spelled to match.
                     return fmt::format("textureSampleLevel({}, {}{})", args, depth_image ? "0i" : "0.0f",
                                        offset);
                   },
                   [&](SampleLevelExact l) {
                     return fmt::format("textureSampleLevel({}, {}{})", args, val(l.level), offset);
                   },
                   [&](SampleLevelBias b) {
                     return fmt::format("textureSampleBias({}, {}{})", args, val(b.bias), offset);
                   },
                   [&](SampleLevelGradient g) {
                     return fmt::format("textureSampleGrad({}, {}, {}{})", args, val(g.x), val(g.y), offset);
                   }},
        s.level);
  }

  // ---- functions

  struct FunctionState {
    // What stays fixed or accumulates while one body is written. The writing methods pass it by
    // reference, so a value bound by one statement is known to the following ones.
    const Function& function;
    ExpressionContext context;
    // `context` holds a pointer to this map, set once the object exists. A FunctionState must
    // therefore not be moved or copied afterwards, or the context would still refer to the old
    // object.
    std::unordered_map<std::uint32_t, Text> baked;
    // Indexed by expression handle. count_uses fills it before the body is written, and write_emit
    // reads it.
    std::vector<std::uint32_t> uses;
    Namer namer;
    std::string what;
  };

  // Counts how often an expression is named as an operand by other expressions and by statements.
  // write_emit binds an expression with a count above 1 to a `let`, so that neither its text nor
  // its work is repeated. An expression counts its operands even if it is itself unused, which can
  // lead to an additional `let` but does not change a value.
  void count_uses(const Function& f, std::vector<std::uint32_t>& uses) {
    uses.assign(f.expressions.size(), 0);
    const auto use = [&](Handle<Expression> h) {
      // A handle outside the arena is passed over here. If it is written later, `expression`
      // reports it with its number and place.
      if (h.index() < uses.size()) ++uses[h.index()];
    };
    const auto use_opt = [&](const std::optional<Handle<Expression>>& h) {
      if (h) use(*h);
    };
    for (const auto entry : f.expressions) {
      // An expression kind with operands needs its own case in this visitor. The catch-all at the
      // end counts nothing, so operands shared through a new kind would be repeated inline.
      std::visit(Overloaded{[&](const expr::Compose& k) {
                              for (const auto h : k.components) use(h);
                            },
                            [&](const expr::Access& a) {
                              use(a.base);
                              use(a.index);
                            },
                            [&](const expr::AccessIndex& a) { use(a.base); },
                            [&](const expr::Splat& s) { use(s.value); },
                            [&](const expr::Swizzle& s) { use(s.vector); },
                            [&](const expr::Load& l) { use(l.pointer); },
                            [&](const expr::ImageSample& s) {
                              use(s.image);
                              use(s.sampler);
                              use(s.coordinate);
                              use_opt(s.array_index);
                              use_opt(s.offset);
                              use_opt(s.depth_ref);
                              std::visit(Overloaded{[&](SampleLevelExact l) { use(l.level); },
                                                    [&](SampleLevelBias b) { use(b.bias); },
                                                    [&](SampleLevelGradient g) {
                                                      use(g.x);
                                                      use(g.y);
                                                    },
                                                    [](const auto&) {}},
                                         s.level);
                            },
                            [&](const expr::ImageLoad& l) {
                              use(l.image);
                              use(l.coordinate);
                              use_opt(l.array_index);
                              use_opt(l.sample);
                              use_opt(l.level);
                            },
                            [&](const expr::ImageQuery& q) {
                              use(q.image);
                              if (const auto* s = std::get_if<ImageQuerySize>(&q.query)) use_opt(s->level);
                            },
                            [&](const expr::Unary& u) { use(u.operand); },
                            [&](const expr::Binary& b) {
                              use(b.left);
                              use(b.right);
                            },
                            [&](const expr::Select& s) {
                              use(s.condition);
                              use(s.accept);
                              use(s.reject);
                            },
                            [&](const expr::Derivative& d) { use(d.operand); },
                            [&](const expr::Relational& r) { use(r.argument); },
                            [&](const expr::Math& m) {
                              use(m.arg);
                              use_opt(m.arg1);
                              use_opt(m.arg2);
                              use_opt(m.arg3);
                            },
                            [&](const expr::As& a) { use(a.operand); },
                            [&](const expr::ArrayLength& a) { use(a.array); }, [](const auto&) {}},
                 entry.value.kind);
    }
    count_block_uses(f.body, use, use_opt);
  }

  // Descends into nested blocks, since one expression may be used in several of them. The counting
  // lambdas are handed down, so the nested levels add to the same list. A use inside a loop counts
  // once, however often the loop runs.
  template <class Use, class UseOpt>
  void count_block_uses(const Block& block, const Use& use, const UseOpt& use_opt) {
    for (const auto& statement : block) {
      std::visit(Overloaded{[&](const stmt::Block& b) { count_block_uses(b.block, use, use_opt); },
                            [&](const stmt::If& s) {
                              use(s.condition);
                              count_block_uses(s.accept, use, use_opt);
                              count_block_uses(s.reject, use, use_opt);
                            },
                            [&](const stmt::Switch& s) {
                              use(s.selector);
                              for (const auto& k : s.cases) count_block_uses(k.body, use, use_opt);
                            },
                            [&](const stmt::Loop& s) {
                              count_block_uses(s.body, use, use_opt);
                              count_block_uses(s.continuing, use, use_opt);
                              use_opt(s.break_if);
                            },
                            [&](const stmt::Return& s) { use_opt(s.value); },
                            [&](const stmt::Store& s) {
                              use(s.pointer);
                              use(s.value);
                            },
                            [&](const stmt::ImageStore& s) {
                              use(s.image);
                              use(s.coordinate);
                              use_opt(s.array_index);
                              use(s.value);
                            },
                            [&](const stmt::Atomic& s) {
                              use(s.pointer);
                              use_opt(s.fun.compare);
                              use(s.value);
                            },
                            [&](const stmt::WorkGroupUniformLoad& s) { use(s.pointer); },
                            [&](const stmt::Call& s) {
                              for (const auto h : s.arguments) use(h);
                            },
                            [&](const stmt::SubgroupBallot& s) { use_opt(s.predicate); },
                            [&](const stmt::SubgroupGather& s) {
                              use(s.argument);
                              std::visit(Overloaded{[&](GatherBroadcast g) { use(g.index); },
                                                    [&](GatherShuffle g) { use(g.index); },
                                                    [&](GatherShuffleDown g) { use(g.delta); },
                                                    [&](GatherShuffleUp g) { use(g.delta); },
                                                    [&](GatherShuffleXor g) { use(g.mask); },
                                                    [&](GatherQuadBroadcast g) { use(g.index); },
                                                    [](const auto&) {}},
                                         s.mode);
                            },
                            [&](const stmt::SubgroupCollectiveOperation& s) { use(s.argument); },
                            [](const auto&) {}},
                 statement.kind);
    }
  }

  // Writes attributes and signature, then the body; `ep` is null for an ordinary function. The
  // names of arguments and locals sit in members that are replaced here, so one function has to be
  // finished before the next is started.
  void write_function(std::string& out, const Function& f, const std::string& name, const EntryPoint* ep) {
    const std::string what = (ep ? "entry point " : "function ") + name;
    // Starting from a copy of the module scope keeps a local from hiding a module item that the
    // body refers to. The claims made here go away with the copy, so two functions can both have
    // an `x`.
    Namer namer = global_namer_;
    argument_names_.clear();
    local_names_.clear();
    for (const auto& arg : f.arguments) argument_names_.push_back(namer.take(arg.name.value_or("arg")));

    if (f.diagnostic_filter_leaf) {
      // Stops at the module's own leaf, which leaves the filters added for this function.
      for (const auto& filter : filter_chain(*f.diagnostic_filter_leaf, module_.diagnostic_filter_leaf)) {
        out += fmt::format("@diagnostic({})\n", filter);
      }
    }
    if (ep) out += entry_point_attributes(*ep, what);
    out += fmt::format("fn {}(", name);
    for (std::size_t i = 0; i < f.arguments.size(); ++i) {
      const auto& arg = f.arguments[i];
      if (i > 0) out += ", ";
      const std::string arg_what = fmt::format("{} argument {}", what, argument_names_[i]);
      if (arg.binding) out += binding_attributes(*arg.binding, arg_what);
      out += fmt::format("{}: {}", argument_names_[i], type_name(arg.ty, arg_what));
    }
    out += ")";
    if (f.result) {
      out += " -> ";
      if (f.result->binding) out += binding_attributes(*f.result->binding, what + " result");
      out += type_name(f.result->ty, what + " result");
    }
    // A stub keeps the signature and returns a zero value where there is a result: `-> f32` gets
    // `return f32();`. The body is not visited in this mode, so its expressions and statements add
    // no extensions to the head.
    if (options_.header_stubs) {
      if (f.result) {
        out += fmt::format(" {{\n    return {}();\n}}\n\n", type_name(f.result->ty, what + " result"));
      } else {
        out += " {}\n\n";
      }
      return;
    }
    out += " {\n";

    FunctionState state{
        f, ExpressionContext{f.expressions, &f, nullptr, nullptr, nullptr}, {}, {}, std::move(namer), what};
    // The context is completed after `state` exists, because the map lives inside it. The typifier
    // and the text memo are locals of this call: expression indices mean something different in
    // the next function, so neither may be carried over.
    state.context.baked = &state.baked;
    Typifier types;
    std::unordered_map<std::uint32_t, Text> texts;
    state.context.types = &types;
    state.context.texts = &texts;
    count_uses(f, state.uses);
    // An unnamed local (a temporary of the lowering, such as the result of a short-circuit) gets a
    // made-up name in the form of the generated value names, `_l` and its index.
    for (const auto entry : f.local_variables) {
      local_names_.push_back(
          state.namer.take(entry.value.name.value_or(fmt::format("_l{}", entry.handle.index()))));
    }
    // Named expressions take their names before generated ones, so the source's names win.
    std::unordered_map<std::uint32_t, std::string> named;
    for (const auto& entry : f.named_expressions) named[entry.first.index()] = state.namer.take(entry.second);
    // Kept as a member so that write_emit can ask whether an expression has a name and result_name
    // can return it.
    named_ = std::move(named);

    // Variables are declared at the top and before the named values, because a named reference to
    // a local is bound as `let p = &x;` and needs `x` to be declared.
    for (const auto entry : f.local_variables) {
      const auto& var = entry.value;
      const std::string& local = local_names_[entry.handle.index()];
      const std::string var_what = fmt::format("{} variable {}", what, local);
      std::string text = fmt::format("    var {}: {}", local, type_name(var.ty, var_what));
      if (var.init) text += " = " + as_value(expression(state.context, *var.init, var_what, 0));
      out += text + ";\n";
    }
    // Named values that no emit statement evaluates (references to variables, constants, literals)
    // are bound once here, so their names survive.
    for (const auto& entry : f.named_expressions) {
      if (!f.expressions.contains(entry.first)) fail(fmt::format("{}: a named expression is missing", what));
      const Expression& e = f.expressions[entry.first];
      // Arguments are not in this list because they already appear under their own names. A
      // texture or sampler global has the Value form and is left out too, since a `let` cannot
      // hold one.
      const bool bindable =
          std::holds_alternative<expr::Literal>(e.kind) || std::holds_alternative<expr::Constant>(e.kind) ||
          std::holds_alternative<expr::Override>(e.kind) || std::holds_alternative<expr::ZeroValue>(e.kind) ||
          std::holds_alternative<expr::LocalVariable>(e.kind) ||
          (std::holds_alternative<expr::GlobalVariable>(e.kind) &&
           expression(state.context, entry.first, what, 0).form == Form::Reference);
      if (bindable) bake(out, state, entry.first, expression(state.context, entry.first, what, 0), "    ");
    }
    write_block(out, state, f.body, 1);
    out += "}\n\n";
  }

  std::string entry_point_attributes(const EntryPoint& ep, const std::string& what) {
    std::string text;
    if (ep.early_depth_test) {
      text +=
          std::visit(Overloaded{[](EarlyDepthTestForce) { return std::string("@early_depth_test(force)\n"); },
                                [](EarlyDepthTestAllow a) {
                                  static constexpr std::array<const char*, 3> NAMES = {
                                      "greater_equal", "less_equal", "unchanged"};
                                  return fmt::format("@early_depth_test({})\n",
                                                     NAMES.at(static_cast<std::size_t>(a.conservative)));
                                }},
                     *ep.early_depth_test);
    }
    switch (ep.stage) {
      case ShaderStage::Vertex:
        return text + "@vertex\n";
      case ShaderStage::Fragment:
        return text + "@fragment\n";
      case ShaderStage::Compute: {
        std::array<std::string, 3> sizes;
        for (std::size_t i = 0; i < 3; ++i) {
          const std::optional<Handle<Expression>> dim =
              ep.workgroup_size_overrides ? (*ep.workgroup_size_overrides)[i] : std::nullopt;
          // An override expression takes the place of the fixed number on its axis, so a zero is
          // refused just where no such expression exists.
          if (!dim && ep.workgroup_size[i] == 0) fail(what + ": a workgroup size of zero");
          sizes[i] = dim ? global_expression(*dim, what + " workgroup size").text
                         : fmt::format("{}", ep.workgroup_size[i]);
        }
        // Trailing sizes of 1 are the default and are dropped: 8, 8, 1 becomes `8, 8` and 64, 1, 1
        // becomes `64`. A 1 in the middle stays, as in `8, 1, 4`, because the sizes are matched by
        // position, and the first one is kept in all cases.
        std::size_t count = 3;
        while (count > 1 && sizes[count - 1] == "1") --count;
        std::string list = sizes[0];
        for (std::size_t i = 1; i < count; ++i) list += ", " + sizes[i];
        return text + fmt::format("@compute @workgroup_size({})\n", list);
      }
      case ShaderStage::Task:
      case ShaderStage::Mesh:
        break;
    }
    fail(what + ": task and mesh stages cannot be written");
  }

  // True for the kinds whose value must be taken where they are emitted: they read memory.
  static bool reads_memory(const Expression& e) {
    // write_emit binds these where they are emitted, even for a single use. Suppose `x` is loaded,
    // then assigned, and then the loaded value is used: writing `x` at the point of use would give
    // the new value, while the `let` keeps the old one.
    return std::holds_alternative<expr::Load>(e.kind) || std::holds_alternative<expr::ImageLoad>(e.kind) ||
           std::holds_alternative<expr::ImageSample>(e.kind) ||
           std::holds_alternative<expr::ImageQuery>(e.kind) ||
           std::holds_alternative<expr::ArrayLength>(e.kind) ||
           std::holds_alternative<expr::Derivative>(e.kind);
  }

  std::string result_name(FunctionState& s, Handle<Expression> handle) {
    // Source names were claimed when the function started and are returned as they are. A
    // generated name carries the handle index, so expression 12 becomes `_e12`, or a numbered
    // variant if that name is held already.
    if (const auto it = named_.find(handle.index()); it != named_.end()) return it->second;
    return s.namer.take(fmt::format("_e{}", handle.index()));
  }

  // Writes `let name[: T] = text;` for `handle` and makes later uses refer to the name.
  void bake(std::string& out, FunctionState& s, Handle<Expression> handle, const Text& text,
            const std::string& indent) {
    const TypeRef ty = resolve(s.context, handle, s.what);
    const std::string name = result_name(s, handle);
    // A reference has to be bound as `let p = &x;`, because without the `&` the `let` would hold
    // the value read from `x`. The Pointer form recorded below then makes later reads write `*p`.
    const bool pointer = std::holds_alternative<type::Pointer>(ty.inner) ||
                         std::holds_alternative<type::ValuePointer>(ty.inner);
    const std::string init = pointer ? as_pointer(text) : as_value(text);
    out += fmt::format("{}let {}{} = {};\n", indent, name, annotation(ty, s.what + " value " + name), init);
    s.baked[handle.index()] = Text{name, pointer ? Form::Pointer : Form::Value, true};
    // Texts remembered so far may spell this value out inline.
    // A fresh map, since clearing keeps every bucket and a long body bakes many values.
    if (!s.context.texts->empty()) *s.context.texts = {};
  }

  // Decides for each expression in the range between a `let` here and inline text at its use. A
  // name, a read of memory or more than one use leads to a `let`: a sum used twice becomes `let
  // _e5 = (a + b);`, while a sum used once stays inline. The range is walked in order, so a later
  // expression refers to the names just bound for earlier ones.
  void write_emit(std::string& out, FunctionState& s, Range<Expression> range, const std::string& indent) {
    for (const auto handle : range) {
      if (!s.function.expressions.contains(handle))
        fail(fmt::format("{}: emitted expression {} is missing", s.what, handle.index()));
      const Expression& e = s.function.expressions[handle];
      const bool is_named = named_.count(handle.index()) != 0;
      const bool used_often = s.uses[handle.index()] > 1;
      if (!is_named && !reads_memory(e) && !used_often) continue;
      if (!is_named && s.uses[handle.index()] == 0 && !reads_memory(e)) continue;
      const Text text = expression(s.context, handle, s.what, 0);
      const TypeRef ty = resolve(s.context, handle, s.what);
      const bool pointer = std::holds_alternative<type::Pointer>(ty.inner) ||
                           std::holds_alternative<type::ValuePointer>(ty.inner);
      // Unnamed address computations stay inline: they read nothing and a pointer to a handle
      // space value cannot be bound.
      if (pointer && !is_named) continue;
      bake(out, s, handle, text, indent);
    }
  }

  // Binds a statement's result expression.
  void bind_result(std::string& out, FunctionState& s, std::optional<Handle<Expression>> result,
                   const std::string& call, const std::string& indent) {
    // Without a result the call stands as a statement of its own. With one it is bound without
    // asking how often it is used, so the call appears once, at this place, and later uses repeat
    // just the name.
    if (!result) {
      out += indent + call + ";\n";
      return;
    }
    bake(out, s, *result, Text{call, Form::Value, true}, indent);
  }

  // Writes the statements in order, four spaces per level, with the function body at level 1.
  // Operands go through `val` and `ptr`, which use the names baked so far, so the statements must
  // be written in the order they run.
  void write_block(std::string& out, FunctionState& s, const Block& block, int level) {
    if (level > 128) fail(s.what + ": blocks nest too deeply");
    const std::string indent(static_cast<std::size_t>(level) * 4, ' ');
    const auto val = [&](Handle<Expression> h) { return as_value(expression(s.context, h, s.what, 0)); };
    const auto ptr = [&](Handle<Expression> h) { return as_pointer(expression(s.context, h, s.what, 0)); };
    for (const auto& statement : block) {
      std::visit(
          Overloaded{
              [&](const stmt::Emit& e) { write_emit(out, s, e.range, indent); },
              [&](const stmt::Block& b) {
                out += indent + "{\n";
                write_block(out, s, b.block, level + 1);
                out += indent + "}\n";
              },
              [&](const stmt::If& i) {
                out += fmt::format("{}if {} {{\n", indent, val(i.condition));
                write_block(out, s, i.accept, level + 1);
                // An empty else branch is left out. One that holds a single `if` is still written
                // as a nested block and not as `else if`.
                if (!i.reject.empty()) {
                  out += indent + "} else {\n";
                  write_block(out, s, i.reject, level + 1);
                }
                out += indent + "}\n";
              },
              [&](const stmt::Switch& sw) { write_switch(out, s, sw, level); },
              [&](const stmt::Loop& l) {
                out += indent + "loop {\n";
                write_block(out, s, l.body, level + 1);
                // The `continuing` block appears when it has statements or a break condition;
                // otherwise the loop goes without it.
                if (!l.continuing.empty() || l.break_if) {
                  out += indent + "    continuing {\n";
                  write_block(out, s, l.continuing, level + 2);
                  // `break if` has to be the last statement of `continuing`. Written after that
                  // block's statements, the condition can also use the values bound in them.
                  if (l.break_if) out += fmt::format("{}        break if {};\n", indent, val(*l.break_if));
                  out += indent + "    }\n";
                }
                out += indent + "}\n";
              },
              [&](const stmt::Break&) { out += indent + "break;\n"; },
              [&](const stmt::Continue&) { out += indent + "continue;\n"; },
              [&](const stmt::Return& r) {
                out += r.value ? fmt::format("{}return {};\n", indent, val(*r.value)) : indent + "return;\n";
              },
              [&](const stmt::Kill&) { out += indent + "discard;\n"; },
              [&](const stmt::ControlBarrier& b) { write_barrier(out, s, b.barrier, indent); },
              [&](const stmt::MemoryBarrier& b) { write_barrier(out, s, b.barrier, indent); },
              [&](const stmt::Store& st) {
                const TypeRef ty = resolve(s.context, st.pointer, s.what);
                const Text pointer = expression(s.context, st.pointer, s.what, 0);
                // An atomic cannot be assigned with `=`, so the pointee type decides whether the
                // store becomes a call to `atomicStore`.
                if (const auto* p = std::get_if<type::Pointer>(&ty.inner)) {
                  if (std::holds_alternative<type::Atomic>(module_.types[p->base].inner)) {
                    out +=
                        fmt::format("{}atomicStore({}, {});\n", indent, as_pointer(pointer), val(st.value));
                    // Leaves just the lambda for this statement; the loop over the block goes on
                    // with the next one.
                    return;
                  }
                }
                // A pointer argument or a bound pointer needs the `*`, as in `*p = v;`. A
                // reference such as `a.b[1]` is assigned to directly.
                const std::string target = pointer.form == Form::Pointer ? "*" + pointer.text : pointer.text;
                out += fmt::format("{}{} = {};\n", indent, target, val(st.value));
              },
              [&](const stmt::ImageStore& st) {
                std::string args = val(st.image) + ", " + val(st.coordinate);
                if (st.array_index) args += ", " + val(*st.array_index);
                out += fmt::format("{}textureStore({}, {});\n", indent, args, val(st.value));
              },
              [&](const stmt::Atomic& a) {
                static constexpr std::array<const char*, 8> NAMES = {
                    "atomicAdd", "atomicSub", "atomicAnd", "atomicXor",
                    "atomicOr",  "atomicMin", "atomicMax", "atomicExchange"};
                std::string call;
                // An exchange with a comparison has its own built-in, which takes the expected
                // value before the new one. If its result type is a predeclared one, `annotation`
                // leaves the `let` without a type.
                if (a.fun.compare) {
                  if (a.fun.op != AtomicOperation::Exchange) fail(s.what + ": only an exchange can compare");
                  call = fmt::format("atomicCompareExchangeWeak({}, {}, {})", ptr(a.pointer),
                                     val(*a.fun.compare), val(a.value));
                } else {
                  call = fmt::format("{}({}, {})", NAMES.at(static_cast<std::size_t>(a.fun.op)),
                                     ptr(a.pointer), val(a.value));
                }
                bind_result(out, s, a.result, call, indent);
              },
              [&](const stmt::ImageAtomic&) { fail(s.what + ": texture atomics cannot be written"); },
              [&](const stmt::WorkGroupUniformLoad& w) {
                bind_result(out, s, w.result, fmt::format("workgroupUniformLoad({})", ptr(w.pointer)),
                            indent);
              },
              [&](const stmt::Call& call) {
                if (call.function.index() >= function_names_.size())
                  fail(s.what + ": a call to a missing function");
                std::string args;
                for (const auto h : call.arguments) {
                  if (!args.empty()) args += ", ";
                  const TypeRef ty = resolve(s.context, h, s.what);
                  // A parameter of pointer type needs an address, so a local passed by pointer is
                  // written as `&x`. Through `val` the same reference would come out as `x` and
                  // pass its value.
                  const bool pointer = std::holds_alternative<type::Pointer>(ty.inner) ||
                                       std::holds_alternative<type::ValuePointer>(ty.inner);
                  args += pointer ? ptr(h) : val(h);
                }
                bind_result(out, s, call.result,
                            fmt::format("{}({})", function_names_[call.function.index()], args), indent);
              },
              [&](const stmt::RayQuery&) { fail(s.what + ": ray queries cannot be written"); },
              [&](const stmt::SubgroupBallot& b) {
                // The subgroup statements set this flag themselves, which is what brings `enable
                // subgroups;` into the head. A new subgroup statement has to do the same.
                needs_subgroups_ = true;
                // Without a predicate the ballot is given `true`, so the invocations that take
                // part all count as voting yes.
                bind_result(out, s, b.result,
                            fmt::format("subgroupBallot({})", b.predicate ? val(*b.predicate) : "true"),
                            indent);
              },
              [&](const stmt::SubgroupGather& g) {
                needs_subgroups_ = true;
                const std::string arg = val(g.argument);
                const std::string call = std::visit(
                    Overloaded{
                        [&](GatherBroadcastFirst) { return fmt::format("subgroupBroadcastFirst({})", arg); },
                        [&](GatherBroadcast m) {
                          return fmt::format("subgroupBroadcast({}, {})", arg, val(m.index));
                        },
                        [&](GatherShuffle m) {
                          return fmt::format("subgroupShuffle({}, {})", arg, val(m.index));
                        },
                        [&](GatherShuffleDown m) {
                          return fmt::format("subgroupShuffleDown({}, {})", arg, val(m.delta));
                        },
                        [&](GatherShuffleUp m) {
                          return fmt::format("subgroupShuffleUp({}, {})", arg, val(m.delta));
                        },
                        [&](GatherShuffleXor m) {
                          return fmt::format("subgroupShuffleXor({}, {})", arg, val(m.mask));
                        },
                        [&](GatherQuadBroadcast m) {
                          return fmt::format("quadBroadcast({}, {})", arg, val(m.index));
                        },
                        [&](GatherQuadSwap m) {
                          static constexpr std::array<const char*, 3> DIRS = {"X", "Y", "Diagonal"};
                          return fmt::format("quadSwap{}({})", DIRS.at(static_cast<std::size_t>(m.direction)),
                                             arg);
                        }},
                    g.mode);
                bind_result(out, s, g.result, call, indent);
              },
              [&](const stmt::SubgroupCollectiveOperation& o) {
                needs_subgroups_ = true;
                static constexpr std::array<const char*, 9> OPS = {"All", "Any", "Add", "Mul", "Min",
                                                                   "Max", "And", "Or",  "Xor"};
                const char* op = OPS.at(static_cast<std::size_t>(o.op));
                std::string name;
                // A reduction is named after the operation alone, as in `subgroupAdd`. A scan puts
                // its kind in the middle, as in `subgroupInclusiveAdd` or `subgroupExclusiveMul`.
                if (o.collective_op == CollectiveOperation::Reduce) {
                  name = fmt::format("subgroup{}", op);
                } else {
                  if (o.op != SubgroupOperation::Add && o.op != SubgroupOperation::Mul)
                    fail(s.what + ": only sums and products have scan forms");
                  name = fmt::format(
                      "subgroup{}{}",
                      o.collective_op == CollectiveOperation::InclusiveScan ? "Inclusive" : "Exclusive", op);
                }
                bind_result(out, s, o.result, fmt::format("{}({})", name, val(o.argument)), indent);
              },
          },
          statement.kind);
    }
  }

  // Control barriers and memory barriers both come here and are written alike. Several bits give
  // several calls, storage first. With no bits set, `workgroupBarrier();` is still written, so the
  // statement does not vanish from the text.
  void write_barrier(std::string& out, FunctionState& s, Barrier barrier, const std::string& indent) {
    if ((barrier.bits & Barrier::SUB_GROUP) != 0) fail(s.what + ": a subgroup barrier cannot be written");
    if ((barrier.bits & Barrier::STORAGE) != 0) out += indent + "storageBarrier();\n";
    if ((barrier.bits & Barrier::TEXTURE) != 0) out += indent + "textureBarrier();\n";
    if ((barrier.bits & Barrier::WORK_GROUP) != 0 || barrier.bits == 0)
      out += indent + "workgroupBarrier();\n";
  }

  // WGSL cases do not fall through, so a run of empty cases that do is folded into the selectors
  // of the case that ends it: empty cases 1 and 2 before a case 3 with a body give `case 1i, 2i,
  // 3i: {`.
  void write_switch(std::string& out, FunctionState& s, const stmt::Switch& sw, int level) {
    const std::string indent(static_cast<std::size_t>(level) * 4, ' ');
    out += fmt::format("{}switch {} {{\n", indent, as_value(expression(s.context, sw.selector, s.what, 0)));
    std::vector<std::string> selectors;
    for (const auto& c : sw.cases) {
      // Selectors carry the same suffixes as literals, so they match the type of the value
      // switched on, and the smallest i32 needs the same conversion as in `literal`.
      selectors.push_back(std::visit(Overloaded{[](std::int32_t v) {
                                                  return v == INT32_MIN ? std::string("i32(-2147483648)")
                                                                        : fmt::format("{}i", v);
                                                },
                                                [](std::uint32_t v) { return fmt::format("{}u", v); },
                                                [](SwitchDefault) { return std::string("default"); }},
                                     c.value));
      if (c.fall_through) {
        if (!c.body.empty()) fail(s.what + ": a switch case that falls through must have an empty body");
        continue;
      }
      std::string list = selectors[0];
      for (std::size_t i = 1; i < selectors.size(); ++i) list += ", " + selectors[i];
      // Emptied before the body is written, so the next case starts with a list of its own.
      selectors.clear();
      // A default on its own is written as `default:`. When it is joined with other selectors it
      // stays in the list, as in `case 1i, default:`.
      out += fmt::format("{}    {} {{\n", indent, list == "default" ? "default:" : "case " + list + ":");
      write_block(out, s, c.body, level + 2);
      out += indent + "    }\n";
    }
    // Selectors still waiting here have no body to belong to, which happens when the final case is
    // marked as falling through.
    if (!selectors.empty()) fail(s.what + ": the last switch case falls through");
    out += indent + "}\n";
  }

  // Held by reference, so the module and the options must outlive the writer. In write_module they
  // do, since the writer exists for a single expression.
  const Module& module_;
  const WriterOptions& options_;
  // The module scope. Complete after name_module_items, and copied at the start of each function
  // instead of being added to.
  Namer global_namer_;
  std::unordered_map<std::uint32_t, std::string> type_names_;
  // This list and the next three are read by handle index; the entry point names are read by
  // position in the module's list.
  std::vector<std::string> constant_names_;
  std::vector<std::string> override_names_;
  std::vector<std::string> global_names_;
  std::vector<std::string> function_names_;
  std::vector<std::string> entry_point_names_;
  // Of the function being written.
  std::vector<std::string> argument_names_;
  std::vector<std::string> local_names_;
  // Source names by expression index, claimed before the body is written and whether or not the
  // expression ends up bound.
  std::unordered_map<std::uint32_t, std::string> named_;
  // Types and texts of module-scope expressions. Function bodies use separate ones, because their
  // expressions live in another arena where the same index means another expression.
  Typifier global_types_;
  std::unordered_map<std::uint32_t, Text> global_texts_;
  // This flag and the ones below are set while the body is written and read when run builds the
  // head. Nothing clears them, which is fine for an object that runs once.
  bool needs_f16_ = false;
  bool needs_subgroups_ = false;
  bool needs_blend_src_ = false;
  bool needs_clip_distances_ = false;
  bool needs_primitive_index_ = false;
};

}  // namespace

// Either the complete text or an error comes back: a failure part way through discards what was
// written so far and keeps just the message. Failure is a type private to the writer, so it has to
// be turned into a WriteError before it can reach a caller.
base::Expected<std::string, WriteError> write_module(const ir::Module& module, const WriterOptions& options) {
  try {
    return ModuleWriter(module, options).run();
  } catch (const Failure& failure) {
    return base::Unexpected(WriteError{failure.message});
  }
}

}  // namespace platform::shader::wgsl
