#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <platform/fs/read_file.hpp>
#include <platform/testing/rerun.hpp>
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

// Under a file-size limit the write that passes it fails: the program names the file and "File too
// large", ends with status 1, and leaves no temporary file behind; the file that was there stays.
TEST(WorldGenProgram, AFileSizeLimitEndsItWithTheFileAndTheReasonAndNoTemporary) {
  const platform::testing::TempFolder root("world-gen-limit");
  ASSERT_FALSE(root.path().empty());
  const std::string out = root / "assets";
  // Every output there already, with other bytes: whichever write fails, its file must stay so.
  const std::string kept(64, 'k');
  for (const std::string_view path : output_paths(WorldSet::Small)) root.write("assets/" + std::string(path), kept);
  const auto run = platform::testing::run_child_program(WORLD_GEN_PROGRAM, {"--small", out},
                                                        platform::testing::this_environment(), true, 4096);
  EXPECT_EQ(run.status, 1) << run.output;
  const std::string prefix = "ostrel-world-gen: cannot write ";
  const std::string suffix = ": File too large\n";
  ASSERT_TRUE(run.output.starts_with(prefix + out + "/") && run.output.ends_with(suffix)) << run.output;
  const std::string failed = run.output.substr(prefix.size(), run.output.size() - prefix.size() - suffix.size());
  EXPECT_EQ(platform::fs::read_file(failed, 1024).value_or("<unreadable>"), kept) << failed;
  std::size_t temporaries = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(out))
    temporaries += entry.path().extension() == ".tmp" ? 1 : 0;
  EXPECT_EQ(temporaries, 0U);
}

}  // namespace world_gen::program_test
