/*
 * Checks the generated files in memory and then how they reach the disk. The first tests compare
 * both sets with the checked-in digests and shader source, and run the shader through composition
 * and validation. The others share a fixture that writes two small files into a fresh folder, then
 * change contents or put obstacles in the way and call write_files again. Modification times, file
 * contents and leftover entries show what that second call really did.
 */
#include "world_gen/outputs.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include <platform/shader/valid/validator.hpp>
#include <platform/testing/temp_folder.hpp>
#include <shadeloom/compose/composer.hpp>
#include <shadeloom/compose/error.hpp>

#include "test_files.hpp"

namespace world_gen::outputs_test {

using test_files::file_of;
using test_files::full_set;
using test_files::small_set;
using test_files::text_of;

// Binary mode keeps line ends as they are on disk. A file that cannot be opened gives an empty
// string.
std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Both sets give their listed files, and their bytes are those whose digests are checked in: the
// run that wrote digests.txt and this one agree byte for byte.
TEST(WorldGenOutputs, BothSetsGiveTheirListedFilesWithTheCheckedInDigests) {
  for (const WorldSet set : {WorldSet::Full, WorldSet::Small}) {
    const std::vector<OutputFile>& files = set == WorldSet::Full ? full_set() : small_set();
    const auto paths = output_paths(set);
    ASSERT_EQ(files.size(), paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i) EXPECT_EQ(files[i].path, paths[i]);
  }
  const std::string expected = read_text(WORLD_GEN_DIGESTS);
  const std::string actual = digest_lines(full_set(), small_set());
  // Compared as a bool, so a failure prints this advice instead of both full digest texts.
  EXPECT_TRUE(actual == expected) << "the generated files differ from tools/world-gen/digests.txt; if the change is "
                                     "meant, write it anew with `ostrel-world-gen --digests`";
  // The sets differ where they should.
  EXPECT_TRUE(file_of(full_set(), "terrain/manifest.json").bytes == file_of(small_set(), "terrain/manifest.json").bytes);
  // These positions follow the order of output_paths, so reordering that list changes which files
  // are compared here.
  EXPECT_FALSE(full_set()[1].bytes == small_set()[1].bytes);
  EXPECT_FALSE(full_set()[3].bytes == small_set()[3].bytes);
  EXPECT_EQ(sha256_hex({}), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(WorldGenOutputs, WaterShaderIsTheCheckedInFileAndComposes) {
  EXPECT_EQ(water_shader(), read_text(WORLD_GEN_WATER_SHADER_SOURCE));
  EXPECT_EQ(text_of(file_of(full_set(), "shaders/did12-water.wgsl")), water_shader());

  shadeloom::compose::Composer composer;
  shadeloom::compose::ShaderDefs defs;
  // The shader takes its bind group from this definition, which is why the expected bindings below
  // are in group 2.
  defs.insert_or_assign("MATERIAL_BIND_GROUP", shadeloom::compose::ShaderDefValue::UInt(2));
  auto module = composer.make_ir_module({water_shader(), "shaders/did12-water.wgsl", std::move(defs), {}});
  ASSERT_TRUE(module.has_value()) << module.error().emit_to_string(composer);
  const auto info = platform::shader::valid::validate(*module);
  ASSERT_TRUE(info.has_value()) << info.error().describe();

  std::vector<std::pair<std::uint32_t, std::uint32_t>> bindings;
  for (const auto entry : module->global_variables) {
    // Globals without a binding, such as private variables, are not resources and are passed over.
    if (entry.value.binding) bindings.emplace_back(entry.value.binding->group, entry.value.binding->binding);
  }
  // Sorted so that the order of declarations in the shader does not matter.
  std::sort(bindings.begin(), bindings.end());
  EXPECT_EQ(bindings, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{2, 100}, {2, 101}}));
  ASSERT_EQ(module->entry_points.size(), 1U);
  EXPECT_EQ(module->entry_points[0].name, "fragment");
}

// A folder with two small files written once.
class WorldGenWriting : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture object for each test, so folder and file list start afresh and
  // a test may change them freely.
  platform::testing::TempFolder root{"world-gen-write"};
  std::vector<OutputFile> files{{"a/b/one.json", {'{', '}'}}, {"two.bin", {1, 2, 3, 4}}};

  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so the tests can rely on both
    // files being on disk.
    ASSERT_FALSE(root.path().empty());
    const WriteSummary summary = write_files(root.path(), files);
    ASSERT_EQ(summary.written, 2U);
  }

  // Moves a file's modification time an hour back, so a rewrite is seen even on a coarse clock.
  std::filesystem::file_time_type age(const std::string& relative) const {
    const auto when = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
    std::filesystem::last_write_time(root / relative, when);
    // Read back instead of returning `when`, since the file system may store the time more
    // coarsely and later comparisons are exact.
    return std::filesystem::last_write_time(root / relative);
  }
};

