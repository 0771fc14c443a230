/*
 * Checks the two containers that hold shader IR elements by handle: one appends whatever it is
 * given, the other keeps equal values once. Handles are indices that count up from 0 in insertion
 * order, and a span is stored beside each element without taking part in equality. The tests fill
 * a fresh arena, read values and spans back through the handles, then offer equal values again to
 * see which handle and span win. The second container relies on equality and fixed_hash agreeing,
 * so both are tried on types and on a value whose hash is constant.
 */
#include "platform/shader/ir/arena.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "platform/base/panic.hpp"
#include "platform/shader/ir/expressions.hpp"
#include "platform/shader/ir/types.hpp"

namespace arena_test {

using namespace platform::shader::ir;

Expression u32(std::uint32_t v) { return expr::Literal{Literal{Literal::U32{v}}}; }

Type scalar_type(ScalarKind kind, std::uint8_t width) {
  return Type{std::nullopt, type::Scalar{{kind, width}}};
}

TEST(ShaderSpan, Shifting) {
  struct Case {
    Span span;
    std::uint64_t offset;
    Span expected;
  };
  // This is 2097152, so the second case moves {0, 5} to {2097152, 2097157}. In the wrapping case
  // 0xFFFFFFF0 + 0x20 is 0x100000010, of which the low 32 bits, 0x10, remain.
  const std::uint32_t module_one = 1u << 21;
  const Case cases[] = {
      {{0, 0}, module_one, {0, 0}},                        // unknown stays unknown
      {{0, 5}, module_one, {module_one, module_one + 5}},  // a span starting at 0 is known
      {{3, 0}, 7, {10, 7}},                                // so is one ending at 0
      {{0xFFFF'FFF0u, 0xFFFF'FFFFu}, 0x20, {0x10, 0x1F}},  // sums wrap in 32 bits
      {{1, 2}, (std::uint64_t{1} << 32) | 3, {4, 5}},      // the offset is cut to 32 bits
      {{0xFFFF'FFFFu, 0xFFFF'FFFFu}, 1, {0, 0}},           // wrapping may land on (0, 0)
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.span.shifted(c.offset), c.expected)
        << c.span.start << ".." << c.span.end << " + " << c.offset;
  }
}

TEST(ShaderArena, AppendKeepsHandlesAndSpansStable) {
  Arena<Expression> arena;
  std::vector<Handle<Expression>> handles;
  for (std::uint32_t i = 0; i < 1000; ++i) handles.push_back(arena.append(u32(i), Span{i, i + 1}));
  ASSERT_EQ(arena.size(), 1000u);
  for (std::uint32_t i = 0; i < 1000; ++i) {
    EXPECT_EQ(handles[i].index(), i);
    EXPECT_EQ(arena[handles[i]], u32(i));
    // The parentheses keep the comma inside the braces from splitting the macro's arguments. Spans
    // differ from element to element, so one stored under a wrong index shows up here.
    EXPECT_EQ(arena.get_span(handles[i]), (Span{i, i + 1}));
  }
  std::uint32_t seen = 0;
  for (auto entry : arena) {
    EXPECT_EQ(entry.handle.index(), seen);
    EXPECT_EQ(entry.value, u32(seen));
    ++seen;
  }
  EXPECT_EQ(seen, 1000u);
  // The start may equal the size but not pass it: with 1000 elements, 998 leaves two, 1000 leaves
  // none and 1001 panics.
  EXPECT_EQ(arena.range_from(998).size(), 2u);
  EXPECT_TRUE(arena.range_from(1000).empty());
  EXPECT_THROW((void)arena.range_from(1001), platform::base::Panic);
}

TEST(ShaderArena, FetchOrAppendAnswersTheFirstEqualElement) {
  Arena<Expression> arena;
  arena.append(u32(1), Span{1, 2});
  arena.append(u32(7), Span{10, 20});  // two equal elements: appended, not fetched
  arena.append(u32(7), Span{30, 40});

  // Indices 1 and 2 both hold 7. The search has to answer 1, and the offered span {50, 60} is
  // dropped.
  const Handle<Expression> found = arena.fetch_or_append(u32(7), Span{50, 60});
  EXPECT_EQ(found.index(), 1u);
  EXPECT_EQ(arena.get_span(found), (Span{10, 20}));  // the element found keeps its own span
  EXPECT_EQ(arena.size(), 3u);

  const Handle<Expression> added = arena.fetch_or_append(u32(8), Span{70, 80});
  EXPECT_EQ(added.index(), 3u);
  EXPECT_EQ(arena.get_span(added), (Span{70, 80}));
}

TEST(ShaderArena, HandlesOutOfRangePanic) {
  Arena<Expression> arena;
  arena.append(u32(0), Span{});
  // Index 0 is the one element present, so 1 is the first handle past the end. from_index is given
  // no arena to check against, so the panic has to come from the lookup.
  EXPECT_THROW((void)arena[Handle<Expression>::from_index(1)], platform::base::Panic);
  UniqueArena<Type> types;
  EXPECT_THROW((void)types.get_span(Handle<Type>::from_index(0)), platform::base::Panic);
}

