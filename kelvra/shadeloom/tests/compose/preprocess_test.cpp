/*
 * Tests two ways of reading a shader source. preprocess evaluates conditions against a def set and
 * emits text, while get_preprocessor_metadata collects imports, defines and def names from every
 * branch without a def set. The helpers run and metadata send both through one shared
 * preprocessor. The tests hold preprocess to one output line per source line, errors to exact byte
 * positions, and both readings to a limit on how far imported names may expand the text.
 */
#include "shadeloom/compose/preprocess.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "shadeloom/compose/error.hpp"

namespace preprocess_test {

namespace pp = shadeloom::compose::preprocess;
using shadeloom::compose::ComposerErrorInner;
using shadeloom::compose::ShaderDefs;
using shadeloom::compose::ShaderDefValue;

auto run(std::string_view source, const ShaderDefs& defs = {}) {
  return pp::PREPROCESSOR().preprocess(source, defs);
}

// The emitted lines with their padding trimmed off the end; blank lines become empty.
std::vector<std::string> emitted_lines(std::string_view text) {
  // Counts on a line end after the last line, which preprocess writes even where the source has
  // none; KeepsOneOutputLinePerInputLine checks that.
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    std::string line(text.substr(start, end - start));
    // For a line of nothing but spaces find_last_not_of returns npos, and npos + 1 wraps to 0, so
    // the whole line is erased.
    line.erase(line.find_last_not_of(' ') + 1);
    lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

// The non-empty emitted lines joined with a space: what survived the conditions.
std::string kept(std::string_view source, const ShaderDefs& defs) {
  const auto result = run(source, defs);
  // Turns an error into text, so a case that fails unexpectedly shows its message in the
  // comparison and no missing result is read.
  if (!result) return "error: " + result.error().message();
  std::string out;
  for (const std::string& line : emitted_lines(result->text)) {
    if (line.empty()) continue;
    if (!out.empty()) out += ' ';
    out += line;
  }
  return out;
}

// Comparing addresses rules out sets that are equal but separate: a copy, a preprocessor made on
// its own and the shared one all refer to the same object.
TEST(Preprocess, PreprocessorsShareOneCompiledPatternSet) {
  const pp::Preprocessor a;
  const pp::Preprocessor b = a;
  EXPECT_EQ(&a.patterns(), &b.patterns());
  EXPECT_EQ(&pp::PREPROCESSOR().patterns(), &a.patterns());
}

// The first branch whose condition holds is kept and later ones are dropped even if they hold too:
// with N = 3, the chain of `N != 3`, `N >= 3` and `N == 3` gives y, not z.
TEST(Preprocess, ConditionalBlocksPickTheirBranches) {
  const ShaderDefs a{{"A", ShaderDefValue::Bool(true)}};
  // B is defined but false, and `#ifdef B` still takes its branch: presence of the name decides,
  // not its value.
  const ShaderDefs b{{"B", ShaderDefValue::Bool(false)}};
  const ShaderDefs ab{{"A", ShaderDefValue::Bool(true)}, {"B", ShaderDefValue::Bool(true)}};
  const ShaderDefs n3{{"N", ShaderDefValue::UInt(3)}};
  const ShaderDefs i{{"I", ShaderDefValue::Int(-2)}};
  const ShaderDefs f{{"F", ShaderDefValue::Bool(false)}};
  const ShaderDefs unicode{{"\xC3\x84rger_1", ShaderDefValue::UInt(7)}};
  const std::string_view chain = "#ifdef A\na\n#else ifdef B\nb\n#else\nc\n#endif\n";
  struct Case {
    std::string_view source;
    // Points at a def set owned by the test body, so that several cases can share one.
    const ShaderDefs* defs;
    std::string_view expected;
  };
  const ShaderDefs none;
  const Case cases[] = {
      {chain, &b, "b"},
      {chain, &ab, "a"},
      {chain, &none, "c"},
      {"#ifndef A\nx\n#else\ny\n#endif", &a, "y"},
      {"#if N == 3\nx\n#endif", &n3, "x"},
      {"#if N != 3\nx\n#else if N >= 3\ny\n#else if N == 3\nz\n#endif", &n3, "y"},
      {"#if I < -1\nx\n#endif\n#if I > -1\ny\n#endif", &i, "x"},
      {"#if F < true\nx\n#endif\n#if F >= true\ny\n#endif", &f, "x"},
      // Text after the recognised part is ignored.
      {"#ifdef A trailing words\nx\n#endif // A", &a, "x"},
      {"  #  ifdef A\nx\n  # endif", &a, "x"},
      // #ifdef A|B names a def literally called A|B.
      {"#ifdef A|B\nx\n#endif", &a, ""},
      // A name with a non-ASCII letter is one def name in conditions and in uses.
      {"#if \xC3\x84rger_1 == 7\nv = #\xC3\x84rger_1;\n#endif", &unicode, "v = 7;"},
      // #if with a one-character name and nothing else is ordinary text.
      {"#if X", &none, "#if X"},
      // A chain nested in a dropped block stays dropped in every branch.
      {"#ifdef Q\n#ifdef A\na\n#else\nb\n#endif\n#else\nc\n#endif", &a, "c"},
      {"#ifdef A\n#ifndef A\nx\n#else ifdef A\ny\n#endif\n#endif", &a, "y"},
  };
  for (const Case& c : cases) EXPECT_EQ(kept(c.source, *c.defs), c.expected) << c.source;
}

// A condition without an operator is split before its last character, so `#if FLAG` means the def
// FLA and the value G. The value is read before the operator is judged: with FLA defined the
// complaint is about G, while FLB1, whose value 1 is a valid uint, gets as far as the empty
// operator. Errors point at the start of their line, so the one after `ab` is at 3. A missing
// `#endif` is reported at the end of the text, 9 + 4 = 13.
TEST(Preprocess, ConditionErrorsCarryTheLineOffset) {
  const ShaderDefs defs{{"N", ShaderDefValue::UInt(3)},
                        {"FLA", ShaderDefValue::UInt(1)},
                        {"FLB", ShaderDefValue::UInt(1)},
                        {"B", ShaderDefValue::Bool(true)},
                        {"I", ShaderDefValue::Int(0)}};
  const ShaderDefs none;
  struct Err {
    std::string_view source;
    const ShaderDefs* defs;
    std::string_view message;
    std::size_t position;
  };
  const Err errors[] = {
      {"x\n#if FLAG\n#endif", &none, "Unknown shader def: 'FLA'", 2},
      // FLA defined: the last character is the value, parsed by the def's kind.
      {"#if FLAG\n#endif", &defs, "Invalid shader def comparison for 'FLA': expected uint, got G", 0},
      {"#if FLB1\n#endif", &defs, "Unknown shader def operator: ''", 0},
      {"ab\n#if N == -1\n#endif", &defs, "Invalid shader def comparison for 'N': expected uint, got -1", 3},
      {"#if I == 2147483648\n#endif", &defs,
       "Invalid shader def comparison for 'I': expected int, got 2147483648", 0},
      {"#if B == TRUE\n#endif", &defs, "Invalid shader def comparison for 'B': expected bool, got TRUE", 0},
      {"#if N => 3\n#endif", &defs, "Unknown shader def operator: '=>'", 0},
      {"x\n#endif", &defs, "Too many '# endif' lines. Each endif should be preceded by an if statement.", 2},
      {"x\n#else", &defs, "'#else' without preceding condition.", 2},
      {"#else ifdef B\n#endif", &defs, "'#else' without preceding condition.", 0},
      {"#ifdef B\nabc\n", &defs,
       "Not enough '# endif' lines. Each if statement should be followed by an endif statement.", 13},
      // Conditions inside a dropped block are still evaluated.
      {"#ifdef Q\n#if Z == 1\n#endif\n#endif", &defs, "Unknown shader def: 'Z'", 9},
      {"#ifdef Q\n#else if B == 1\n#endif", &defs,
       "Invalid shader def comparison for 'B': expected bool, got 1", 9},
  };
  for (const Err& e : errors) {
    const auto result = run(e.source, *e.defs);
    ASSERT_FALSE(result.has_value()) << e.source;
    EXPECT_EQ(result.error().message(), e.message) << e.source;
    // The error is a variant of separate types. One without a position member yields SIZE_MAX,
    // which matches no expected position, so the case fails at run time instead of breaking the
    // build.
    const auto position = std::visit(
        [](const auto& v) -> std::size_t {
          if constexpr (requires { v.position; }) {
            return v.position;
          } else {
            return SIZE_MAX;
          }
        },
        result.error().value);
    EXPECT_EQ(position, e.position) << e.source;
  }
  // Checks the parts of the error that the message alone does not separate: line offset, def name,
  // expected type and the value as written.
  const auto invalid = run("#if N == -1\n#endif", defs);
  EXPECT_EQ(*invalid.error().get_if<ComposerErrorInner::DefComparisonInvalid>(),
            (ComposerErrorInner::DefComparisonInvalid{0, "N", "uint", "-1"}));
}

// The def's value is the left operand and the literal the right one, so false `<` true holds.
TEST(Preprocess, ComparisonsOrderBooleansFalseFirst) {
  struct Case {
    bool value;
    bool literal;
    std::string_view op;
    bool expected;
  };
  const Case cases[] = {
      {false, true, "<", true},  {true, false, "<", false},  {true, false, ">", true},
      {false, true, ">", false}, {true, false, "<=", false}, {false, true, "<=", true},
      {true, true, "<=", true},  {false, true, ">=", false}, {true, false, ">=", true},
      {true, true, "==", true},  {true, false, "!=", true},
  };
  for (const Case& c : cases) {
    const auto result = pp::act_on(c.value, c.literal, c.op, 0);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(*result, c.expected) << c.value << c.op << c.literal;
  }
  // 4000000000 is above the signed maximum 2147483647 and would be negative in a signed
  // comparison. In the next line -5 would be 4294967291 in an unsigned one. Each kind must
  // therefore be compared in its own type.
  EXPECT_TRUE(*pp::act_on(std::uint32_t{4000000000U}, std::uint32_t{3}, ">", 0));
  EXPECT_TRUE(*pp::act_on(std::int32_t{-5}, std::int32_t{3}, "<", 0));
  // act_on gets no source text, so the position its caller passes, here 7, is what the error
  // carries.
  const auto unknown = pp::act_on(std::int32_t{1}, std::int32_t{1}, "=", 7);
  ASSERT_FALSE(unknown.has_value());
  EXPECT_EQ(*unknown.error().get_if<ComposerErrorInner::UnknownDefOperator>(),
            (ComposerErrorInner::UnknownDefOperator{7, "="}));
}

// Directives and dropped lines become as many spaces as they had bytes, so the text after them
// keeps its line number. `#define_import_path a::b` is 19 + 1 + 4 = 24 bytes; its carriage return
// is neither counted nor emitted. The last line gains a line end.
TEST(Preprocess, KeepsOneOutputLinePerInputLine) {
  const std::string_view source =
      "#define_import_path a::b\r\n#define X 3\n#version 450\n#ifdef Q\n#define Y\n#define_import_path c::d\n"
      "dropped();\n#endif\nlet v = 1; // note\n\n  /* c */ let w = 2;";
  const auto result = run(source);
  ASSERT_TRUE(result.has_value()) << result.error().message();
  EXPECT_EQ(result->text, std::string(24, ' ') + "\n" + std::string(11, ' ') + "\n" + std::string(12, ' ') +
                              "\n" + std::string(8, ' ') + "\n" + std::string(9, ' ') + "\n" +
                              std::string(24, ' ') + "\n" + std::string(10, ' ') + "\n" +
                              std::string(6, ' ') + "\n" + "let v = 1; // note\n\n  /* c */ let w = 2;\n");
  EXPECT_TRUE(result->imports.empty());
}

// `#A`, `#{A}` and `# A` are all uses of A. A name that is not defined leaves the text as it was,
// with its `#` and braces.
TEST(Preprocess, ReplacesDefUsesByTheirValues) {
  const ShaderDefs defs{{"A", ShaderDefValue::UInt(3)},
                        {"N", ShaderDefValue::Int(-2147483647 - 1)},
                        {"T", ShaderDefValue::Bool(true)},
                        {"\xC3\xA9t\xC3\xA9", ShaderDefValue::UInt(1)}};
  struct Case {
    std::string_view line;
    std::string_view expected;
  };
  const Case cases[] = {
      {"x = #A + #{A};", "x = 3 + 3;"},
      {"#B + #A", "#B + 3"},
      {"y = #N; b = #T;", "y = -2147483648; b = true;"},
      {"z = #{B} + #\xC3\xA9t\xC3\xA9;", "z = #{B} + 1;"},
      {"w = # A;", "w = 3;"},
  };
  for (const Case& c : cases) {
    const auto result = run(c.line, defs);
    ASSERT_TRUE(result.has_value()) << c.line;
    EXPECT_EQ(emitted_lines(result->text), std::vector<std::string>{std::string(c.expected)}) << c.line;
  }
  // A line that grows shifts later offsets: the #endif error is reported after the longer line.
  const auto grown = run("v = #N;\n#endif", defs);
  // `v = #N;` takes 8 bytes with its line end, but `v = -2147483648;` takes 17, and the position
  // counts the latter.
  EXPECT_EQ(grown.error().get_if<ComposerErrorInner::ExtraEndif>()->position, 17U);
  // A use inside a comment is replaced in the emitted text, which keeps its comments.
  EXPECT_EQ(emitted_lines(run("f(); // #A", defs)->text), std::vector<std::string>{"f(); // 3"});
}

// The version is checked even inside a dropped block, unlike an import there. The error is then at
// 9, the length of `#ifdef Q` with its line end.
TEST(Preprocess, OnlyGlslVersions440And450AreAccepted) {
  EXPECT_TRUE(run("#version 440\nx").has_value());
  const auto old = run("a\n#version 330\n");
  ASSERT_FALSE(old.has_value());
  EXPECT_EQ(old.error().message(), "shadeloom only supports glsl 440 and 450");
  EXPECT_EQ(old.error().get_if<ComposerErrorInner::GlslVersionUnsupported>()->position, 2U);
  const auto dropped = run("#ifdef Q\n#version 330\n#endif\n");
  ASSERT_FALSE(dropped.has_value());
  EXPECT_EQ(dropped.error().get_if<ComposerErrorInner::GlslVersionUnsupported>()->position, 9U);
}

// The unclosed `#import broken::{` raises no error, because an import in a dropped block is
// blanked without being parsed. z is an alias, so its uses come out as y, and `v.x` stays since x
// is a member there.
TEST(Preprocess, ReadsImportsAndRewritesImportedNames) {
  // "a::b" and "a::c" in base32.
  const std::string b = "X_shadeloom_mod_XME5DUYQX";
  const std::string c = "X_shadeloom_mod_XME5DUYYX";
  const std::string_view source =
      "#import a::{\n"
      "  b::{x, y as z},\n"
      "  c::w}\n"
      "#ifdef Q\n"
      "#import broken::{\n"
      "#endif\n"
      "let p = z(w); // x\n"
      "// w only in a comment\n"
      "let q = x + a::b::y + v.x;\n";
  const auto result = run(source);
  ASSERT_TRUE(result.has_value()) << result.error().message();
  const std::vector<std::string> lines = emitted_lines(result->text);
  ASSERT_EQ(lines.size(), 9U);
  // Blank are the three lines of the import and the three of the dropped block.
  for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(lines[i], "") << i;
  EXPECT_EQ(lines[6], "let p = y" + b + "(w" + c + "); // x" + b);
  EXPECT_EQ(lines[7], "// w" + c + " only in a comment");
  EXPECT_EQ(lines[8], "let q = x" + b + " + y" + b + " + v.x;");
  // The block keeps the byte length of each of its lines.
  EXPECT_EQ(result->text.substr(0, 13 + 18 + 8),
            std::string(12, ' ') + "\n" + std::string(17, ' ') + "\n" + std::string(7, ' ') + "\n");
  // Items in order of use, once per use, at the offset of the first use; comments count for nothing.
  using shadeloom::compose::ImportDefWithOffset;
  // The lines before `let p` hold 13 + 18 + 8 + 9 + 18 + 7 = 73 bytes, so z, 8 bytes into the
  // line, is at 81 and w at 83. The first y comes from z, the second from `a::b::y`.
  EXPECT_EQ(result->imports,
            (std::vector<ImportDefWithOffset>{{{"a::b", {"y", "x", "y"}}, 81}, {{"a::c", {"w"}}, 83}}));
}

// Positions count from the start of the source: the directive begins at 10 and its stray c is 14
// bytes further. In the ambiguous case the x in the comment is passed over, and the one in code is
// found 12 bytes into the line that starts at 13 + 13 + 5 = 31.
TEST(Preprocess, ImportErrorsCarryTheirSourcePositions) {
  const auto syntax = run("fn f() {}\n#import a::b; c\n");
  ASSERT_FALSE(syntax.has_value());
  EXPECT_EQ(*syntax.error().get_if<ComposerErrorInner::ImportSyntax>(),
            (ComposerErrorInner::ImportSyntax{10 + 14, "unexpected token after ';'"}));
  const auto ambiguous = run("#import m::x\n#import n::x\n// x\nlet v = 1 + x;\n");
  ASSERT_FALSE(ambiguous.has_value());
  EXPECT_EQ(*ambiguous.error().get_if<ComposerErrorInner::ImportSyntax>(),
            (ComposerErrorInner::ImportSyntax{31 + 12, "Ambiguous import path for item"}));
  // A directive left open reads to the end of the source, once.
  std::string open = "#import a::{b,\n";
  // With no closing brace all these lines belong to the one directive, so the error lies at the
  // very end of the source.
  for (int i = 0; i < 20000; ++i) open += "  c" + std::to_string(i) + ",\n";
  const auto unclosed = run(open);
  ASSERT_FALSE(unclosed.has_value());
  EXPECT_EQ(*unclosed.error().get_if<ComposerErrorInner::ImportSyntax>(),
            (ComposerErrorInner::ImportSyntax{open.size(), "missing close brace"}));
}

TEST(Preprocess, HostileSourcesFailCleanly) {
  std::string deep;
  for (int i = 0; i < 20000; ++i) deep += "#ifdef A\n";
  const ShaderDefs a{{"A", ShaderDefValue::Bool(true)}};
  const auto open = run(deep, a);
  ASSERT_FALSE(open.has_value());
  EXPECT_EQ(open.error().get_if<ComposerErrorInner::MissingEndif>()->position, deep.size());
  std::string closed = deep;
  // One `#endif` more than there are `#ifdef` lines. The surplus one is the last, which starts 7
  // bytes before the end.
  for (int i = 0; i < 20001; ++i) closed += "#endif\n";
  const auto extra = run(closed, a);
  ASSERT_FALSE(extra.has_value());
  EXPECT_EQ(extra.error().get_if<ComposerErrorInner::ExtraEndif>()->position, closed.size() - 7);

  // Bytes that are no UTF-8 inside directives and def uses are text that matches no def name.
  for (std::string_view source :
       {"#ifdef \xFF\n#endif", "#if \xC3 == 1\n", "#\xFF\xFE #{\xC0} #", "#if A ==", "#define",
        "#define_import_path", "#version", "#version 9999999999999999999", "#else\xFF", "\"#endif",
        "/* #endif */ #endif"}) {
    const auto result = run(source, a);
    if (result.has_value()) {
      // The number of source lines is the number of line ends, plus one for a last line without
      // any. These sources may pass or fail: a pass must keep the line count, and a failure must
      // come with a message.
      const auto lines = std::count(source.begin(), source.end(), '\n') + (source.ends_with('\n') ? 0 : 1);
      EXPECT_EQ(std::count(result->text.begin(), result->text.end(), '\n'), lines) << source;
    } else {
      EXPECT_FALSE(result.error().message().empty());
    }
  }

  // Every def use on a long line is replaced in one pass over it.
  std::string uses;
  for (int i = 0; i < 20000; ++i) uses += "#A";
  const auto replaced = run(uses, a);
  ASSERT_TRUE(replaced.has_value());
  // 20000 uses written as `true` make 80000 bytes, and the line end added to the last line makes
  // one more.
  EXPECT_EQ(replaced->text.size(), 80001U);
}

// With allow_defines false a `#define` is an error, as ModulesMayNotDefine shows.
auto metadata(std::string_view source, bool allow_defines = true) {
  return pp::PREPROCESSOR().get_preprocessor_metadata(source, allow_defines);
}

// Without a def set both the `#ifdef` and the `#else if` block are read, so A and B are both
// defined. The later `#define_import_path` replaces the earlier one. `#version` and `#frobnicate`
// end up among the referenced defs like `#M` does. The `enable` line is taken out but its line end
// stays, so the lines after it keep their numbers.
TEST(PreprocessMetadata, ReadsEveryBranchWithoutEvaluating) {
  const auto meta = metadata(
      "enable f16;\n#define_import_path a::b\n#ifdef X\n#define A\n#else if N > 3\n#define B 7\n#endif\n"
      "#ifndef Y\nlet v = #M + #{K};\n#endif\n#version 450\n#define_import_path a::c\n#frobnicate\n");
  ASSERT_TRUE(meta.has_value()) << meta.error().message();
  EXPECT_EQ(meta->import_path, "a::c");
  EXPECT_EQ(meta->defines, (ShaderDefs{{"A", ShaderDefValue::Bool(true)}, {"B", ShaderDefValue::UInt(7)}}));
  EXPECT_EQ(meta->referenced_defs,
            (platform::base::HashSet<std::string>{"X", "N", "Y", "M", "K", "version", "frobnicate"}));
  EXPECT_EQ(meta->directives.enables.size(), 1U);
  EXPECT_TRUE(meta->stripped_source.starts_with("\n#define_import_path a::b\n"));
}

// A define without a value is true. Numbers from 0 to 4294967295 become UInt, with or without a
// plus sign, and negative ones down to -2147483648 become Int.
TEST(PreprocessMetadata, DefineValuesFollowTheirText) {
  struct Case {
    std::string_view line;
    ShaderDefValue expected;
  };
  const Case cases[] = {
      {"#define N", ShaderDefValue::Bool(true)},
      {"#define N 3", ShaderDefValue::UInt(3)},
      {"#define N -3", ShaderDefValue::Int(-3)},
      {"#define N +3", ShaderDefValue::UInt(3)},
      {"#define N 4294967295", ShaderDefValue::UInt(4294967295U)},
      {"#define N -2147483648", ShaderDefValue::Int(-2147483647 - 1)},
      // Texts that read as no number of 32 bits are `Bool` false, without an error.
      {"#define N 4294967296", ShaderDefValue::Bool(false)},
      {"#define N -2147483649", ShaderDefValue::Bool(false)},
      {"#define N 0x10", ShaderDefValue::Bool(false)},
      {"#define N true", ShaderDefValue::Bool(true)},
      {"#define N false", ShaderDefValue::Bool(false)},
      {"#define N TRUE", ShaderDefValue::Bool(false)},
      {"#define N \xD9\xA3", ShaderDefValue::Bool(false)},  // a non-ASCII digit is not a decimal number
  };
  for (const Case& c : cases) {
    const auto meta = metadata(c.line);
    ASSERT_TRUE(meta.has_value()) << c.line;
    // Makes sure the name is there before at() asks for it, so a missing define is reported as
    // such.
    ASSERT_TRUE(meta->defines.contains("N")) << c.line;
    EXPECT_EQ(meta->defines.at("N"), c.expected) << c.line;
  }
  // When a name is defined twice, the later value replaces the earlier one.
  const auto later = metadata("#define N 1\n#define N 2\n");
  EXPECT_EQ(later->defines.at("N"), ShaderDefValue::UInt(2));
}

// The `#define` is refused although Q might drop its block, since conditions are not evaluated
// here. It stands at 22 + 10 + 9 = 41. Nesting is not checked either: the surplus `#endif` and
// lone `#else` of the last source pass here, while preprocess refuses both.
TEST(PreprocessMetadata, ModulesMayNotDefine) {
  const auto meta = metadata("#define_import_path m\nfn f() {}\n#ifdef Q\n#define A\n#endif\n", false);
  ASSERT_FALSE(meta.has_value());
  EXPECT_EQ(meta.error().message(),
            "#define statements are only allowed at the start of the top-level shaders");
  EXPECT_EQ(meta.error().get_if<ComposerErrorInner::DefineOutsideTopLevel>()->position, 41U);
  // A conditional directive is not taken for an error without a def set, even with no such def.
  EXPECT_TRUE(metadata("#if Q == 1\n#else\n#endif\n#endif\n#else", false).has_value());
}

TEST(PreprocessMetadata, ReportsDirectiveErrors) {
  const auto meta = metadata("enable , ;\n");
  ASSERT_FALSE(meta.has_value());
  EXPECT_NE(meta.error().get_if<ComposerErrorInner::WgslDirectiveInvalid>(), nullptr);
  // get_preprocessor_data reports no error. When the source cannot be read, all three parts come
  // back empty, including the path and the define that are well formed.
  const auto [path, imports, defines] =
      pp::get_preprocessor_data("enable , ;\n#define_import_path a\n#define A\n");
  EXPECT_FALSE(path.has_value());
  EXPECT_TRUE(imports.empty());
  EXPECT_TRUE(defines.empty());
}

// Uses in both branches are recorded, so x is listed twice, at the offset of the first: the line
// starts at 18 + 8 + 9 = 35 and x is 8 bytes in, which gives 43. w follows in the `#else` branch
// at 52 + 8 = 60.
TEST(PreprocessMetadata, ListsTheImportsOfEveryBranch) {
  const auto meta =
      metadata("#import a::{b::x,\n  c::w}\n#ifdef Q\nlet v = x;\n#else\nlet u = w + x;\n#endif\n", false);
  ASSERT_TRUE(meta.has_value()) << meta.error().message();
  using shadeloom::compose::ImportDefWithOffset;
  EXPECT_EQ(meta->imports,
            (std::vector<ImportDefWithOffset>{{{"a::b", {"x", "x"}}, 43}, {{"a::c", {"w"}}, 60}}));
  // The directive starts at 1, after the empty line, and runs for 15 + 3 = 18 bytes to the end of
  // the text, where the brace is missed.
  const auto syntax = metadata("\n#import a::{b,\n c\n");
  ASSERT_FALSE(syntax.has_value());
  EXPECT_EQ(*syntax.error().get_if<ComposerErrorInner::ImportSyntax>(),
            (ComposerErrorInner::ImportSyntax{1 + 18, "missing close brace"}));
  // The lines of an open block are taken whatever they hold, directives included.
  const auto swallowed = metadata("\n#import a::{b\n#ifdef Q\n");
  // `#ifdef Q` is read as part of the import, where a `#` fits nowhere; it sits 14 bytes into the
  // directive.
  ASSERT_FALSE(swallowed.has_value());
  EXPECT_EQ(*swallowed.error().get_if<ComposerErrorInner::ImportSyntax>(),
            (ComposerErrorInner::ImportSyntax{1 + 14, "unexpected token"}));
  // The name after `as` is missing, and this one error also costs the path that the first line had
  // already given.
  const auto [path, imports, defines] =
      pp::get_preprocessor_data("#define_import_path p\n#import a::b c as\nb();\n");
  EXPECT_FALSE(path.has_value());
  EXPECT_TRUE(imports.empty());
  // The imports come back here as plain definitions, without the offsets that the metadata holds.
  const auto [good_path, good_imports, good_defines] =
      pp::get_preprocessor_data("#define_import_path p\n#import a::b\n#define K 2\nb();\n");
  EXPECT_EQ(good_path, "p");
  EXPECT_EQ(good_imports, (std::vector<shadeloom::compose::ImportDefinition>{{"a", {"b"}}}));
  EXPECT_EQ(good_defines, (ShaderDefs{{"K", ShaderDefValue::UInt(2)}}));
}

TEST(PreprocessMetadata, ManyDeclarationsOfOneNameStayWithinTheTextTimesItsDirectives) {
  // k directives declare x; each use of x then names k module items.
  constexpr int k = 200;
  std::string source;
  for (int i = 0; i < k; ++i) source += "#import m" + std::to_string(i) + "::x\n";
  std::string uses = "let v = x";
  for (int i = 0; i < 500; ++i) uses += "+x";
  source += uses + ";\n";
  const auto meta = metadata(source, false);
  ASSERT_TRUE(meta.has_value()) << meta.error().message();
  std::size_t bytes = 0;
  for (const auto& import : meta->imports) {
    bytes += import.definition.path.size();
    for (const std::string& item : import.definition.items) bytes += item.size();
  }
  EXPECT_EQ(meta->imports.size(), static_cast<std::size_t>(k));
  EXPECT_EQ(meta->imports[0].definition.items.size(), 501U);
  // 501 one-byte items for each of 200 modules make 100200 bytes, and the module names add 690.
  // The source has 4101 bytes, so the bound is 820200.
  EXPECT_LE(bytes, source.size() * k);
  // Preprocessing fails at the first use in code instead of writing every path at each one.
  const auto text = run(source);
  ASSERT_FALSE(text.has_value());
  // Taking away uses and the 2 bytes after it leads back to the start of the last line, where the
  // first x is 8 bytes in.
  EXPECT_EQ(text.error().get_if<ComposerErrorInner::ImportSyntax>()->position,
            source.size() - uses.size() - 2 + 8);
}

TEST(PreprocessMetadata, RewritingStopsAtTheExpansionLimit) {
  // Four long paths for x: every use would write some 2 KB, far more than the source holds.
  std::string source;
  for (int i = 0; i < 4; ++i) source += "#import m" + std::to_string(i) + std::string(300, 'a') + "::x\n";
  std::string uses;
  for (int i = 0; i < 50; ++i) uses += " x";
  // Makes 100 times 2 lines of 50 uses, or 10000 uses in a source of about 23 KB. One form of x
  // takes 503 bytes: the item, 17 bytes before the path, 484 base32 characters for the 302 bytes
  // of the module, and the closing X. Four forms per use would come to some 20 MB.
  for (int i = 0; i < 100; ++i) source += "//" + uses + "\nlet v" + std::to_string(i) + " =" + uses + ";\n";
  const auto meta = metadata(source, false);
  ASSERT_FALSE(meta.has_value());
  EXPECT_EQ(meta.error().message(), pp::EXPANSION_LIMIT_MESSAGE);
  // Preprocessing fails on ambiguity in code; uses in comments alone are rewritten, up to the limit.
  std::string comments = source.substr(0, source.find("//"));
  // Until here comments holds the four directives, cut off before the first `//`. As no use stands
  // in code, there is no ambiguity to report, and these 10000 uses meet the limit instead.
  for (int i = 0; i < 200; ++i) comments += "//" + uses + "\n";
  const auto text = run(comments);
  ASSERT_FALSE(text.has_value());
  EXPECT_EQ(text.error().message(), pp::EXPANSION_LIMIT_MESSAGE);
  // One directive and a use per few bytes is well inside the limit.
  std::string heavy = "#import a::b::long_module_name::x\n";
  // These 2000 uses at 55 bytes each write 110000 bytes from a source of some 10 KB, about eleven
  // times its size, which both readings accept.
  for (int i = 0; i < 500; ++i) heavy += "let v" + std::to_string(i) + " = x+x+x+x;\n";
  EXPECT_TRUE(metadata(heavy, false).has_value());
  EXPECT_TRUE(run(heavy).has_value());
}

}  // namespace preprocess_test
