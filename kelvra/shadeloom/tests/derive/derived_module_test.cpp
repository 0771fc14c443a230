#include "shadeloom/derive/derived_module.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "platform/base/panic.hpp"
#include "platform/shader/ir/module.hpp"
#include "platform/shader/spirv/writer.hpp"
#include "platform/shader/valid/validator.hpp"
#include "platform/shader/wgsl/parser.hpp"
#include "platform/shader/wgsl/writer.hpp"
#include "platform/testing/panic_text.hpp"
#include "platform/testing/spirv_val.hpp"

namespace derived_module_test {

namespace ir = platform::shader::ir;
using shadeloom::derive::DerivedModule;
using shadeloom::derive::SharedExpressionArena;
using shadeloom::derive::SharedExpressionMap;

constexpr std::uint64_t SPAN_SHIFT = 21;

ir::Module parse(const char* source) {
  auto module = platform::shader::wgsl::parse_str(source);
  if (!module) {
    ADD_FAILURE() << module.error().message;
    return {};
  }
  return std::move(*module);
}

std::string validation_error(const ir::Module& module) {
  auto info = platform::shader::valid::validate(module);
  return info ? std::string() : info.error().describe();
}

// The module as WGSL, with the writer's numbered temporaries (`_e12`) renumbered per function in order
// of first appearance: a rebuilt module numbers its expressions differently.
std::string wgsl(const ir::Module& module) {
  auto text = platform::shader::wgsl::write_module(module);
  if (!text) return "write error: " + text.error().message;
  std::string out;
  std::map<std::string, std::size_t> renamed;
  const std::string& in = *text;
  for (std::size_t i = 0; i < in.size();) {
    if (in.compare(i, 4, "\nfn ") == 0) renamed.clear();
    const bool starts = in.compare(i, 2, "_e") == 0 && i + 2 < in.size() && std::isdigit(in[i + 2]) != 0 &&
                        (i == 0 || (std::isalnum(in[i - 1]) == 0 && in[i - 1] != '_'));
    if (!starts) {
      out += in[i++];
      continue;
    }
    std::size_t end = i + 2;
    while (end < in.size() && std::isdigit(in[end]) != 0) ++end;
    const auto [it, fresh] = renamed.try_emplace(in.substr(i, end - i), renamed.size());
    out += "_t" + std::to_string(it->second);
    i = end;
  }
  return out;
}

// Every item of the attached source, kind by kind in arena order. Overrides go first so that an
// override-sized array does not pull its override ahead of the others.
void import_everything(DerivedModule& derived, const ir::Module& source) {
  for (const auto entry : source.overrides) derived.import_pipeline_override(entry.handle);
  for (const auto entry : source.types) derived.import_type(entry.handle);
  for (const auto entry : source.constants) derived.import_const(entry.handle);
  for (const auto entry : source.global_variables) derived.import_global(entry.handle);
  for (const auto entry : source.functions)
    derived.import_function_if_new(entry.value, source.functions.get_span(entry.handle));
}

ir::Type scalar_type(ir::ScalarKind kind, const char* name = nullptr) {
  ir::Type type;
  if (name != nullptr) type.name = name;
  type.inner = ir::type::Scalar{ir::Scalar{kind, 4}};
  return type;
}

ir::Expression f32_literal(float value) { return ir::expr::Literal{ir::Literal{ir::Literal::F32{value}}}; }

// A WGSL module touching most of what a shader is made of: nested structures and arrays, a uniform,
// storage and workgroup memory, a texture, override-sized arrays, loops, switches, calls with results.
constexpr const char* RICH_SOURCE = R"(
struct Light {
  position: vec3<f32>,
  color: vec4<f32>,
}
struct Lights {
  count: u32,
  items: array<Light, 4>,
}
const SCALE: f32 = 2.0;
const OFFSET = vec3<f32>(1.0, 2.0, 3.0);
override BIAS: f32 = 0.5;
override LANES: u32 = 16u;
@group(0) @binding(0) var<uniform> lights: Lights;
@group(0) @binding(1) var tex: texture_2d<f32>;
@group(0) @binding(2) var samp: sampler;
@group(0) @binding(3) var<storage, read_write> counter: atomic<u32>;
var<private> seed: u32 = 7u;
var<workgroup> shared_values: array<f32, 64>;
var<workgroup> lane_values: array<f32, LANES>;

fn attenuate(d: f32) -> f32 {
  return 1.0 / max(d * d, 0.0001) * SCALE;
}

fn shade(p: vec3<f32>) -> vec4<f32> {
  var total = vec4<f32>(0.0);
  for (var i = 0u; i < lights.count; i++) {
    let l = lights.items[i];
    let d = distance(l.position + OFFSET, p);
    total += l.color * attenuate(d);
    if (total.w > 4.0) { break; }
  }
  switch (seed % 3u) {
    case 0u: { total.x = total.x + BIAS; }
    case 1u, 2u: { total = total.zyxw; }
    default: {}
  }
  return select(total, vec4<f32>(1.0), total.x < 0.0);
}

@fragment
fn fs_main(@location(0) uv: vec2<f32>, @builtin(position) pos: vec4<f32>) -> @location(0) vec4<f32> {
  let base = textureSample(tex, samp, uv);
  return base * shade(pos.xyz);
}

@compute @workgroup_size(64)
fn cs_main(@builtin(local_invocation_index) idx: u32) {
  shared_values[idx] = f32(idx);
  lane_values[idx % LANES] = shared_values[idx];
  workgroupBarrier();
  let before = atomicAdd(&counter, 1u);
  loop {
    seed = seed * 1103515245u + before;
    if (seed > 100u) { break; }
    continuing { seed += 1u; }
  }
}
)";