TEST(ShaderUniqueArena, EqualValueYieldsTheFirstHandleAndSpan) {
  UniqueArena<Type> types;
  const Handle<Type> f32 = types.insert(scalar_type(ScalarKind::Float, 4), Span{1, 4});
  const Handle<Type> u32 = types.insert(scalar_type(ScalarKind::Uint, 4), Span{5, 8});
  // Differs from the first insert in its span alone, so it must give back that handle and leave
  // {1, 4} in place.
  const Handle<Type> again = types.insert(scalar_type(ScalarKind::Float, 4), Span{9, 12});
  EXPECT_NE(f32, u32);
  EXPECT_EQ(again, f32);
  EXPECT_EQ(types.get_span(f32), (Span{1, 4}));
  EXPECT_EQ(types.size(), 2u);

  // A name makes a different type.
  Type named = scalar_type(ScalarKind::Float, 4);
  named.name = "Meters";
  EXPECT_NE(types.insert(named, Span{}), f32);
  EXPECT_EQ(types.size(), 3u);
}

TEST(ShaderUniqueArena, ManyDistinctTypesStayFindable) {
  UniqueArena<Type> types;
  const Handle<Type> f32 = types.insert(scalar_type(ScalarKind::Float, 4), Span{});
  std::vector<Handle<Type>> arrays;
  for (std::uint32_t stride = 0; stride < 2000; ++stride) {
    // The stride is the one field that differs between these arrays. Equality must look at it, or
    // the 2000 entries would merge into one.
    arrays.push_back(
        types.insert(Type{std::nullopt, type::Array{f32, std::uint32_t{4}, stride}}, Span{stride, stride}));
  }
  EXPECT_EQ(types.size(), 2001u);
  for (std::uint32_t stride = 0; stride < 2000; ++stride) {
    const Type probe{std::nullopt, type::Array{f32, std::uint32_t{4}, stride}};
    // Inserting an equal type acts as a lookup: the handle from the first pass comes back, and {7,
    // 7} must not replace the stored span.
    EXPECT_EQ(types.insert(probe, Span{7, 7}), arrays[stride]);
    EXPECT_EQ(types[arrays[stride]], probe);
    EXPECT_EQ(types.get_span(arrays[stride]), (Span{stride, stride}));
  }
  EXPECT_EQ(types.size(), 2001u);
}

// Every value hashes alike, so each lookup has to walk the whole chain of earlier inserts.
struct Colliding {
  int value = 0;
  friend bool operator==(Colliding, Colliding) = default;
  [[nodiscard]] std::uint64_t fixed_hash() const noexcept { return 42; }
};

TEST(ShaderUniqueArena, ValuesSharingAHashStayApart) {
  UniqueArena<Colliding> arena;
  for (int i = 0; i < 50; ++i)
    EXPECT_EQ(arena.insert(Colliding{i}, Span{}).index(), static_cast<std::uint32_t>(i));
  for (int i = 0; i < 50; ++i) {
    // The second pass adds nothing. With 42 as the hash of all 50 entries, equality has to pick
    // out entry i.
    EXPECT_EQ(arena.insert(Colliding{i}, Span{1, 1}).index(), static_cast<std::uint32_t>(i));
    EXPECT_EQ(arena.get_handle(Colliding{i}), Handle<Colliding>::from_index(static_cast<std::uint32_t>(i)));
  }
  EXPECT_EQ(arena.size(), 50u);
  EXPECT_EQ(arena.get_handle(Colliding{50}), std::nullopt);
}

// Fields that equality ignores must not split equal types into two entries through their hash.
TEST(ShaderUniqueArena, HashAgreesWithEquality) {
  // This handle is made before the arena below exists. The scalar inserted there first takes index
  // 0, so base then names a real type.
  const Handle<Type> base = Handle<Type>::from_index(0);
  const Type uniform_a{std::nullopt, type::Pointer{base, {AddressSpaceKind::Uniform, {StorageAccess::LOAD}}}};
  // Differs from uniform_a in its access flags, which equality skips in the Uniform space but
  // counts in the Storage space, as the two storage pointers show.
  const Type uniform_b{std::nullopt,
                       type::Pointer{base, {AddressSpaceKind::Uniform, {StorageAccess::STORE}}}};
  const Type storage_rw{
      std::nullopt,
      type::Pointer{base, {AddressSpaceKind::Storage, {StorageAccess::LOAD | StorageAccess::STORE}}}};
  const Type storage_r{std::nullopt, type::Pointer{base, {AddressSpaceKind::Storage, {StorageAccess::LOAD}}}};
  ASSERT_EQ(uniform_a, uniform_b);
  EXPECT_EQ(uniform_a.fixed_hash(), uniform_b.fixed_hash());
  EXPECT_NE(storage_rw, storage_r);

  UniqueArena<Type> types;
  types.insert(scalar_type(ScalarKind::Float, 4), Span{});
  EXPECT_EQ(types.insert(uniform_a, Span{}), types.insert(uniform_b, Span{}));
  EXPECT_NE(types.insert(storage_rw, Span{}), types.insert(storage_r, Span{}));

  // Structures compare member by member, names and bindings included.
  const auto make_struct = [&](const char* member, std::uint32_t location) {
    // One member with base as its type, so the structures differ just in what the caller passes:
    // its name or its location.
    return Type{"Vertex", type::Struct{{StructMember{member, base, Location{location, {}, {}, {}}, 0}}, 16}};
  };
  EXPECT_EQ(types.insert(make_struct("pos", 0), Span{}), types.insert(make_struct("pos", 0), Span{}));
  EXPECT_NE(types.insert(make_struct("pos", 0), Span{}), types.insert(make_struct("pos", 1), Span{}));
  EXPECT_NE(types.insert(make_struct("pos", 0), Span{}), types.insert(make_struct("uv", 0), Span{}));
}

}  // namespace arena_test
