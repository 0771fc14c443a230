/*
 * Checks a growable array that handles values through a table of operations instead of a static
 * type. The tests compare capacities with the growth rule and use live and move counters to show
 * that values are relocated once and destroyed once. The unchecked calls leave index bounds to the
 * caller, so the tests pass only indices below the current length.
 */
#include "kelvra_ecs/storage/blob_vec.hpp"

#include "storage_support.hpp"
#include "support.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace kelvra_ecs {
namespace blob_vec_test {

using testing::Counted;
using testing::expect_panic;
using testing::Marker;
using testing::Slot;
using testing::Tracked;

// The cast holds only for a vector of `Tracked`, and `i` must be below its length.
std::string text_at(BlobVec& vec, std::size_t i) {
  return *static_cast<Tracked*>(vec.get_unchecked(i))->text;
}

TEST(EcsBlobVec, ReserveTakesTwiceTheCapacityOrWhatIsNeeded) {
  struct Case {
    std::size_t capacity, len, additional, expected;
  };
  // Worked through: 3 + 2 = 5 does not fit in 4, and doubling gives 8; 4 + 10 = 14 exceeds 8 and
  // wins; 2 + 2 fits, so nothing grows; twice 0 is still 0, so the needed 1 is taken.
  for (const Case c : {Case{4, 3, 2, 8}, Case{4, 4, 10, 14}, Case{4, 2, 2, 4}, Case{0, 0, 1, 1}}) {
    SCOPED_TRACE(::testing::Message() << c.capacity << "/" << c.len << " + " << c.additional);
    {
      BlobVec vec(ValueOps::of<Tracked>(), c.capacity);
      for (std::size_t i = 0; i < c.len; ++i) vec.push(Tracked(std::to_string(i)));
      vec.reserve(c.additional);
      EXPECT_EQ(vec.capacity(), c.expected);
      // Growing relocated the owning values rather than copying their bytes.
      for (std::size_t i = 0; i < c.len; ++i) EXPECT_EQ(text_at(vec, i), std::to_string(i));
      EXPECT_EQ(Tracked::live, static_cast<int>(c.len));
    }
    EXPECT_EQ(Tracked::live, 0);
  }
}

TEST(EcsBlobVec, SizeOverflowsPanic) {
  BlobVec vec(ValueOps::of<std::uint64_t>(), 4);
  // Adding the largest count to 4 overflows the item count itself. The next call keeps the count
  // in range, but multiplying it by eight bytes per item overflows the size.
  expect_panic([&] { vec.grow_exact(std::numeric_limits<std::size_t>::max()); }, "capacity overflow");
  expect_panic([&] { vec.grow_exact(std::numeric_limits<std::size_t>::max() / 8); },
               "array layout should be valid");
  EXPECT_EQ(vec.capacity(), 4u);
  // Zero-size items start at the largest capacity, so any exact growth overflows.
  BlobVec empty(ValueOps::of<testing::Empty>(), 0);
  EXPECT_EQ(empty.capacity(), std::numeric_limits<std::size_t>::max());
  expect_panic([&] { empty.grow_exact(1); }, "capacity overflow");
}

TEST(EcsBlobVec, OwningValuesAreDestroyedExactlyOnce) {
  {
    BlobVec vec(ValueOps::of<Tracked>(), 0);
    for (const char* t : {"a", "b", "c", "d", "e"}) vec.push(Tracked(t));
    EXPECT_EQ(vec.capacity(), 8u);  // 1, 2, 4, 8 by doubling

    Slot<Tracked> incoming;
    // The old "a" is destroyed and "x" is taken out of the slot, so the count stays at 5 and
    // `incoming` must not be destroyed again.
    vec.replace_unchecked(0, incoming.make("x"));
    EXPECT_EQ(Tracked::live, 5);

    vec.swap_remove_and_drop_unchecked(1);  // middle: "e" fills the hole
    vec.swap_remove_and_drop_unchecked(3);  // last
    ASSERT_EQ(vec.len(), 3u);
    EXPECT_EQ(text_at(vec, 0), "x");
    EXPECT_EQ(text_at(vec, 1), "e");
    EXPECT_EQ(text_at(vec, 2), "c");
    EXPECT_EQ(Tracked::live, 3);

    Slot<Tracked> out;
    // "x" moves into `out` and "c", the last value, fills index 0. Two values remain in the vector
    // and one in `out`, which has to be destroyed by hand.
    vec.swap_remove_and_forget_unchecked(0, out.ptr());
    EXPECT_EQ(*out.get().text, "x");
    EXPECT_EQ(text_at(vec, 0), "c");
    EXPECT_EQ(Tracked::live, 3);  // the caller owns "x" now
    out.destroy();
  }
  EXPECT_EQ(Tracked::live, 0);
}

TEST(EcsBlobVec, RelocatesEachValueOnceWhenRemoving) {
  BlobVec vec(ValueOps::of<Counted>(), 4);
  for (int i = 0; i < 4; ++i) vec.push(Counted(i));
  // Pushing moves values too, so the move count is cleared first. The live count is kept, as the
  // check for 2 below relies on it.
  Counted::reset();
  vec.swap_remove_and_drop_unchecked(0);
  EXPECT_EQ(Counted::moves, 1);  // only the last value moves
  vec.swap_remove_and_drop_unchecked(2);
  EXPECT_EQ(Counted::moves, 1);  // removing the last moves nothing
  EXPECT_EQ(static_cast<Counted*>(vec.get_unchecked(0))->value, 3);
  EXPECT_EQ(Counted::live, 2);
  vec.clear();
  EXPECT_EQ(Counted::live, 0);
  EXPECT_EQ(vec.capacity(), 4u);
}

TEST(EcsBlobVec, ZeroSizeItemsNeverAllocateAndStatefulEmptyOnesAreDestroyedOnce) {
  BlobVec zero_size(ValueOps::of<testing::Empty>(), 16);
  for (int i = 0; i < 100; ++i) zero_size.push(testing::Empty{});
  EXPECT_EQ(zero_size.len(), 100u);
  EXPECT_EQ(zero_size.capacity(), std::numeric_limits<std::size_t>::max());
  {
    BlobVec vec(ValueOps::of<Marker>(), 16);
    for (int i = 0; i < 100; ++i) vec.push(Marker{});
    EXPECT_EQ(vec.len(), 100u);
    // This empty type counts its instances, so it gets real storage that doubles from 16 to 128.
    EXPECT_EQ(vec.capacity(), 128u);
    EXPECT_EQ(Marker::live, 100);
    vec.swap_remove_and_drop_unchecked(10);
    EXPECT_EQ(Marker::live, 99);
  }
  EXPECT_EQ(Marker::live, 0);
}

TEST(EcsBlobVec, MoveLeavesTheSourceEmpty) {
  BlobVec a(ValueOps::of<std::string>(), 0);
  a.push(std::string(40, 'q'));
  BlobVec b(std::move(a));
  // The moved-from vector gives up its storage as well as its length, and can still be assigned to
  // below.
  EXPECT_EQ(a.len(), 0u);
  EXPECT_EQ(a.capacity(), 0u);
  ASSERT_EQ(b.len(), 1u);
  EXPECT_EQ(b.as_slice<std::string>()[0], std::string(40, 'q'));
  a = std::move(b);
  EXPECT_EQ(a.len(), 1u);
}

}  // namespace blob_vec_test
}  // namespace kelvra_ecs