// Copying every item of a module rebuilds the same module: the same WGSL text, and it validates.
TEST(Derive, CopyOfEveryItemWritesTheSameShader) {
  const ir::Module source = parse(RICH_SOURCE);
  ASSERT_EQ(validation_error(source), "");
  DerivedModule derived;
  derived.set_shader_source(source, 0);
  import_everything(derived, source);
  const ir::Module copy = std::move(derived).into_module_with_entrypoints();
  EXPECT_EQ(validation_error(copy), "");
  EXPECT_EQ(wgsl(copy), wgsl(source));
}

// Items of a source attached again, or of another source with equal items, map to the items already
// there; so do equal items under other source handles.
TEST(Derive, EqualItemsDeduplicateAcrossReattachedSources) {
  const ir::Module first = parse(RICH_SOURCE);
  DerivedModule derived;
  derived.set_shader_source(first, 0);
  import_everything(derived, first);
  const auto sizes = [&] {
    return std::vector<std::size_t>{derived.types().size(),     derived.constants().size(),
                                    derived.overrides().size(), derived.global_variables().size(),
                                    derived.functions().size(), derived.global_expressions().use()->size()};
  };
  const auto before = sizes();
  ir::Handle<ir::Type> light;
  for (const auto entry : first.types) {
    if (entry.value.name == "Light") light = entry.handle;
  }
  const auto first_light = derived.import_type(light);
  const auto first_scale = derived.import_const(ir::Handle<ir::Constant>::from_index(0));
  const auto first_bias = derived.import_pipeline_override(ir::Handle<ir::Override>::from_index(0));
  const auto first_seed = derived.import_global(ir::Handle<ir::GlobalVariable>::from_index(4));

  // The same source again: the maps are cleared, so equality has to find the items.
  derived.set_shader_source(first, 5);
  import_everything(derived, first);
  EXPECT_EQ(sizes(), before);
  EXPECT_EQ(derived.import_type(light), first_light);
  EXPECT_EQ(derived.import_const(ir::Handle<ir::Constant>::from_index(0)), first_scale);
  EXPECT_EQ(derived.import_pipeline_override(ir::Handle<ir::Override>::from_index(0)), first_bias);
  EXPECT_EQ(derived.import_global(ir::Handle<ir::GlobalVariable>::from_index(4)), first_seed);

  // Another module declaring the same structure and constant, in another order.
  const ir::Module second = parse(R"(
const SCALE: f32 = 2.0;
const OTHER: f32 = 3.0;
struct Light {
  position: vec3<f32>,
  color: vec4<f32>,
}
fn attenuate(d: f32) -> f32 { return d; }
)");
  derived.set_shader_source(second, 1ULL << SPAN_SHIFT);
  for (const auto entry : second.types) {
    if (entry.value.name == "Light") {
      EXPECT_EQ(derived.import_type(entry.handle), first_light);
    }
  }
  EXPECT_EQ(derived.import_const(ir::Handle<ir::Constant>::from_index(0)), first_scale);
  EXPECT_NE(derived.import_const(ir::Handle<ir::Constant>::from_index(1)), first_scale);
  // A function known by name is not copied again.
  const auto attenuate =
      derived.import_function_if_new(second.functions[ir::Handle<ir::Function>::from_index(0)], {});
  EXPECT_EQ(derived.functions()[attenuate].name, "attenuate");
  EXPECT_EQ(derived.functions().size(), before[4]);
}

