#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <platform/fs/read_file.hpp>
#include <platform/testing/rerun.hpp>
#include <platform/testing/temp_folder.hpp>

namespace lut_gen::program_test {

// Under a file-size limit the table whose write passes it is named with "File too large", the
// program ends with status 1, the table that was there stays as it was, and no temporary is left.
TEST(LutGenProgram, AFileSizeLimitEndsItWithTheFileAndTheReasonAndNoTemporary) {
  const platform::testing::TempFolder folder("lut-gen-limit");
  ASSERT_FALSE(folder.path().empty());
  const std::string kept(64, 'k');
  for (const char* table : {"blender_filmic_lut.ktx2", "agx_lut.ktx2", "tony_mc_mapface_lut.ktx2"})
    folder.write(table, kept);
  const auto run = platform::testing::run_child_program(LUT_GEN_PROGRAM, {folder.path()},
                                                        platform::testing::this_environment(), true, 4096);
  EXPECT_EQ(run.status, 1) << run.output;
  const std::string prefix = "lut-gen: cannot write " + folder.path() + "/";
  const std::string suffix = ": File too large\n";
  ASSERT_TRUE(run.output.starts_with(prefix) && run.output.ends_with(suffix)) << run.output;
  const std::string failed = folder.path() + "/" +
                             run.output.substr(prefix.size(), run.output.size() - prefix.size() - suffix.size());
  EXPECT_EQ(platform::fs::read_file(failed, 1024).value_or("<unreadable>"), kept) << failed;
  for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
    EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
}

}  // namespace lut_gen::program_test
