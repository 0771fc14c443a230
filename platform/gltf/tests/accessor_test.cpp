/*
 * Checks how accessors of a glTF document are read as typed elements, and how the byte budget
 * behind them is charged. Files holds a document, its buffer blocks and one budget; a test adds
 * views and accessors, may damage a field, then calls read(), which hands all three to
 * read_accessor. Dense accessors are expected to be read in place for free, while sparse ones are
 * built in storage of their own and charged count times element size. The last two tests drive the
 * budget alone, first from one thread, then from eight.
 */
#include "platform/gltf/accessor.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace accessor_test {

namespace gltf = platform::gltf;
using gltf::ComponentType;
using gltf::ElementShape;
using gltf::Index;

// Three 4-byte floats, so an element is 12 bytes; the offsets, strides and charges in the tests
// below are worked out from that size.
constexpr ElementShape FLOAT3{ComponentType::Float, 3};
constexpr std::uint64_t U64_MAX = std::numeric_limits<std::uint64_t>::max();

// Grows the block and copies into it: GCC 12 misjudges the bounds of a one-byte range insert
// (-Wstringop-overflow, -Warray-bounds).
template <class T>
void append(std::vector<std::uint8_t>& out, std::initializer_list<T> values) {
  // The old size has to be read before the resize, since it is where the new values start. They
  // are copied in the host's own byte order.
  const std::size_t at = out.size();
  out.resize(at + values.size() * sizeof(T));
  std::memcpy(out.data() + at, values.begin(), values.size() * sizeof(T));
}

// A hand-built document over hand-built buffer blocks.
struct Files {
  gltf::Document doc;
  std::vector<std::vector<std::uint8_t>> blocks;
  // Shared by all reads of one Files, so charges add up across them; a test that compares
  // remaining() must allow for earlier reads.
  gltf::ByteBudget budget{gltf::ByteBudget::DEFAULT_BYTES};

  // Returns the index of the new view, which is what accessors and sparse records refer to. An
  // omitted stride stays unset, which the tests keep apart from a stride of 0.
  Index view(Index buffer, std::uint64_t offset, std::uint64_t length,
             std::optional<std::uint32_t> stride = {}) {
    gltf::BufferView v;
    v.buffer = buffer;
    v.byte_offset = offset;
    v.byte_length = length;
    v.byte_stride = stride;
    doc.buffer_views.push_back(v);
    return static_cast<Index>(doc.buffer_views.size() - 1);
  }
  // Returns the new accessor by reference so that a test can go on to set its component type or
  // sparse part; the component type is left at its default here.
  gltf::Accessor& accessor(std::optional<Index> view, std::uint64_t offset, std::uint64_t count) {
    gltf::Accessor& a = doc.accessors.emplace_back();
    a.buffer_view = view;
    a.byte_offset = offset;
    a.count = count;
    a.type = gltf::AccessorType::Vec3;
    return a;
  }
  std::optional<gltf::AccessorElements> read(Index accessor = 0, ElementShape shape = FLOAT3) {
    return gltf::read_accessor(doc, accessor, shape, blocks, budget);
  }
};

// Flattens the elements in order, so that a whole sequence can be compared with one list. It asks
// for three floats per element, so the sequence must have been read as FLOAT3.
std::vector<float> floats_of(const gltf::AccessorElements& elements) {
  std::vector<float> out;
  for (std::uint64_t i = 0; i < elements.count(); ++i) {
    const auto e = elements.get<float, 3>(i);
    out.insert(out.end(), e.begin(), e.end());
  }
  return out;
}