TEST(Derive, RenameTypeNamesNewTypesOnly) {
  const ir::Module source = parse("struct S { a: f32, } struct T { s: S, b: u32, }");
  DerivedModule derived;
  derived.set_shader_source(source, 0);
  ir::Handle<ir::Type> s_handle;
  ir::Handle<ir::Type> t_handle;
  for (const auto entry : source.types) {
    if (entry.value.name == "S") s_handle = entry.handle;
    if (entry.value.name == "T") t_handle = entry.handle;
  }
  const auto renamed = derived.rename_type(s_handle, "S_decorated");
  EXPECT_EQ(derived.types()[renamed].name, "S_decorated");
  // Already imported: the earlier handle, and the new name is dropped.
  EXPECT_EQ(derived.rename_type(s_handle, "Other"), renamed);
  EXPECT_EQ(derived.types()[renamed].name, "S_decorated");
  // A structure's member refers to the renamed derived type.
  const auto t = derived.rename_type(t_handle, std::nullopt);
  const auto& members = std::get<ir::type::Struct>(derived.types()[t].inner).members;
  EXPECT_EQ(members[0].ty, renamed);
  EXPECT_EQ(derived.types()[t].name, "T");
}

// Two source types that differ only in the handles of their parts are one type once imported.
TEST(Derive, SourceTypesEqualAfterImportBecomeOne) {
  ir::Module source;
  const auto f32_a = source.types.insert(scalar_type(ir::ScalarKind::Float), {});
  // The same scalar under a name, so the unique arena keeps it apart in the source.
  const auto f32_b = source.types.insert(scalar_type(ir::ScalarKind::Float, "alias"), {});
  const auto ptr_a = source.types.insert(ir::Type{std::nullopt, ir::type::Pointer{f32_a, {}}}, {});
  const auto ptr_b = source.types.insert(ir::Type{std::nullopt, ir::type::Pointer{f32_b, {}}}, {});
  DerivedModule derived;
  derived.set_shader_source(source, 0);
  derived.rename_type(f32_b, std::nullopt);
  const auto renamed = derived.rename_type(f32_a, "alias");  // now equal to the second scalar
  EXPECT_EQ(derived.import_type(ptr_a), derived.import_type(ptr_b));
  EXPECT_EQ(derived.types().size(), 2U);
  EXPECT_EQ(derived.types()[renamed].name, "alias");
}

TEST(Derive, SpansMoveByTheSourceOffset) {
  ir::Module source;
  const auto placed = source.types.insert(scalar_type(ir::ScalarKind::Float), ir::Span{0, 5});
  const auto unknown = source.types.insert(scalar_type(ir::ScalarKind::Uint), ir::Span{0, 0});
  const auto later = source.types.insert(scalar_type(ir::ScalarKind::Sint), ir::Span{7, 9});
  const std::uint64_t offset = 1ULL << SPAN_SHIFT;
  DerivedModule derived;
  derived.set_shader_source(source, offset);
  EXPECT_EQ(derived.types().get_span(derived.import_type(placed)),
            (ir::Span{1U << SPAN_SHIFT, (1U << SPAN_SHIFT) + 5}));
  EXPECT_EQ(derived.types().get_span(derived.import_type(unknown)), (ir::Span{0, 0}));
  EXPECT_EQ(derived.types().get_span(derived.import_type(later)), (ir::Span{offset + 7, offset + 9}));

  // Statements and expressions of a function move too.
  const ir::Module module = parse("fn f() -> f32 {\n  let x = 1.0 + 2.0;\n  return x;\n}");
  DerivedModule with_function;
  with_function.set_shader_source(module, offset);
  const auto f =
      with_function.import_function(module.functions[ir::Handle<ir::Function>::from_index(0)], {3, 4});
  EXPECT_EQ(with_function.functions().get_span(f), (ir::Span{offset + 3, offset + 4}));
  const auto& copy = with_function.functions()[f];
  const auto& original = module.functions[ir::Handle<ir::Function>::from_index(0)];
  ASSERT_EQ(copy.body.size(), original.body.size());
  for (std::size_t i = 0; i < copy.body.size(); ++i) {
    EXPECT_EQ(copy.body.span(i), original.body.span(i).shifted(offset));
  }
}