TEST_F(WorldGenWriting, LeavesFilesWithTheirBytesAndReplacesTheOthers) {
  EXPECT_EQ(read_text(root / "a/b/one.json"), "{}");
  const auto one = age("a/b/one.json");
  const auto two = age("two.bin");
  files[1].bytes = {1, 2, 3, 5};  // same size, other bytes
  const WriteSummary summary = write_files(root.path(), files);
  EXPECT_EQ(summary.written, 1U);
  EXPECT_EQ(summary.unchanged, 1U);
  // An unchanged time shows that the file was not even rewritten with equal bytes.
  EXPECT_EQ(std::filesystem::last_write_time(root / "a/b/one.json"), one);
  EXPECT_NE(std::filesystem::last_write_time(root / "two.bin"), two);
  EXPECT_EQ(read_text(root / "two.bin"), std::string("\1\2\3\5"));

  // Longer and shorter contents and a missing file are written too; no temporary is left behind.
  files[0].bytes = {'[', ']', '\n'};
  files[1].bytes = {};
  // The wanted content is now empty and the file is gone: a missing file must not pass for an
  // empty one that is already up to date.
  std::filesystem::remove(root / "two.bin");
  EXPECT_EQ(write_files(root.path(), files).written, 2U);
  EXPECT_EQ(read_text(root / "a/b/one.json"), "[]\n");
  EXPECT_TRUE(std::filesystem::is_regular_file(root / "two.bin"));
  EXPECT_EQ(std::filesystem::file_size(root / "two.bin"), 0U);
  // Counts the regular files in the whole tree; a leftover temporary would make it three.
  std::size_t entries = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root.path())) entries += entry.is_regular_file();
  EXPECT_EQ(entries, 2U);
}

TEST_F(WorldGenWriting, FailsAtOnceWithThePathWhereAFileCannotBe) {
  // What stands where the file should be, each refused at once with its path and kind; the other
  // file is still written and no temporary is left behind.
  const std::string at = root / "two.bin";
  // Opening a FIFO for writing normally blocks until a reader comes, so the kind of file has to be
  // found out before it is opened. The link row expects the kind of its target, not that of the
  // link.
  const struct {
    const char* name;
    std::function<void()> make;
    const char* reason;
  } rows[] = {
      {"a folder", [&] { std::filesystem::create_directory(at); }, "a folder, not a regular file"},
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(at.c_str(), 0666), 0); }, "a FIFO, not a regular file"},
      {"a link to a full device", [&] { std::filesystem::create_symlink("/dev/full", at); },
       "a character device, not a regular file"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Clears the file from SetUp or the obstacle of the row before. For a symbolic link only the
    // link is removed, not the device it points to.
    std::filesystem::remove_all(at);
    row.make();
    files[0].bytes = {'[', ']'};
    try {
      (void)write_files(root.path(), files);
      // Reached only if write_files returned without throwing.
      ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& error) {
      EXPECT_EQ(std::string(error.what()), "cannot write " + at + ": " + row.reason);
    }
    // SetUp left {} in this file, so finding [] shows that its new content was written although
    // the call threw.
    EXPECT_EQ(read_text(root / "a/b/one.json"), "[]");
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root.path()))
      EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
  }
  // Here the obstacle is further up the path: two.bin is a regular file, so the folder two.bin/x
  // cannot be created.
  const std::vector<OutputFile> under_a_file{{"two.bin/x/y.json", {'1'}}};
  std::filesystem::remove_all(at);
  root.write("two.bin", "plain");
  EXPECT_THROW((void)write_files(root.path(), under_a_file), std::runtime_error);
}

}  // namespace world_gen::outputs_test