// 12 floats 0..11 in buffer 0.
void twelve_floats(Files& f) {
  f.blocks.emplace_back();
  append<float>(f.blocks[0], {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
}

TEST(GltfAccessor, DenseReadsFollowStrideAndOffsets) {
  struct Case {
    const char* name;
    std::uint64_t view_offset;
    std::optional<std::uint32_t> stride;
    std::uint64_t accessor_offset;
    std::uint64_t count;
    std::vector<float> want;
  };
  // Float n lies at byte 4n, so the wanted values show which bytes were read. With view offset 8,
  // accessor offset 4 and stride 16, the elements start at bytes 12 and 28, which gives floats 3
  // to 5 and 7 to 9. In the last case the second element starts at 16 + 20 = 36 and ends at 48,
  // exactly where the view does.
  const Case cases[] = {
      {"tight, no byteStride", 0, std::nullopt, 0, 4, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
      {"byteStride 0 is tight", 0, 0, 0, 2, {0, 1, 2, 3, 4, 5}},
      {"byteStride equal to the element", 0, 12, 12, 2, {3, 4, 5, 6, 7, 8}},
      {"interleaved: byteStride 16", 0, 16, 0, 3, {0, 1, 2, 4, 5, 6, 8, 9, 10}},
      {"view and accessor offsets add", 8, 16, 4, 2, {3, 4, 5, 7, 8, 9}},
      // The last element needs only its own 12 bytes, not a whole stride.
      {"last element ends the view", 0, 20, 16, 2, {4, 5, 6, 9, 10, 11}},
  };
  for (const Case& c : cases) {
    Files f;
    twelve_floats(f);
    // The length shrinks with the offset, so the view ends with the 48-byte buffer in all cases
    // and its own bounds are never the reason for a failure.
    f.accessor(f.view(0, c.view_offset, 48 - c.view_offset, c.stride), c.accessor_offset, c.count);
    const auto elements = f.read();
    ASSERT_TRUE(elements) << c.name;
    EXPECT_EQ(floats_of(*elements), c.want) << c.name;
    EXPECT_EQ(elements->shape(), FLOAT3);
    // Read in place: no copy, nothing charged.
    EXPECT_GE(elements->data(), f.blocks[0].data()) << c.name;
    EXPECT_EQ(f.budget.remaining(), gltf::ByteBudget::DEFAULT_BYTES) << c.name;
  }
}

TEST(GltfAccessor, ReadsTheShapeAskedForNotTheAccessorType) {
  Files f;
  f.blocks.emplace_back();
  append<std::uint8_t>(f.blocks[0], {0, 1, 255, 7});
  // Declared as float3, three elements would need 36 bytes, far more than the 4 in the view. The
  // read below succeeds only because the size comes from the shape passed in.
  f.accessor(f.view(0, 0, 4), 0, 3).component_type = ComponentType::Float;
  const auto bytes = f.read(0, {ComponentType::UnsignedByte, 1});
  ASSERT_TRUE(bytes);
  ASSERT_EQ(bytes->count(), 3U);
  EXPECT_EQ(bytes->stride(), 1U);
  EXPECT_EQ((bytes->get<std::uint8_t, 1>(2)[0]), 255);
  EXPECT_FALSE(f.read(0, {ComponentType::UnsignedShort, 2}));  // 3 x 4 bytes do not fit in 4
}

TEST(GltfAccessor, CountZeroIsAnEmptySequence) {
  Files f;
  twelve_floats(f);
  // A single element at offset 40 would end at 52, past the 48-byte view. With a count of 0 no
  // element has to fit, so the read still succeeds.
  f.accessor(f.view(0, 0, 48), 40, 0);
  const auto elements = f.read();
  ASSERT_TRUE(elements);
  EXPECT_EQ(elements->count(), 0U);
  // Without a view there is still nothing to read.
  f.accessor(std::nullopt, 0, 0);
  EXPECT_FALSE(f.read(1));
}

// Each case breaks one thing of a readable accessor (accessor 0 over view 0 of buffer 0, 4 float3).
TEST(GltfAccessor, RefusesViewsWindowsAndStridesThatDoNotFit) {
  struct Case {
    const char* name;
    std::function<void(Files&)> damage;
  };
  // The undamaged window fills its view and its buffer exactly, so one extra byte is enough to
  // break it. The offsets near 2^64 are chosen so that a wrapped sum would look valid: a view
  // offset of 2^64 - 4 plus 48 wraps to 44, and an accessor offset of 2^64 - 5 plus 48 wraps to
  // 43, both inside the 48 bytes.
  const Case cases[] = {
      {"no buffer view", [](Files& f) { f.doc.accessors[0].buffer_view.reset(); }},
      {"view index past the document", [](Files& f) { f.doc.accessors[0].buffer_view = 7; }},
      {"buffer index past the blocks", [](Files& f) { f.doc.buffer_views[0].buffer = 1; }},
      {"view longer than its buffer", [](Files& f) { f.doc.buffer_views[0].byte_length = 49; }},
      {"view offset past its buffer", [](Files& f) { f.doc.buffer_views[0].byte_offset = 52; }},
      {"view offset + length wraps", [](Files& f) { f.doc.buffer_views[0].byte_offset = U64_MAX - 3; }},
      {"view offset shifts it past the end", [](Files& f) { f.doc.buffer_views[0].byte_offset = 4; }},
      {"window one byte past the view", [](Files& f) { f.doc.accessors[0].byte_offset = 1; }},
      {"one element too many", [](Files& f) { f.doc.accessors[0].count = 5; }},
      {"accessor offset near 2^64", [](Files& f) { f.doc.accessors[0].byte_offset = U64_MAX - 4; }},
      {"count x stride wraps",
       [](Files& f) {
         f.doc.buffer_views[0].byte_stride = 255;
         // U64_MAX is a multiple of 255, so the last element would start at (count - 1) x 255 =
         // 2^64 + 254, which 64 bits cannot hold.
         f.doc.accessors[0].count = (U64_MAX / 255) + 2;
       }},
      {"huge count", [](Files& f) { f.doc.accessors[0].count = U64_MAX; }},
      {"byteStride below the element size", [](Files& f) { f.doc.buffer_views[0].byte_stride = 8; }},
      {"byteStride 11 of a 12-byte element", [](Files& f) { f.doc.buffer_views[0].byte_stride = 11; }},
      {"accessor index past the document", [](Files& f) { f.doc.accessors.clear(); }},
  };
  {
    // Shows that the common setup is readable; without this, a mistake in the setup would make all
    // the refusals below pass for the wrong reason.
    Files f;
    twelve_floats(f);
    f.accessor(f.view(0, 0, 48), 0, 4);
    ASSERT_TRUE(f.read());  // the undamaged case reads
  }
  for (const Case& c : cases) {
    // A new document per case keeps one damage from hiding the next.
    Files f;
    twelve_floats(f);
    f.accessor(f.view(0, 0, 48), 0, 4);
    c.damage(f);
    EXPECT_FALSE(f.read()) << c.name;
  }
  Files f;
  twelve_floats(f);
  f.accessor(f.view(0, 0, 48), 0, 4);
  // Here the document stays intact and the requested shape is at fault: component counts of 0 and
  // 17 are refused, while 12 is accepted further down.
  EXPECT_FALSE(f.read(0, {ComponentType::Float, 0}));
  EXPECT_FALSE(f.read(0, {ComponentType::Float, 17}));
  EXPECT_FALSE(f.read(0, {static_cast<ComponentType>(5124), 3}));
  // Four elements of 48 bytes would need 192, so the count has to drop to 1 before the wide shape
  // can fit.
  f.doc.accessors[0].count = 1;
  EXPECT_TRUE(f.read(0, {ComponentType::Float, 12}));  // one 48-byte element fills the view
}

// Buffer 0: base float3 elements 0..11 (4 elements), then the sparse indices and values.
struct SparseCase {
  const char* name;
  bool base_view;
  ComponentType index_type;
  std::vector<std::uint32_t> indices;
  std::vector<float> want;  // 4 float3, or empty for none
};

// Lays out buffer 0 as 48 base bytes, the packed indices, zero padding up to a multiple of 4, then
// the replacement values. The views are added in the order base, indices, values, so they have the
// indices 0, 1 and 2, which the damage cases rely on.
void sparse_files(Files& f, const SparseCase& c) {
  twelve_floats(f);
  const Index base = f.view(0, 0, 48);
  const std::uint32_t index_size = gltf::component_size(c.index_type);
  const std::uint64_t index_offset = f.blocks[0].size();
  for (const std::uint32_t index : c.indices) {
    // Writes the index low byte first at the width of its type; as 16 bits, 60000 (0xEA60) becomes
    // 0x60, 0xEA.
    for (std::uint32_t b = 0; b < index_size; ++b)
      f.blocks[0].push_back(static_cast<std::uint8_t>(index >> (8 * b)));
  }
  while (f.blocks[0].size() % 4 != 0) f.blocks[0].push_back(0);
  // Taken after the padding: two 8-bit indices end at byte 50, so the values start at 52.
  const std::uint64_t value_offset = f.blocks[0].size();
  for (std::size_t j = 0; j < c.indices.size(); ++j) {
    // Entry 0 supplies 100, 101, 102 and entry 1 supplies 200, 201, 202, so a result tells which
    // entry replaced an element and cannot be mistaken for base data.
    const float v = 100.0f * static_cast<float>(j + 1);
    append<float>(f.blocks[0], {v, v + 1, v + 2});
  }
  // The length leaves out the padding, so an index read beyond the last entry is outside the view
  // even though the buffer goes on.
  const Index indices = f.view(0, index_offset, index_size * c.indices.size());
  const Index values = f.view(0, value_offset, 12 * c.indices.size());
  // The base view is in the document either way; without the reference to it, the elements that no
  // entry replaces are expected to be zero.
  gltf::Accessor& a = f.accessor(c.base_view ? std::optional<Index>(base) : std::nullopt, 0, 4);
  a.sparse = gltf::Sparse{c.indices.size(), {indices, 0, c.index_type}, {values, 0}};
}

TEST(GltfAccessor, SparseValuesOverrideTheBaseInListOrder) {
  // The entries are matched in list order while the elements are walked upwards. With indices {1,
  // 1}, element 1 takes the first entry, and the second is never reached because the walk has
  // moved on to element 2. An index equal to the count, such as 4 here, already lies outside. An
  // empty want marks a refused index type.
  const SparseCase cases[] = {
      {"base view, 8-bit indices",
       true,
       ComponentType::UnsignedByte,
       {1, 3},
       {0, 1, 2, 100, 101, 102, 6, 7, 8, 200, 201, 202}},
      {"no base view: zeros, 16-bit indices",
       false,
       ComponentType::UnsignedShort,
       {0, 2},
       {100, 101, 102, 0, 0, 0, 200, 201, 202, 0, 0, 0}},
      {"32-bit indices", true, ComponentType::UnsignedInt, {2}, {0, 1, 2, 3, 4, 5, 100, 101, 102, 9, 10, 11}},
      // 2 is taken, then 1 lies behind it and never matches, which leaves 3 unreached too.
      {"unsorted", false, ComponentType::UnsignedByte, {2, 1, 3}, {0, 0, 0, 0, 0, 0, 100, 101, 102, 0, 0, 0}},
      {"a repeated index matches once",
       false,
       ComponentType::UnsignedByte,
       {1, 1},
       {0, 0, 0, 100, 101, 102, 0, 0, 0, 0, 0, 0}},
      {"an index past the count is ignored",
       true,
       ComponentType::UnsignedShort,
       {0, 4, 60000},
       {100, 101, 102, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
      {"no base view, 32-bit index 2^32 - 1",
       false,
       ComponentType::UnsignedInt,
       {3, 0xFFFFFFFFU},
       {0, 0, 0, 0, 0, 0, 0, 0, 0, 100, 101, 102}},
      {"8-bit index type only", false, ComponentType::Byte, {1}, {}},
      {"float indices", false, ComponentType::Float, {1}, {}},
      {"signed 16-bit indices", false, ComponentType::Short, {1}, {}},
  };
  for (const SparseCase& c : cases) {
    Files f;
    sparse_files(f, c);
    const auto elements = f.read();
    if (c.want.empty()) {
      EXPECT_FALSE(elements) << c.name;
      continue;
    }
    ASSERT_TRUE(elements) << c.name;
    EXPECT_EQ(floats_of(*elements), c.want) << c.name;
    // The result is packed, and 4 x 12 = 48 bytes are charged whether or not there is a base view.
    EXPECT_EQ(elements->stride(), 12U) << c.name;
    EXPECT_EQ(f.budget.remaining(), gltf::ByteBudget::DEFAULT_BYTES - 48) << c.name;
  }
}

TEST(GltfAccessor, SparseSequencesOwnTheirElementsAcrossMoves) {
  Files f;
  sparse_files(f, {"", true, ComponentType::UnsignedByte, {1}, {}});
  auto read = f.read();
  ASSERT_TRUE(read);
  // The moved-to object must still reach the elements once the object that first held them has
  // given them up.
  gltf::AccessorElements moved = std::move(*read);
  // Assigning the same size overwrites the block in place, so a sequence that still read from it
  // would show zeros instead of the expected values.
  f.blocks[0].assign(f.blocks[0].size(), 0);  // the sequence no longer depends on the buffer
  EXPECT_EQ(floats_of(moved), (std::vector<float>{0, 1, 2, 100, 101, 102, 6, 7, 8, 9, 10, 11}));
}

TEST(GltfAccessor, RefusesSparseStorageThatDoesNotFit) {
  struct Case {
    const char* name;
    std::function<void(Files&)> damage;
  };
  // Two 16-bit indices fill a 4-byte view and two float3 values a 24-byte view, both exactly. An
  // index offset of 1 therefore needs 5 bytes, a value offset of 4 needs 28, and a third entry
  // overruns both.
  const Case cases[] = {
      {"index view past the document", [](Files& f) { f.doc.accessors[0].sparse->indices.buffer_view = 9; }},
      {"value view past the document", [](Files& f) { f.doc.accessors[0].sparse->values.buffer_view = 9; }},
      {"indices past their view", [](Files& f) { f.doc.accessors[0].sparse->indices.byte_offset = 1; }},
      {"values past their view", [](Files& f) { f.doc.accessors[0].sparse->values.byte_offset = 4; }},
      {"more entries than the views hold", [](Files& f) { f.doc.accessors[0].sparse->count = 3; }},
      {"value byteStride below the element", [](Files& f) { f.doc.buffer_views[2].byte_stride = 4; }},
      {"base window past its view", [](Files& f) { f.doc.accessors[0].byte_offset = 4; }},
      {"base view in a missing buffer", [](Files& f) { f.doc.buffer_views[0].buffer = 3; }},
      {"huge entry count", [](Files& f) { f.doc.accessors[0].sparse->count = U64_MAX; }},
  };
  for (const Case& c : cases) {
    Files f;
    sparse_files(f, {"", true, ComponentType::UnsignedShort, {1, 2}, {}});
    ASSERT_TRUE(f.read()) << c.name;
    // Measured after the successful read above, which has already charged 48 bytes, so only the
    // damaged read can change it.
    const std::uint64_t before = f.budget.remaining();
    c.damage(f);
    EXPECT_FALSE(f.read()) << c.name;
    EXPECT_EQ(f.budget.remaining(), before) << c.name;  // a refused read charges nothing
  }
}

// A few bytes of file declare 2^31 elements of 12 bytes: refused before anything is allocated
// (the zeroed 24 GiB would not come back under the sanitizers).
TEST(GltfAccessor, HugeSparseAccessorIsRefusedByTheBudget) {
  Files f;
  sparse_files(f, {"", false, ComponentType::UnsignedByte, {1}, {}});
  f.doc.accessors[0].count = std::uint64_t{1} << 31;
  EXPECT_FALSE(f.read());
  EXPECT_EQ(f.budget.remaining(), gltf::ByteBudget::DEFAULT_BYTES);
  // The same file within a budget that holds it reads.
  f.doc.accessors[0].count = 1000;
  // Exactly 1000 x 12 bytes, so the first read must succeed with nothing to spare and the second
  // must fail.
  gltf::ByteBudget small(12000);
  const auto elements = gltf::read_accessor(f.doc, 0, FLOAT3, f.blocks, small);
  ASSERT_TRUE(elements);
  EXPECT_EQ(elements->count(), 1000U);
  EXPECT_EQ(small.remaining(), 0U);
  EXPECT_FALSE(gltf::read_accessor(f.doc, 0, FLOAT3, f.blocks, small));  // nothing left
}

// A refusal takes nothing, and the first one is kept: it is what the load reports.
TEST(GltfByteBudget, ChargesAddUpAndTheFirstRefusalIsKept) {
  gltf::ByteBudget budget(100);
  // 10 x 4 leaves 60 of 100. A charge with a zero count or a zero size succeeds and takes nothing.
  EXPECT_TRUE(budget.charge(10, 4));
  EXPECT_TRUE(budget.charge(0, 1000));
  EXPECT_TRUE(budget.charge(1000, 0));
  EXPECT_EQ(budget.remaining(), 60U);
  EXPECT_FALSE(budget.refusal());

  // A product that does not fit in 64 bits is reported as U64_MAX bytes. In the last case the true
  // product is 2^64 + 2, which would wrap to 2 and seem to fit in the 60 bytes left.
  const struct Case {
    const char* name;
    std::uint64_t count, size, refused;
  } cases[] = {
      {"one byte too many", 61, 1, 61},
      {"the product overflows", U64_MAX, 2, U64_MAX},
      {"the product overflows by one", (U64_MAX / 3) + 1, 3, U64_MAX},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The first refusal stays with its budget, so a case needs a budget of its own.
    gltf::ByteBudget refusing(100);
    ASSERT_TRUE(refusing.charge(10, 4));
    EXPECT_FALSE(refusing.charge(c.count, c.size));
    EXPECT_EQ(refusing.remaining(), 60U);
    ASSERT_TRUE(refusing.refusal());
    EXPECT_EQ(refusing.refusal()->bytes, c.refused);
    EXPECT_EQ(refusing.refusal()->remaining, 60U);
    // What fits is still taken, and the first refusal stays the one kept.
    EXPECT_TRUE(refusing.charge(3, 20));
    EXPECT_FALSE(refusing.charge(1, 1));
    EXPECT_EQ(refusing.remaining(), 0U);
    EXPECT_EQ(refusing.refusal()->bytes, c.refused);
    EXPECT_EQ(refusing.refusal()->remaining, 60U);
  }
  // U64_MAX is a multiple of 5, so this product is exactly the largest 64-bit value and must not
  // be taken for an overflow.
  gltf::ByteBudget all(U64_MAX);
  EXPECT_TRUE(all.charge(U64_MAX / 5, 5));
}

TEST(GltfByteBudget, ConcurrentChargesNeverExceedTheBudget) {
  // Not a multiple of 7: 14286 charges take 100002 bytes and leave 1, so the final state is the
  // same however the threads interleave.
  constexpr std::uint64_t TOTAL = 100003;
  constexpr std::uint64_t SIZE = 7;
  gltf::ByteBudget budget(TOTAL);
  std::vector<std::uint64_t> taken(8, 0);
  {
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < taken.size(); ++t) {
      threads.emplace_back([&budget, &taken, t] {
        for (int i = 0; i < 5000; ++i) {
          // A thread counts only in its own slot, so the counters need no lock; the vector keeps
          // its size while the threads run.
          if (budget.charge(1, SIZE)) ++taken[t];
        }
      });
    }
    // The joins must come before the sum, which reads the slots without synchronization.
    for (std::thread& thread : threads) thread.join();
  }
  std::uint64_t sum = 0;
  for (const std::uint64_t n : taken) sum += n;
  EXPECT_EQ(sum, TOTAL / SIZE);  // 40000 tries for 14286 charges: every one that fits is taken
  EXPECT_EQ(budget.remaining(), TOTAL - sum * SIZE);
}

}  // namespace accessor_test