// A function calling functions not yet copied: the callees go in first, once each.
TEST(Derive, CalleesLandBeforeCallers) {
  const ir::Module source = parse(R"(
fn a() -> f32 { return b() + c(); }
fn b() -> f32 { return c() * 2.0; }
fn c() -> f32 { return 1.0; }
)");
  ir::Handle<ir::Function> a;
  for (const auto entry : source.functions) {
    if (entry.value.name == "a") a = entry.handle;
  }
  DerivedModule derived;
  derived.set_shader_source(source, 0);
  const auto copied = derived.map_function_handle(a);
  std::vector<std::string> order;
  for (const auto entry : derived.functions()) order.push_back(entry.value.name.value_or("?"));
  // Whatever order the source lists them in, every callee comes before its callers.
  const auto at = [&](const char* name) {
    return std::find(order.begin(), order.end(), name) - order.begin();
  };
  ASSERT_EQ(order.size(), 3U);
  EXPECT_LT(at("c"), at("b"));
  EXPECT_LT(at("b"), at("a"));
  EXPECT_EQ(copied, ir::Handle<ir::Function>::from_index(2));
  EXPECT_EQ(derived.map_function_handle(a), copied);
  const ir::Module module = std::move(derived).into_module();
  EXPECT_EQ(validation_error(module), "");
}

// An emit range over literals, constant references and the arithmetic on them: the non-emitted
// expressions come before the rebuilt range, which holds only what the statement evaluates.
TEST(Derive, EmitRangeHoldsOnlyEmittedExpressions) {
  ir::Module source;
  const auto f32 = source.types.insert(scalar_type(ir::ScalarKind::Float), {});
  const auto init = source.global_expressions.append(f32_literal(4.0F), {});
  const auto k = source.constants.append(ir::Constant{std::string("K"), f32, init}, {});
  ir::Function f;
  f.name = "f";
  f.result = ir::FunctionResult{f32, std::nullopt};
  const auto one = f.expressions.append(f32_literal(1.0F), {});
  const auto sum = f.expressions.append(ir::expr::Binary{ir::BinaryOperator::Add, one, one}, {});
  const auto konst = f.expressions.append(ir::expr::Constant{k}, {});
  const auto product = f.expressions.append(ir::expr::Binary{ir::BinaryOperator::Multiply, sum, konst}, {});
  const auto unused = f.expressions.append(f32_literal(9.0F), {});
  f.named_expressions.insert(product, "product");
  f.named_expressions.insert(unused, "unused");  // never imported: dropped
  // The range covers the literals too, but not the expression nothing uses.
  f.body.push(ir::stmt::Emit{ir::Range<ir::Expression>::from_indices(0, unused.index())}, {});
  f.body.push(ir::stmt::Return{product}, {});
  source.functions.append(std::move(f), {});

  DerivedModule derived;
  derived.set_shader_source(source, 0);
  const ir::Function local =
      derived.localize_function(source.functions[ir::Handle<ir::Function>::from_index(0)]);
  ASSERT_EQ(local.expressions.size(), 4U);
  const auto& emit = std::get<ir::stmt::Emit>(local.body[0].kind);
  EXPECT_EQ(emit.range.first_index(), 2U);
  EXPECT_EQ(emit.range.end_index(), 4U);
  for (const auto entry : local.expressions) {
    EXPECT_EQ(entry.value.needs_no_emit(), !emit.range.contains(entry.handle)) << entry.handle.index();
  }
  const auto& ret = std::get<ir::stmt::Return>(local.body[1].kind);
  EXPECT_EQ(ret.value, ir::Handle<ir::Expression>::from_index(3));
  ASSERT_EQ(local.named_expressions.size(), 1U);
  EXPECT_EQ(local.named_expressions.at_index(0).first, *ret.value);
  EXPECT_EQ(local.named_expressions.at_index(0).second, "product");
}

