// Programs the translator must refuse, each at the stage that should catch it, with a message a shader
// author can act on and a span over the offending text.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/shader/valid/validator.hpp"
#include "platform/shader/wgsl/parser.hpp"

namespace invalid_programs_test {

using platform::shader::SpanLabel;
using platform::shader::valid::Capabilities;
using platform::shader::valid::ValidationFlags;

// A Parse program has to fail in parse_str. A Validate program has to get through parse_str and
// fail in validate, so a row listed under the wrong stage fails its test.
enum class Stage { Parse, Validate };

struct InvalidProgram {
  const char* name;
  Stage stage;
  const char* source;
  // A piece of the report, compared ignoring case: of the message, a label or a note of a parse
  // error, of any message of a validation error's chain.
  const char* message;
  // The source text under the error's span: the first label of a parse error, any span of a
  // validation error.
  const char* span_text;
  // Why the translator does not refuse the program as it should yet; the case is skipped.
  const char* known_gap = nullptr;
};

// Shared by the validation cases: a fragment entry point that uses whatever the case declares.
#define FRAGMENT_MAIN(body) "@fragment fn main() -> @location(0) vec4<f32> { " body " }"

// Rows are filled by position: name, stage, source, message piece, span text. Leaving out the
// sixth value keeps known_gap null, so the row runs. The name becomes part of a test name and must
// therefore be unique and made of characters that GoogleTest accepts.
const InvalidProgram PROGRAMS[] = {
    // Syntax.
    {"MissingSemicolon", Stage::Parse, "fn f() { let x = 1 }", "expected", "}"},
    {"UnclosedParenthesis", Stage::Parse, "fn f() -> f32 { return (1.0; }", "expected", ";"},
    {"TruncatedFunction", Stage::Parse, "fn f() { let x = 1;", "expected", ""},
    {"StrayCharacter", Stage::Parse, "fn f() { let x = 1 $ 2; }", "invalid character", "$"},
    {"BadAttribute", Stage::Parse, "@colour(0) var<private> x: f32;", "unknown attribute", "colour"},
    {"UnknownBuiltIn", Stage::Parse,
     "@vertex fn f(@builtin(vertex_id) v: u32) -> @builtin(position) vec4<f32> { return vec4<f32>(0.0); }",
     "unknown built", "vertex_id"},
    // Names.
    {"UnknownIdentifier", Stage::Parse, "fn f() -> f32 { return missing; }", "missing", "missing"},
    {"UnknownType", Stage::Parse, "var<private> v: vec5<f32>;", "vec5", "vec5"},
    {"UnknownFunction", Stage::Parse, "fn f() -> f32 { return shade(1.0); }", "shade", "shade"},
    {"Redefinition", Stage::Parse, "fn f() {}\nfn f() {}", "redefin", "f"},
    // Types and values.
    {"InitializerTypeMismatch", Stage::Parse, "fn f() { let x: u32 = 1.5; }", "u32", "1.5"},
    {"OperandTypeMismatch", Stage::Parse, "fn f() -> f32 { return 1.0f + 1u; }", "+", "1.0f + 1u"},
    {"AssignToLet", Stage::Parse, "fn f() { let x = 1; x = 2; }", "assign", "x"},
    {"BuiltInArgumentCount", Stage::Parse, "fn f() -> f32 { return clamp(1.0, 0.0); }", "clamp",
     "clamp(1.0, 0.0)"},
    {"BuiltInArgumentType", Stage::Parse, "fn f() -> f32 { return dot(1.0, 2.0); }", "dot", "dot(1.0, 2.0)"},
    {"NonConstantArraySize", Stage::Parse,
     "var<private> count: u32 = 4u;\nvar<private> a: array<f32, count>;", "constant", "count"},
    {"NonConstantLocalArraySize", Stage::Parse, "fn f() { let n = 4u; var a: array<f32, n>; }", "constant",
     "n"},
    {"ConstantDivisionByZero", Stage::Parse, "const X = 1 / 0;", "division by zero", "1 / 0"},
    {"IntegerLiteralOutOfRange", Stage::Parse, "const X: i32 = 3000000000i;", "3000000000i", "3000000000i"},
    {"HalfWithoutEnable", Stage::Parse, "var<private> h: f16;", "f16", "f16"},
    // Layouts, uniformity, capabilities and the pipeline interface.
    {"UniformArrayStride", Stage::Validate,
     "struct U { weights: array<f32, 4> }\n@group(0) @binding(0) var<uniform> u: U;\n" FRAGMENT_MAIN(
         "return vec4<f32>(u.weights[0]);"),
     "stride", "@group(0) @binding(0) var<uniform> u: U;"},
    {"UniformMemberAlignment", Stage::Validate,
     "struct Inner { v: f32 }\nstruct U { a: f32, inner: Inner }\n@group(0) @binding(0) var<uniform> u: "
     "U;\n" FRAGMENT_MAIN("return vec4<f32>(u.inner.v + u.a);"),
     "needs alignment 16", "@group(0) @binding(0) var<uniform> u: U;"},
    {"SampleUnderNonUniformBranch", Stage::Validate,
     "@group(0) @binding(0) var t: texture_2d<f32>;\n@group(0) @binding(1) var s: sampler;\n"
     "@fragment fn main(@location(0) uv: vec2<f32>) -> @location(0) vec4<f32> {\n"
     "    if uv.x > 0.5 { return textureSample(t, s, uv); }\n    return vec4<f32>(0.0);\n}",
     "uniform", "textureSample(t, s, uv)"},
    {"BarrierUnderNonUniformBranch", Stage::Validate,
     "@compute @workgroup_size(64) fn main(@builtin(local_invocation_index) i: u32) {\n"
     "    if i == 0u { workgroupBarrier(); }\n}",
     "uniform", "workgroupBarrier()"},
    {"Float64WithoutCapability", Stage::Validate,
     "@compute @workgroup_size(1) fn main() { var x: f64 = f64(1.0); x = x * 2.0; }", "FLOAT64", "f64"},
    {"DuplicateBinding", Stage::Validate,
     "@group(0) @binding(0) var<uniform> a: vec4<f32>;\n@group(0) @binding(0) var<uniform> b: "
     "vec4<f32>;\n" FRAGMENT_MAIN("return a + b;"),
     "also bound", "@group(0) @binding(0) var<uniform> b: vec4<f32>;"},
    {"DuplicateLocation", Stage::Validate,
     "struct Out { @location(0) a: vec4<f32>, @location(0) b: vec4<f32> }\n"
     "@fragment fn main() -> Out { return Out(vec4<f32>(0.0), vec4<f32>(1.0)); }",
     "bound twice", "struct Out { @location(0) a: vec4<f32>, @location(0) b: vec4<f32> }"},
    {"IntegerVaryingNotFlat", Stage::Validate,
     "@fragment fn main(@location(0) id: u32) -> @location(0) vec4<f32> { return vec4<f32>(f32(id)); }",
     "flat", "@location(0) id: u32"},
    {"VertexWithoutPosition", Stage::Validate,
     "@vertex fn main() -> @location(0) vec4<f32> { return vec4<f32>(0.0); }", "position", "vec4<f32>"},
    {"WritableStorageInVertexStage", Stage::Validate,
     "@group(0) @binding(0) var<storage, read_write> data: array<f32>;\n"
     "@vertex fn main(@builtin(vertex_index) i: u32) -> @builtin(position) vec4<f32> {\n"
     "    data[i] = 1.0;\n    return vec4<f32>(0.0);\n}",
     "cannot write", "data"},
};

#undef FRAGMENT_MAIN

std::string lowercase(std::string_view text) {
  std::string out(text);
  // The lambda takes unsigned char because std::tolower has undefined behaviour for negative
  // values, which bytes above 0x7F give where char is signed.
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

// An empty needle is found in any text, so a row needs a non-empty message piece to check
// something.
bool mentions(std::string_view haystack, std::string_view needle) {
  return lowercase(haystack).find(lowercase(needle)) != std::string::npos;
}

std::string under(std::string_view source, const SpanLabel& label) {
  // The end is clamped to the source first and the start to that end, so substr cannot throw and
  // the length cannot wrap around. With a 20-byte source, [18, 30) yields the last two bytes and
  // [25, 30) becomes [20, 20), which is empty.
  const auto end = std::min<std::size_t>(label.span.end, source.size());
  const auto start = std::min<std::size_t>(label.span.start, end);
  return std::string(source.substr(start, end - start));
}

// Used for failure output. It prints the raw offsets next to the clamped text, so a span that runs
// past the source remains visible.
std::string spans_of(std::string_view source, const std::vector<SpanLabel>& labels) {
  std::string text;
  for (const auto& label : labels) {
    text += "\n  [" + std::to_string(label.span.start) + ", " + std::to_string(label.span.end) + ") '" +
            under(source, label) + "': " + label.text;
  }
  return text;
}

class InvalidPrograms : public testing::TestWithParam<InvalidProgram> {};

// Runs one table row. The ASSERT checks guard what follows them, such as reading error() or the
// first label, while the EXPECT checks let one run report a wrong message and a wrong span
// together.
TEST_P(InvalidPrograms, AreRefusedWithMessageAndSpan) {
  const InvalidProgram& p = GetParam();
  if (p.known_gap != nullptr) GTEST_SKIP() << "known gap: " << p.known_gap;
  const std::string_view source = p.source;
  auto module = platform::shader::wgsl::parse_str(source);
  if (p.stage == Stage::Parse) {
    // Reading error() below is meaningful only after parsing has failed, so this has to stop the
    // test.
    ASSERT_FALSE(module.has_value()) << "parsed without error";
    const auto& error = module.error();
    // The parts are joined with line breaks, so a message piece without one cannot match by
    // accident across the end of one part and the start of the next.
    std::string report = error.message;
    for (const auto& label : error.labels) report += "\n" + label.text;
    for (const auto& note : error.notes) report += "\n" + note;
    EXPECT_TRUE(mentions(report, p.message))
        << "message: " << error.message << spans_of(source, error.labels);
    // Calling front() on an empty vector is undefined, so a missing label ends the test here.
    ASSERT_FALSE(error.labels.empty()) << error.message;
    const auto& first = error.labels.front();
    // The raw offsets are checked separately because under() clamps them and would hide a reversed
    // or overlong span.
    EXPECT_LE(first.span.start, first.span.end);
    EXPECT_LE(first.span.end, source.size());
    // The span text must match exactly, case included, unlike the message. Just the first label
    // counts, so the parser has to put the main location first.
    EXPECT_EQ(under(source, first), p.span_text) << error.message << spans_of(source, error.labels);
    return;
  }
  // A Validate row whose source does not parse stops here. The streamed text is evaluated only on
  // failure, so module.error() is not touched after a successful parse.
  ASSERT_TRUE(module.has_value()) << module.error().message << spans_of(source, module.error().labels);
  // Flags and capabilities are default-constructed. The row that expects a FLOAT64 complaint
  // depends on that capability being absent from the default set.
  auto info = platform::shader::valid::validate(*module, ValidationFlags{}, Capabilities{});
  ASSERT_FALSE(info.has_value()) << "validated without error";
  const auto& error = info.error();
  ASSERT_FALSE(error.chain.empty());
  EXPECT_TRUE(mentions(error.describe(), p.message)) << error.describe() << spans_of(source, error.spans);
  // One match among the spans is enough, so the order in which the validator attaches them is not
  // fixed by this test.
  const bool spanned = std::any_of(error.spans.begin(), error.spans.end(), [&](const SpanLabel& label) {
    return under(source, label) == p.span_text;
  });
  EXPECT_TRUE(spanned) << "no span over '" << p.span_text << "'" << spans_of(source, error.spans);
}

// Each row becomes its own test with a readable suffix, for example
// Table/InvalidPrograms.AreRefusedWithMessageAndSpan/MissingSemicolon, so one row can be run with
// a filter.
INSTANTIATE_TEST_SUITE_P(Table, InvalidPrograms, testing::ValuesIn(PROGRAMS),
                         [](const testing::TestParamInfo<InvalidProgram>& param) {
                           return param.param.name;
                         });

// Hostile input: deep nesting is refused with an error instead of exhausting the stack, and
// arbitrary bytes or a cut-off program are errors, never a crash.
TEST(HostileSources, DeepNestingIsAnError) {
  // Derived from the parser's own limit, so the inputs stay well beyond it when the limit changes.
  const std::size_t depth = platform::shader::wgsl::MAX_NESTING_DEPTH * 4;
  // Parentheses, blocks and template arguments each nest through a different part of the grammar.
  // The brackets are balanced in all three texts, so a missing one cannot be the reason for the
  // refusal.
  const std::string parens =
      "fn f() -> i32 { return " + std::string(depth, '(') + "1" + std::string(depth, ')') + "; }";
  std::string blocks = "fn f() { ";
  for (std::size_t i = 0; i < depth; ++i) blocks += "{ ";
  for (std::size_t i = 0; i < depth; ++i) blocks += "} ";
  blocks += "}";
  // With a depth of 2 this would give "var<private> v: array<array<f32, 1>, 1>;".
  std::string templates = "var<private> v: ";
  for (std::size_t i = 0; i < depth; ++i) templates += "array<";
  templates += "f32";
  for (std::size_t i = 0; i < depth; ++i) templates += ", 1>";
  templates += ";";
  for (const std::string& source : {parens, blocks, templates}) {
    auto module = platform::shader::wgsl::parse_str(source);
    // Printing is cut to 40 characters because the text grows with the nesting depth.
    ASSERT_FALSE(module.has_value()) << source.substr(0, 40);
    EXPECT_FALSE(module.error().message.empty());
  }
}

TEST(HostileSources, TruncationsAndGarbageAreErrors) {
  const std::string program =
      "struct S { a: vec4<f32>, b: array<u32, 4> }\n"
      "@group(0) @binding(0) var<storage, read_write> s: S;\n"
      "@compute @workgroup_size(8) fn main(@builtin(global_invocation_id) id: vec3<u32>) {\n"
      "    for (var i = 0u; i < 4u; i++) { s.b[i] = id.x + i; }\n"
      "    s.a = vec4<f32>(f32(id.x));\n"
      "}\n";
  // The complete program has to parse first; otherwise the failing prefixes below would prove
  // nothing about truncation.
  ASSERT_TRUE(platform::shader::wgsl::parse_str(program).has_value());
  // Every proper prefix that stops inside the entry point's body is incomplete.
  const std::size_t body = program.find("{\n    for");
  // The first prefix ends just before the body's opening brace. The text ends in "}" and a line
  // break, and the bound keeps the longest prefix three bytes short of the full length, so the
  // closing brace is missing from each one.
  for (std::size_t cut = body; cut + 2 < program.size(); ++cut) {
    // The view shares the program's buffer, so the bytes after the cut are still there. A parser
    // that ignored the view's length would read on into them.
    auto module = platform::shader::wgsl::parse_str(std::string_view(program).substr(0, cut));
    EXPECT_FALSE(module.has_value()) << "prefix of " << cut << " bytes";
  }
  // The explicit lengths matter for the zero bytes: without the 3, the constructor would stop at
  // the first zero and give an empty string. The first entry is a valid 9-byte function followed
  // by two bytes that are not UTF-8, 11 in total.
  const std::string garbage[] = {std::string("fn f() {}\xff\xfe", 11), std::string("\0\0\0", 3), "@@@@",
                                 "}}}}{{{{", "var<"};
  for (const auto& source : garbage) {
    auto module = platform::shader::wgsl::parse_str(source);
    EXPECT_FALSE(module.has_value());
  }
}

}  // namespace invalid_programs_test
