// Every program of the corpus (tests/corpus/*.wgsl) through the whole translator: parse, validate,
// write WGSL and read it back to the same module (and the same text a second time), then write SPIR-V
// with and without run-time checks and have the SPIR-V tools' validator accept it for Vulkan 1.1 and
// 1.3.
//
// A program lists what the device must offer beyond the default in a header comment:
//   // capabilities: FLOAT64, SHADER_INT64

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "ir_compare.hpp"
#include "platform/shader/spirv/writer.hpp"
#include "platform/shader/valid/validator.hpp"
#include "platform/shader/wgsl/parser.hpp"
#include "platform/shader/wgsl/writer.hpp"
#include "platform/testing/spirv_val.hpp"

namespace corpus_test {

namespace fs = std::filesystem;
using platform::shader::ParseError;
using platform::shader::valid::Capabilities;
using platform::shader::valid::ValidationError;
using platform::shader::valid::ValidationFlags;

constexpr const char* SPIRV_VAL = "/usr/bin/spirv-val";

// What the translator does not handle yet, per program and stage, with the reason. The test runs the
// stages without a gap, then skips with the reasons, so that the suite stays green while saying what
// is missing.
struct KnownGap {
  const char* front_end = nullptr;   // parsing or validation: nothing else can run
  const char* round_trip = nullptr;  // writing WGSL and reading it back
  const char* spirv = nullptr;       // writing SPIR-V and validating it
};

// known gap: the programs below, by stage; the quoted messages are the translator's. None at present.
const std::map<std::string, KnownGap> KNOWN_GAPS = {};

fs::path corpus_dir() { return SHADER_CORPUS_DIR; }

std::vector<std::string> corpus_files() {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(corpus_dir(), error)) {
    if (entry.path().extension() == ".wgsl") names.push_back(entry.path().stem().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The capabilities a program's header comment asks for, added to the default set; unknown names fail
// the test so that a typo cannot pass unnoticed.
Capabilities capabilities_of(const std::string& source) {
  static const std::map<std::string, std::uint32_t> NAMES = {
      {"PUSH_CONSTANT", Capabilities::PUSH_CONSTANT},
      {"FLOAT64", Capabilities::FLOAT64},
      {"PRIMITIVE_INDEX", Capabilities::PRIMITIVE_INDEX},
      {"CLIP_DISTANCE", Capabilities::CLIP_DISTANCE},
      {"CULL_DISTANCE", Capabilities::CULL_DISTANCE},
      {"STORAGE_TEXTURE_16BIT_NORM_FORMATS", Capabilities::STORAGE_TEXTURE_16BIT_NORM_FORMATS},
      {"MULTIVIEW", Capabilities::MULTIVIEW},
      {"EARLY_DEPTH_TEST", Capabilities::EARLY_DEPTH_TEST},
      {"DUAL_SOURCE_BLENDING", Capabilities::DUAL_SOURCE_BLENDING},
      {"SHADER_INT64", Capabilities::SHADER_INT64},
      {"SUBGROUP", Capabilities::SUBGROUP},
      {"SHADER_FLOAT32_ATOMIC", Capabilities::SHADER_FLOAT32_ATOMIC},
      {"TEXTURE_ATOMIC", Capabilities::TEXTURE_ATOMIC},
  };
  Capabilities caps;
  const std::string marker = "// capabilities:";
  std::istringstream lines(source);
  for (std::string line; std::getline(lines, line) && line.rfind("//", 0) == 0;) {
    if (line.rfind(marker, 0) != 0) continue;
    std::istringstream list(line.substr(marker.size()));
    for (std::string name; std::getline(list, name, ',');) {
      name.erase(0, name.find_first_not_of(' '));
      name.erase(name.find_last_not_of(' ') + 1);
      const auto it = NAMES.find(name);
      if (it == NAMES.end()) {
        ADD_FAILURE() << "unknown capability '" << name << "'";
        continue;
      }
      caps.bits |= it->second;
    }
  }
  return caps;
}

std::string describe(const ParseError& error, const std::string& source) {
  std::string text = error.message;
  for (const auto& label : error.labels) {
    const auto end = std::min<std::size_t>(label.span.end, source.size());
    const auto start = std::min<std::size_t>(label.span.start, end);
    text += "\n  at " + std::to_string(start) + ".." + std::to_string(end) + " '" +
            source.substr(start, end - start) + "': " + label.text;
  }
  for (const auto& note : error.notes) text += "\n  note: " + note;
  return text;
}

std::string describe(const ValidationError& error, const std::string& source) {
  std::string text = error.describe();
  for (const auto& label : error.spans) {
    const auto end = std::min<std::size_t>(label.span.end, source.size());
    const auto start = std::min<std::size_t>(label.span.start, end);
    text += "\n  at '" + source.substr(start, end - start) + "': " + label.text;
  }
  return text;
}

class Corpus : public testing::TestWithParam<std::string> {};

// WGSL and back: the same module, and the same text when it is written again.
void check_round_trip(const platform::shader::ir::Module& module, const Capabilities& caps) {
  auto text = platform::shader::wgsl::write_module(module);
  ASSERT_TRUE(text.has_value()) << text.error().message;
  auto reread = platform::shader::wgsl::parse_str(*text);
  ASSERT_TRUE(reread.has_value()) << describe(reread.error(), *text) << "\n" << *text;
  auto reread_info = platform::shader::valid::validate(*reread, ValidationFlags{}, caps);
  EXPECT_TRUE(reread_info.has_value()) << describe(reread_info.error(), *text) << "\n" << *text;
  const std::string difference = platform::shader::test::compare_modules(module, *reread);
  EXPECT_EQ(difference, "") << *text;
  auto text_again = platform::shader::wgsl::write_module(*reread);
  ASSERT_TRUE(text_again.has_value()) << text_again.error().message;
  EXPECT_EQ(*text_again, *text);
}

// SPIR-V with and without run-time checks, each accepted by the SPIR-V tools for both Vulkan versions
// when they are installed.
void check_spirv(const platform::shader::ir::Module& module, const std::string& name, bool have_validator) {
  for (const bool checked : {true, false}) {
    SCOPED_TRACE(checked ? "checked" : "trusted");
    platform::shader::spirv::WriterOptions options;
    options.bounds_checks = checked;
    options.loop_bounding = checked;
    auto words = platform::shader::spirv::write_module(module, options);
    ASSERT_TRUE(words.has_value()) << words.error().message;
    ASSERT_GE(words->size(), 5U);
    EXPECT_EQ((*words)[0], 0x07230203U);
    EXPECT_EQ((*words)[1], options.version);
    if (!have_validator) continue;
    for (const char* env : {"vulkan1.1", "vulkan1.3"}) {
      const auto [status, output] =
          platform::testing::spirv_val(*words, name + (checked ? "_checked" : "_trusted"), env);
      EXPECT_EQ(status, 0) << env << ": " << output;
    }
  }
}

TEST_P(Corpus, TranslatesAndRoundTrips) {
  const std::string& name = GetParam();
  KnownGap gap;
  if (const auto it = KNOWN_GAPS.find(name); it != KNOWN_GAPS.end()) gap = it->second;
  if (gap.front_end != nullptr) GTEST_SKIP() << "known gap: " << gap.front_end;
  const std::string source = read_file(corpus_dir() / (name + ".wgsl"));
  ASSERT_FALSE(source.empty()) << "cannot read " << name;
  const Capabilities caps = capabilities_of(source);

  auto module = platform::shader::wgsl::parse_str(source);
  ASSERT_TRUE(module.has_value()) << describe(module.error(), source);
  auto info = platform::shader::valid::validate(*module, ValidationFlags{}, caps);
  ASSERT_TRUE(info.has_value()) << describe(info.error(), source);

  std::string skipped;
  if (gap.round_trip == nullptr) {
    check_round_trip(*module, caps);
  } else {
    skipped += std::string("known gap in the WGSL round trip: ") + gap.round_trip + "\n";
  }
  const bool have_validator = ::access(SPIRV_VAL, X_OK) == 0;
  if (gap.spirv == nullptr) {
    check_spirv(*module, name, have_validator);
    if (!have_validator)
      skipped += std::string(SPIRV_VAL) + " is not installed; the SPIR-V was not validated\n";
  } else {
    skipped += std::string("known gap in SPIR-V: ") + gap.spirv + "\n";
  }
  if (!skipped.empty()) GTEST_SKIP() << skipped;
}

INSTANTIATE_TEST_SUITE_P(Programs, Corpus, testing::ValuesIn(corpus_files()),
                         [](const testing::TestParamInfo<std::string>& param) { return param.param; });

// The comparison the round trip relies on must see real differences, and only those.
TEST(ModuleComparison, FindsChangedValuesAndMovedReads) {
  const auto parse = [](const char* text) {
    auto module = platform::shader::wgsl::parse_str(text);
    EXPECT_TRUE(module.has_value()) << (module.has_value() ? "" : module.error().message);
    return module;
  };
  const char* base = "var<private> x: f32;\nfn f() -> f32 { let a = x; x = 2.0; return a * 3.0; }";
  const struct {
    const char* other;
    bool equal;
  } cases[] = {
      {base, true},
      // The writer's renaming of a taken name and its own `_eN` bindings do not count.
      {"var<private> x: f32;\nfn f() -> f32 { let a_1 = x; x = 2.0; let _e9 = a_1 * 3.0; return _e9; }",
       true},
      {"var<private> x: f32;\nfn f() -> f32 { let a = x; x = 2.0; return a * 4.0; }", false},
      {"var<private> x: f32;\nfn f() -> f32 { x = 2.0; let a = x; return a * 3.0; }", false},
      {"var<private> x: f32;\nfn f() -> f32 { let b = x; x = 2.0; return b * 3.0; }", false},
      {"var<private> x: i32;\nfn f() -> f32 { let a = f32(x); x = 2; return a * 3.0; }", false},
  };
  // An unnamed local comes back under the writer's `_lN` name only: a real name still counts.
  const auto lowered_or = [&](const char* text) {
    auto module = parse(text);
    return module.has_value() ? std::move(*module) : platform::shader::ir::Module{};
  };
  const char* short_circuit = "fn g() -> bool { return true; }\nfn f(a: bool) -> bool { return a || g(); }";
  platform::shader::ir::Module unnamed = lowered_or(short_circuit);
  ASSERT_EQ(unnamed.functions.size(), 2U);
  auto& temporaries = unnamed.functions[platform::shader::ir::Handle<platform::shader::ir::Function>::from_index(1)]
                          .local_variables;
  ASSERT_EQ(temporaries.size(), 1U);
  const struct {
    const char* name;
    bool equal;
  } local_names[] = {{"_l0", true}, {"_l12", true}, {"flag", false}, {"_e0", false}, {"_l", false}};
  for (const auto& c : local_names) {
    platform::shader::ir::Module named = lowered_or(short_circuit);
    named.functions[platform::shader::ir::Handle<platform::shader::ir::Function>::from_index(1)]
        .local_variables[platform::shader::ir::Handle<platform::shader::ir::LocalVariable>::from_index(0)]
        .name = c.name;
    EXPECT_EQ(platform::shader::test::compare_modules(unnamed, named).empty(), c.equal) << c.name;
  }
  const auto first = parse(base);
  ASSERT_TRUE(first.has_value());
  for (const auto& c : cases) {
    const auto second = parse(c.other);
    ASSERT_TRUE(second.has_value());
    const std::string difference = platform::shader::test::compare_modules(*first, *second);
    EXPECT_EQ(difference.empty(), c.equal) << c.other << "\n" << difference;
  }
}

// Without this a missing directory would just instantiate nothing.
TEST(CorpusDirectory, IsFound) { EXPECT_FALSE(corpus_files().empty()) << corpus_dir(); }

}  // namespace corpus_test