// Operands shared down a long chain: each expression is walked once per pass, not once per path.
TEST(Derive, SharedOperandChainsImportInLinearTime) {
  ir::Module source;
  const auto f32 = source.types.insert(scalar_type(ir::ScalarKind::Float), {});
  ir::Function f;
  f.name = "f";
  f.result = ir::FunctionResult{f32, std::nullopt};
  auto last = f.expressions.append(ir::expr::FunctionArgument{0}, {});
  f.arguments.push_back(ir::FunctionArgument{std::string("x"), f32, std::nullopt});
  const auto first = static_cast<std::uint32_t>(f.expressions.size());
  for (int i = 0; i < 200; ++i) {
    last = f.expressions.append(ir::expr::Binary{ir::BinaryOperator::Multiply, last, last}, {});
  }
  f.body.push(ir::stmt::Emit{f.expressions.range_from(first)}, {});
  f.body.push(ir::stmt::Return{last}, {});
  source.functions.append(std::move(f), {});
  DerivedModule derived;
  derived.set_shader_source(source, 0);
  const ir::Function local =
      derived.localize_function(source.functions[ir::Handle<ir::Function>::from_index(0)]);
  EXPECT_EQ(local.expressions.size(), 201U);
}

// Deduplication finds the first equal element; float literals compare by value.
TEST(Derive, DeduplicationAnswersTheFirstEqualExpression) {
  ir::Module source;
  source.global_expressions.append(f32_literal(0.0F), {});
  source.global_expressions.append(f32_literal(-0.0F), {});
  source.global_expressions.append(f32_literal(std::numeric_limits<float>::quiet_NaN()), {});
  source.global_expressions.append(f32_literal(std::numeric_limits<float>::quiet_NaN()), {});
  source.global_expressions.append(ir::expr::Literal{ir::Literal{ir::Literal::F64{0.0}}}, {});

  DerivedModule derived;
  derived.set_shader_source(source, 0);
  const SharedExpressionArena target;
  {
    // Elements that went in without a lookup still count, and the first of two equal ones answers.
    const auto guard = target.use();
    guard->append(f32_literal(5.0F), {});
    guard->append(f32_literal(-0.0F), {});
    guard->append(f32_literal(0.0F), {});
  }
  const SharedExpressionMap map;
  const auto import = [&](std::uint32_t i) {
    return derived
        .import_expression(ir::Handle<ir::Expression>::from_index(i), source.global_expressions, map, target,
                           false, true)
        .index();
  };
  EXPECT_EQ(import(0), 1U);  // +0 equals -0
  EXPECT_EQ(import(1), 1U);
  EXPECT_EQ(import(2), 3U);  // a NaN equals nothing
  EXPECT_EQ(import(3), 4U);
  EXPECT_EQ(import(4), 5U);  // another kind of float
  EXPECT_EQ(target.use()->size(), 6U);
}

// The special types of a second source map to those of the first; nothing new is imported.
TEST(Derive, SpecialTypesOfALaterSourceMapToTheFirst) {
  const auto with_ray_desc = [](const char* name) {
    ir::Module module;
    const auto u32 = module.types.insert(scalar_type(ir::ScalarKind::Uint), {});
    module.special_types.ray_desc = module.types.insert(
        ir::Type{std::string(name), ir::type::Struct{{ir::StructMember{"flags", u32, {}, 0}}, 4}}, {});
    return module;
  };
  const ir::Module first = with_ray_desc("RayDesc");
  const ir::Module second = with_ray_desc("OtherRayDesc");
  DerivedModule derived;
  derived.set_shader_source(first, 0);
  const auto desc = *derived.special_types().ray_desc;
  const auto types = derived.types().size();
  derived.set_shader_source(second, 1ULL << SPAN_SHIFT);
  EXPECT_EQ(derived.types().size(), types);
  EXPECT_EQ(derived.import_type(*second.special_types.ray_desc), desc);
  EXPECT_EQ(derived.special_types().ray_desc, desc);
  EXPECT_EQ(derived.types()[desc].name, "RayDesc");
}

