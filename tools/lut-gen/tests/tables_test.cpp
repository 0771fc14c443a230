/*
 * Runs the whole generator twice into separate folders and keeps the results in memory for the
 * fixture's tests. Those compare the two runs, check each file's header fields, then decompress
 * the levels and look at the texels as colours. Other tests call the transforms directly with
 * encoded colours, and the last ones give `write_tables` paths it must refuse and check the
 * error's text.
 */
#include "lut_gen/tables.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include <platform/ktx2/ktx2.hpp>
#include <platform/testing/temp_folder.hpp>

#include "lut_gen/number_formats.hpp"

namespace lut_gen::tables_test {

// What a table's file must declare. `uncompressed` is the size of level 0 in bytes before
// compression.
struct Expected {
  const char* name;
  std::uint32_t edge;
  std::uint32_t vk_format;
  std::uint64_t uncompressed;
};

// Sizes are edge^3 times the texel size: 64^3 * 8, 32^3 * 8 and 48^3 * 4. The order matters, as
// `files_` and `same_in_both_runs_` use the same indices.
constexpr std::array<Expected, 3> TABLES{{
    {"blender_filmic_lut", 64, 97, 2'097'152},
    {"agx_lut", 32, 97, 262'144},
    {"tony_mc_mapface_lut", 48, 123, 442'368},
}};

// A file that cannot be opened reads as empty, so callers must tell empty from equal.
std::vector<std::uint8_t> read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The three files of two runs of the generator, each into a folder of its own.
class LutGenTables : public ::testing::Test {
 protected:
  // Runs once for the suite, so the tables are generated twice in all and not twice per test.
  // Everything is read into memory here because the folders are local to this function.
  static void SetUpTestSuite() {
    const platform::testing::TempFolder first("lut-gen-first");
    const platform::testing::TempFolder second("lut-gen-second");
    write_tables(first.path(), first / "luts.hpp");
    write_tables(second.path(), second / "luts.hpp");
    files_ = new std::array<std::vector<std::uint8_t>, 3>();
    for (std::size_t t = 0; t < TABLES.size(); ++t) {
      const std::string name = std::string(TABLES[t].name) + ".ktx2";
      (*files_)[t] = read(first / name);
      // Without the test for empty, a table missing from both runs would pass as identical.
      same_in_both_runs_[t] = !(*files_)[t].empty() && (*files_)[t] == read(second / name);
    }
    header_ = new std::string();
    const std::vector<std::uint8_t> header = read(first / "luts.hpp");
    header_->assign(header.begin(), header.end());
    header_same_ = !header.empty() && header == read(second / "luts.hpp");
  }
  // Frees what `SetUpTestSuite` allocated, after the suite's last test.
  static void TearDownTestSuite() {
    delete files_;
    delete header_;
  }

  // The red, green and blue of texel (x, y, z) of a decompressed level.
  static std::array<float, 3> texel(const Expected& table, const std::vector<std::uint8_t>& level,
                                    std::uint32_t x, std::uint32_t y, std::uint32_t z) {
    // x runs fastest, then y, then z. With edge 32, texel (1, 2, 3) is number 1 + 32 * (2 + 32 *
    // 3) = 3137. Nothing is bounds-checked, so the caller first makes sure that the level has its
    // full size.
    const std::size_t index = x + table.edge * (y + static_cast<std::size_t>(table.edge) * z);
    // Format 123 has one little-endian 32-bit word per texel; the other tables have four
    // little-endian halves, 8 bytes.
    if (table.vk_format == 123) {
      const std::size_t at = index * 4;
      return unpack_rgb9e5(static_cast<std::uint32_t>(level[at]) | static_cast<std::uint32_t>(level[at + 1]) << 8 |
                           static_cast<std::uint32_t>(level[at + 2]) << 16 |
                           static_cast<std::uint32_t>(level[at + 3]) << 24);
    }
    auto half = [&](std::size_t c) {
      const std::size_t at = index * 8 + c * 2;
      return float_from_half(static_cast<std::uint16_t>(level[at] | level[at + 1] << 8));
    };
    // The fourth channel must be 1 in every texel read. This is an EXPECT because a fatal ASSERT
    // cannot be used in a function that returns a value.
    EXPECT_EQ(half(3), 1.0f);
    return {half(0), half(1), half(2)};
  }

  // Shared by the suite's tests, which only read them; null until `SetUpTestSuite` has run.
  static inline std::array<std::vector<std::uint8_t>, 3>* files_ = nullptr;
  static inline std::array<bool, 3> same_in_both_runs_{};
  static inline std::string* header_ = nullptr;
  static inline bool header_same_ = false;
};

// The header is compared as well, so nothing that differs between the runs, such as the output
// folder's path, may get into it.
TEST_F(LutGenTables, TwoRunsWriteByteIdenticalFiles) {
  for (std::size_t t = 0; t < TABLES.size(); ++t) EXPECT_TRUE(same_in_both_runs_[t]) << TABLES[t].name;
  EXPECT_TRUE(header_same_);
}

// The literals repeat the layout instead of using the writer's constants, so a changed constant
// shows up here as a failure.
TEST_F(LutGenTables, HeaderFieldsOfEachFile) {
  const std::vector<std::uint8_t> identifier{0xAB, 0x4B, 0x54, 0x58, 0x20, 0x32,
                                             0x30, 0xBB, 0x0D, 0x0A, 0x1A, 0x0A};
  const std::vector<std::uint8_t> descriptor{0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0};
  for (std::size_t t = 0; t < TABLES.size(); ++t) {
    const Expected& table = TABLES[t];
    const std::vector<std::uint8_t>& file = (*files_)[t];
    SCOPED_TRACE(table.name);
    // Stops before the iterator ranges below, which reach byte 116, could run past a short or
    // missing file.
    ASSERT_GT(file.size(), 116u);
    EXPECT_EQ(std::vector<std::uint8_t>(file.begin(), file.begin() + 12), identifier);
    const auto reader = platform::ktx2::Reader::parse(file);
    ASSERT_TRUE(reader.has_value());
    const platform::ktx2::Header& header = reader->header();
    EXPECT_EQ(header.vk_format, table.vk_format);
    EXPECT_EQ(header.type_size, 1u);
    EXPECT_EQ(header.pixel_width, table.edge);
    // The table is a cube: all three dimensions equal the edge.
    EXPECT_EQ(header.pixel_height, table.edge);
    EXPECT_EQ(header.pixel_depth, table.edge);
    EXPECT_EQ(header.layer_count, 0u);
    EXPECT_EQ(header.face_count, 1u);
    EXPECT_EQ(header.level_count, 1u);
    EXPECT_EQ(header.supercompression_scheme, 2u);
    EXPECT_EQ(header.dfd_byte_offset, 104u);
    EXPECT_EQ(header.dfd_byte_length, 12u);
    EXPECT_EQ(header.kvd_byte_offset, 0u);
    EXPECT_EQ(header.kvd_byte_length, 0u);
    EXPECT_EQ(header.sgd_byte_offset, 0u);
    EXPECT_EQ(header.sgd_byte_length, 0u);
    ASSERT_EQ(reader->level_index().size(), 1u);
    const platform::ktx2::LevelIndex& level = reader->level_index()[0];
    EXPECT_EQ(level.byte_offset, 116u);
    EXPECT_EQ(level.byte_length, file.size() - 116);  // the file ends where level 0 ends
    EXPECT_EQ(level.uncompressed_byte_length, table.uncompressed);
    EXPECT_EQ(std::vector<std::uint8_t>(file.begin() + 104, file.begin() + 116), descriptor);
  }
}

TEST_F(LutGenTables, LevelsDecompressToTheirSizesAndHoldPlausibleTables) {
  for (std::size_t t = 0; t < TABLES.size(); ++t) {
    const Expected& table = TABLES[t];
    SCOPED_TRACE(table.name);
    const auto reader = platform::ktx2::Reader::parse((*files_)[t]);
    ASSERT_TRUE(reader.has_value());
    const auto level = platform::ktx2::zstd_decompress(reader->level_data(0), table.uncompressed);
    ASSERT_TRUE(level.has_value()) << level.error().debug_string();
    // Fatal, because `texel` indexes the level without checks.
    ASSERT_EQ(level->size(), table.uncompressed);

    // Every channel of every texel within [0, 1].
    std::size_t outside = 0;
    // Out-of-range values are counted and reported once; the largest table has 64^3 * 3 = 786432
    // channel values, too many for a message each. A NaN fails both comparisons and so counts as
    // outside.
    for (std::uint32_t z = 0; z < table.edge; ++z) {
      for (std::uint32_t y = 0; y < table.edge; ++y) {
        for (std::uint32_t x = 0; x < table.edge; ++x) {
          for (float v : texel(table, *level, x, y, z)) outside += (v >= 0.0f && v <= 1.0f) ? 0 : 1;
        }
      }
    }
    EXPECT_EQ(outside, 0u);

    // Black stays black, white reaches white, and the grey axis never goes down.
    for (float v : texel(table, *level, 0, 0, 0)) EXPECT_LE(v, 1.0f / 255.0f);
    for (float v : texel(table, *level, table.edge - 1, table.edge - 1, table.edge - 1)) EXPECT_GE(v, 0.9f);
    // Starts at zero, so the first texel is compared too. Equal neighbours pass, since nearby
    // values can round to the same stored number.
    std::array<float, 3> previous{0.0f, 0.0f, 0.0f};
    for (std::uint32_t i = 0; i < table.edge; ++i) {
      const std::array<float, 3> grey = texel(table, *level, i, i, i);
      for (std::size_t c = 0; c < 3; ++c)
        EXPECT_GE(grey[c], previous[c]) << "texel " << i << " channel " << c;
      previous = grey;
    }
  }
}

// Calls the transforms directly, without a table, so neither quantisation nor the file format
// plays a part.
TEST(LutGen, MiddleGreyLandsOnAPlausibleDisplayValue) {
  // 0.18 as each table's shader encoding addresses it.
  const double agx = 10.0 / 16.5;
  // log2(0.18 / 0.18) is 0, which lies 11 stops above the bottom of a range of 23.
  const double filmic = 11.0 / 23.0;
  const double tony = 0.18 / 1.18;
  // The three give about 0.209, 0.177 and 0.194, which the bounds below enclose.
  for (const Rgb out : {agx_transform({agx, agx, agx}), blender_filmic_transform({filmic, filmic, filmic}),
                        tony_mc_mapface_transform({tony, tony, tony})}) {
    EXPECT_GT(out.r, 0.15);
    EXPECT_LT(out.r, 0.25);
    // Grey is compared with a tolerance because the rows of the AgX inset sum to 1 only to about
    // four decimals, so its inverse tints grey very slightly.
    EXPECT_NEAR(out.g, out.r, 1e-3);
    EXPECT_NEAR(out.b, out.r, 1e-3);
  }
}

TEST(LutGen, TonyMcMapfaceKeepsHueAndRunsToWhite) {
  // A dim red stays red with its ratios; a very bright red turns almost white.
  auto encode = [](double s) { return s / (s + 1.0); };
  // The blend to white is about 0.00016 here, so green over red is 0.50008 and blue over red
  // 0.00016, both within the bounds.
  const Rgb red = tony_mc_mapface_transform({encode(0.1), encode(0.05), 0.0});
  EXPECT_NEAR(red.g / red.r, 0.5, 1e-3);
  EXPECT_LT(red.b / red.r, 1e-3);
  // 1000 encodes to about 0.999, below 1, so this goes through the curve and not the early return
  // for an infinite stimulus. 1 - e^-1200 is 1 in double, and the white blend is complete.
  const Rgb hot = tony_mc_mapface_transform({encode(1000.0), 0.0, 0.0});
  EXPECT_GT(hot.g, 0.99);
  EXPECT_GT(hot.b, 0.99);
}

// Looks for the declaration of each table's literal, named after the file with `_ktx2` added. The
// bytes are matched as three-digit octal: 0xAB is 253.
TEST_F(LutGenTables, EmbedHeaderHoldsEachFileAsALiteral) {
  for (std::size_t t = 0; t < TABLES.size(); ++t) {
    EXPECT_NE(header_->find(std::string("inline constexpr char ") + TABLES[t].name + "_ktx2[] ="),
              std::string::npos);
  }
  // The first bytes of the first file: the identifier, as octal escapes.
  EXPECT_NE(header_->find("\"\\253\\113\\124\\130\\040\\062\\060\\273\\015\\012\\032\\012"),
            std::string::npos);
}

}  // namespace lut_gen::tables_test

namespace lut_gen::tables_test {

TEST(LutGen, WriteTablesFailsClearlyWhereItCannotWrite) {
  const platform::testing::TempFolder folder("lut-gen-blocked");
  // A regular file stands where the output path needs a folder, so the folder cannot be created.
  folder.write("file", std::string_view("not a folder"));
  try {
    write_tables(folder / "file/luts");
    // Reached only when the call returns normally; without it a missing error would pass the test.
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& error) {
    EXPECT_NE(std::string(error.what()).find("cannot make"), std::string::npos) << error.what();
  }
}

// A FIFO or a folder in a table's place is refused at once with its path and kind, not waited on.
TEST(LutGen, WriteTablesRefusesWhatIsNotARegularFileAtOnce) {
  const platform::testing::TempFolder folder("lut-gen-refused");
  const std::string fifo = folder / "agx_lut.ktx2";
  // Fatal, because without the FIFO the call below would have nothing to refuse.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
  try {
    // Opening a FIFO for writing normally blocks until a reader opens it, and here there is none:
    // a generator that did so would hang the test, not fail it.
    write_tables(folder.path(), {});
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& error) {
    EXPECT_EQ(std::string(error.what()), "cannot write " + fifo + ": a FIFO, not a regular file");
  }
  // The second half puts a folder in the header's place, with the folder otherwise usable.
  std::filesystem::create_directory(folder / "luts.hpp");
  try {
    // The FIFO must go first, or the table would be refused before the header's path and the
    // message would name the wrong file. A failed removal throws a `std::runtime_error` too, and
    // then fails the comparison of messages.
    std::filesystem::remove(fifo);
    write_tables(folder.path(), folder / "luts.hpp");
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& error) {
    EXPECT_EQ(std::string(error.what()), "cannot write " + folder / "luts.hpp" + ": a folder, not a regular file");
  }
}

}  // namespace lut_gen::tables_test
