#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <platform/testing/temp_folder.hpp>

#include "world_gen/outputs.hpp"

namespace world_gen::program_test {

// Exit status of the program with `arguments` (shell words), its output sent to `log`.
int run(const std::string& arguments, const std::string& log) {
  const std::string command = std::string("'") + WORLD_GEN_PROGRAM + "' " + arguments + " >'" + log + "' 2>&1";
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(WorldGenProgram, WritesTheSmallSetAndRefusesWrongUsage) {
  const platform::testing::TempFolder root("world-gen-program");
  ASSERT_FALSE(root.path().empty());
  const std::string log = root / "log.txt";
  const std::string out = root / "assets";
  ASSERT_EQ(run("--small '" + out + "'", log), 0);
  for (const std::string_view path : output_paths(WorldSet::Small)) {
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::path(out) / path)) << path;
  }

  struct Case {
    const char* arguments;
    int status;
  };
  const Case cases[] = {
      {"", 2}, {"--small", 2}, {"--big x", 2}, {"a b", 2}, {"--small --small x", 2}, {"x --small", 2},
      {"--digests x", 2}, {"x --digests", 2},
  };
  for (const Case& c : cases) EXPECT_EQ(run(c.arguments, log), c.status) << c.arguments;

  // A file where the asset root should be.
  root.write("plain", "x");
  EXPECT_EQ(run("--small '" + (root / "plain") + "'", log), 1);
}

}  // namespace world_gen::program_test