// A compute entry point sized by an override, derived after another source's constants and
// overrides: its size expression names the derived override, so the module validates and its SPIR-V
// passes the SPIR-V validator.
TEST(Derive, WorkgroupSizeOverridesFollowTheGlobalExpressions) {
  const ir::Module first = parse(R"(
const SOFTNESS: f32 = 1.5;
const STEPS: i32 = -3;
override GAIN: f32 = 2.0;
override LIMIT: u32 = 5u;
fn first_helper() -> f32 { return SOFTNESS * GAIN; }
)");
  const ir::Module second = parse(R"(
override WG: u32 = 64u;
@group(0) @binding(0) var<storage, read_write> out_data: array<u32>;
@compute @workgroup_size(WG, 1, 1)
fn main(@builtin(global_invocation_id) id: vec3<u32>) {
  out_data[id.x] = id.x;
}
)");
  ASSERT_TRUE(second.entry_points.at(0).workgroup_size_overrides.has_value());
  DerivedModule derived;
  derived.set_shader_source(first, 1ULL << SPAN_SHIFT);
  import_everything(derived, first);
  derived.set_shader_source(second, 0);
  import_everything(derived, second);
  const ir::Module module = std::move(derived).into_module_with_entrypoints();

  ASSERT_EQ(module.entry_points.size(), 1U);
  const auto& sizes = module.entry_points[0].workgroup_size_overrides;
  ASSERT_TRUE(sizes.has_value() && (*sizes)[0].has_value());
  const auto* size = module.global_expressions[*(*sizes)[0]].get_if<ir::expr::Override>();
  ASSERT_NE(size, nullptr);
  EXPECT_EQ(module.overrides[size->override_].name, "WG");
  ASSERT_EQ(validation_error(module), "");

  auto words = platform::shader::spirv::write_module(module);
  ASSERT_TRUE(words.has_value()) << words.error().message;
  if (::access("/usr/bin/spirv-val", X_OK) != 0) GTEST_SKIP() << "/usr/bin/spirv-val is not installed";
  const auto [status, output] = platform::testing::spirv_val(*words, "derive_workgroup_override");
  EXPECT_EQ(status, 0) << output;
}

// Override-sized arrays name the derived override, not the source's handle.
TEST(Derive, OverrideSizedArraysNameTheDerivedOverride) {
  const ir::Module first = parse("override A: u32 = 2u; override B: u32 = 3u;");
  const ir::Module second = parse(R"(
override N: u32 = 8u;
var<workgroup> values: array<f32, N>;
@compute @workgroup_size(8)
fn main(@builtin(local_invocation_index) i: u32) { values[i % N] = 1.0; }
)");
  DerivedModule derived;
  derived.set_shader_source(first, 0);
  import_everything(derived, first);
  derived.set_shader_source(second, 0);
  import_everything(derived, second);
  const ir::Module module = std::move(derived).into_module_with_entrypoints();
  bool found = false;
  for (const auto entry : module.types) {
    if (const auto* array = std::get_if<ir::type::Array>(&entry.value.inner)) {
      const auto* n = std::get_if<ir::Handle<ir::Override>>(&array->size);
      ASSERT_NE(n, nullptr);
      EXPECT_EQ(module.overrides[*n].name, "N");
      found = true;
    }
  }
  EXPECT_TRUE(found);
  EXPECT_EQ(validation_error(module), "");
}

// The shared arena and map are taken by one operation at a time: a re-entrant use is a panic.
TEST(Derive, ReentrantUseOfASharedArenaPanics) {
  ir::Module source;
  source.global_expressions.append(f32_literal(1.0F), {});
  DerivedModule derived;
  derived.set_shader_source(source, 0);
  const SharedExpressionArena target;
  const SharedExpressionMap map;
  const auto import = [&] {
    derived.import_expression(ir::Handle<ir::Expression>::from_index(0), source.global_expressions, map,
                              target, false, true);
  };
  {
    const auto held = target.use();
    EXPECT_EQ(platform::testing::panic_text(import),
              "derived module: the expression arena is already in use");
  }
  {
    const auto held = map.use();
    EXPECT_EQ(platform::testing::panic_text(import), "derived module: the expression map is already in use");
  }
  // Nothing was left half-taken: the import now works.
  import();
  EXPECT_EQ(target.use()->size(), 1U);

  // The global expressions cannot be taken over while someone else still holds them.
  const SharedExpressionArena kept = derived.global_expressions();
  EXPECT_EQ(platform::testing::panic_text([&] { (void)std::move(derived).into_module(); }),
            "derived module: the expression arena is still shared");
}

