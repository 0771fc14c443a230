// The environment-map generation shaders compose for every definition set their pipelines use,
// validate, give SPIR-V that passes the validator, and expose the entry points and bindings the
// generation passes bind.

#include "generate_shader_support.hpp"

#include "../render/compose_support.hpp"

#include <platform/shader/ir/module.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace kelvra_pbr::light_probe {
namespace {

namespace testing = generate_testing;
namespace ir = platform::shader::ir;

// Builds a fresh composer per call, because the validator's capabilities depend on `names`. The
// same `names` also give the definitions and the capabilities handed to `compose_checked`, so the
// three cannot disagree. A composer that fails to build is recorded as a test failure and answered
// with nothing, so callers assert on the result before they dereference it.
std::optional<ir::Module> compose(std::string_view source, const std::vector<std::string>& names,
                                  const std::string& name) {
  std::string error;
  auto composer = testing::generation_composer(names, error);
  if (!composer) {
    ADD_FAILURE() << error;
    return std::nullopt;
  }
  return render::shader_testing::compose_checked(*composer, source, testing::int_defs(names), name,
                                                 testing::capabilities_for(names));
}

// The names are sorted, so a comparison does not depend on the order of declaration in the shader;
// expected lists have to be in alphabetical order too.
std::vector<std::string> entry_points(const ir::Module& module) {
  std::vector<std::string> out;
  for (const auto& entry : module.entry_points) out.push_back(entry.name);
  std::sort(out.begin(), out.end());
  return out;
}

// The bindings of group 0 the module declares, each as "sampled", "write", "read_write" (its texture
// access) or "other".
std::map<std::uint32_t, std::string> group_0(const ir::Module& module) {
  std::map<std::uint32_t, std::string> out;
  for (const auto entry : module.global_variables) {
    const ir::GlobalVariable& variable = entry.value;
    // Variables without a binding, such as workgroup or private ones, and those of other groups
    // must not count towards the totals the tests compare.
    if (!variable.binding || variable.binding->group != 0) continue;
    std::string kind = "other";
    if (const auto* image = std::get_if<ir::type::Image>(&module.types[variable.ty].inner)) {
      kind = "sampled";
      if (const auto* storage = std::get_if<ir::ImageClassStorage>(&image->image_class)) {
        // The LOAD bit alone decides: storage access that includes it reads as "read_write", and
        // storage access without it as "write".
        kind = (storage->access.bits & ir::StorageAccess::LOAD) != 0 ? "read_write" : "write";
      }
    }
    // The map is keyed by binding number, so its size is the number of distinct bindings in group
    // 0.
    out.emplace(variable.binding->binding, kind);
  }
  return out;
}

TEST(GenerationShaders, CopyAndFilterCompose) {
  const auto copy = compose(testing::copy_source(), {}, "generation_copy");
  ASSERT_TRUE(copy.has_value());
  EXPECT_EQ(entry_points(*copy), (std::vector<std::string>{"copy"}));
  // The filter has to compose both ways, since subgroup support is a definition that a device may
  // or may not bring.
  for (const bool subgroups : {false, true}) {
    SCOPED_TRACE(subgroups ? "with subgroups" : "without subgroups");
    const auto filter =
        compose(testing::filter_source(), subgroups ? std::vector<std::string>{"SUBGROUP_SUPPORT"}
                                                    : std::vector<std::string>{},
                subgroups ? "generation_filter_subgroups" : "generation_filter");
    ASSERT_TRUE(filter.has_value());
    EXPECT_EQ(entry_points(*filter), (std::vector<std::string>{"generate_irradiance_map", "generate_radiance_map"}));
  }
}

TEST(GenerationShaders, DownsamplingComposesForEveryBindingSet) {
  struct Row {
    const char* set;
    std::vector<std::string> entries;
    std::size_t bindings;
    // The binding that holds level 6 and its access.
    std::uint32_t level_6;
    const char* level_6_kind;
  };
  // The combined set declares 15 bindings and holds both entry points, so level 6 at binding 8 is
  // written by the first and read back by the second. Split, each pass declares 9: the first
  // writes level 6 at binding 8, and the second samples it at binding 2.
  const std::vector<Row> rows{
      {"COMBINE_BIND_GROUP", {"downsample_first", "downsample_second"}, 15, 8, "read_write"},
      {"FIRST_PASS", {"downsample_first"}, 9, 8, "write"},
      {"SECOND_PASS", {"downsample_second"}, 9, 2, "sampled"},
  };
  for (const Row& row : rows) {
    for (const bool subgroups : {false, true}) {
      std::vector<std::string> names{row.set};
      if (subgroups) names.emplace_back("SUBGROUP_SUPPORT");
      const std::string name = std::string("generation_downsample_") + row.set + (subgroups ? "_subgroups" : "");
      SCOPED_TRACE(name);
      const auto module = compose(testing::downsample_source(), names, name);
      ASSERT_TRUE(module.has_value());
      EXPECT_EQ(entry_points(*module), row.entries);
      const auto bindings = group_0(*module);
      EXPECT_EQ(bindings.size(), row.bindings);
      // Asserted before the lookup, since `at` throws on a missing binding and would hide which
      // row failed.
      ASSERT_TRUE(bindings.contains(row.level_6));
      EXPECT_EQ(bindings.at(row.level_6), row.level_6_kind);
    }
  }
}

}  // namespace
}  // namespace kelvra_pbr::light_probe