TEST(Derive, BrokenPreconditionsPanic) {
  ir::Module source = parse("fn f() {} struct S { a: f32, }");
  DerivedModule derived;
  EXPECT_EQ(platform::testing::panic_text([&] { derived.import_type(ir::Handle<ir::Type>::from_index(0)); }),
            "derived module: no source module is attached");
  EXPECT_EQ(platform::testing::panic_text([&] { (void)std::move(derived).into_module_with_entrypoints(); }),
            "derived module: no source module is attached");
  derived.set_shader_source(source, 0);
  EXPECT_NE(platform::testing::panic_text([&] { derived.import_type(ir::Handle<ir::Type>::from_index(99)); }),
            "<no panic>");
  EXPECT_NE(
      platform::testing::panic_text([&] { derived.import_const(ir::Handle<ir::Constant>::from_index(0)); }),
      "<no panic>");
  EXPECT_NE(platform::testing::panic_text(
                [&] { derived.map_function_handle(ir::Handle<ir::Function>::from_index(3)); }),
            "<no panic>");
  ir::Function nameless;
  EXPECT_EQ(platform::testing::panic_text([&] { derived.import_function(nameless, {}); }),
            "derived module: cannot import a function without a name");
  derived.clear_shader_source();
  EXPECT_FALSE(derived.has_source());
  EXPECT_EQ(platform::testing::panic_text(
                [&] { derived.map_function_handle(ir::Handle<ir::Function>::from_index(0)); }),
            "derived module: no source module is attached");
  // A builder that was turned into a module is gone.
  (void)std::move(derived).into_module();
  EXPECT_EQ(platform::testing::panic_text([&] { derived.clear_shader_source(); }),
            "derived module: used after it was turned into a module");
}

// A function that reaches itself through its calls is refused, not followed until the stack ends.
TEST(Derive, SelfCallingFunctionPanics) {
  ir::Module source;
  ir::Function f;
  f.name = "again";
  f.body.push(ir::stmt::Call{ir::Handle<ir::Function>::from_index(0), {}, std::nullopt}, {});
  source.functions.append(std::move(f), {});
  DerivedModule derived;
  derived.set_shader_source(source, 0);
  EXPECT_EQ(platform::testing::panic_text(
                [&] { derived.map_function_handle(ir::Handle<ir::Function>::from_index(0)); }),
            "derived module: function 'again' calls itself");
}

// A call chain far longer than the stack could follow one nested import per call: every function of
// it still comes in, callees first.
TEST(Derive, LongCallChainsImportWithoutDeepRecursion) {
  // step0 calls step1, which calls step2, ...: callers stand first in the source.
  constexpr std::uint32_t LENGTH = 5000;
  ir::Module source;
  for (std::uint32_t i = 0; i <= LENGTH; ++i) {
    ir::Function f;
    f.name = "step" + std::to_string(i);
    if (i < LENGTH)
      f.body.push(ir::stmt::Call{ir::Handle<ir::Function>::from_index(i + 1), {}, std::nullopt}, {});
    f.body.push(ir::stmt::Return{}, {});
    source.functions.append(std::move(f), {});
  }
  const auto top = ir::Handle<ir::Function>::from_index(0);
  DerivedModule derived;
  derived.set_shader_source(source, 0);
  const auto copied = derived.map_function_handle(top);
  ASSERT_EQ(derived.functions().size(), static_cast<std::size_t>(LENGTH) + 1);
  EXPECT_EQ(derived.functions()[copied].name, "step0");
  // Every call names a function that stands before its caller.
  for (const auto entry : derived.functions()) {
    for (const auto& statement : entry.value.body) {
      if (const auto* call = statement.get_if<ir::stmt::Call>()) {
        EXPECT_LT(call->function, entry.handle);
      }
    }
  }
}

// A cycle deep inside a long chain is still refused.
TEST(Derive, CyclesInLongCallChainsPanic) {
  ir::Module source;
  constexpr std::uint32_t LENGTH = 100;
  for (std::uint32_t i = 0; i < LENGTH; ++i) {
    ir::Function f;
    f.name = "link" + std::to_string(i);
    // The last one calls the first again.
    f.body.push(ir::stmt::Call{ir::Handle<ir::Function>::from_index((i + 1) % LENGTH), {}, std::nullopt}, {});
    source.functions.append(std::move(f), {});
  }
  DerivedModule derived;
  derived.set_shader_source(source, 0);
  std::string message = "no panic";
  try {
    derived.map_function_handle(ir::Handle<ir::Function>::from_index(0));
  } catch (const platform::base::Panic& panic) {
    message = panic.message();
  }
  EXPECT_EQ(message.rfind("derived module: function 'link", 0), 0U) << message;
}

}  // namespace derived_module_test
