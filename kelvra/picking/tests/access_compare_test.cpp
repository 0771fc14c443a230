/*
 * Checks how the picking types behave when they are reached only through reflection: access by
 * index and name, list edits, dynamic copies, equality, hashes, debug text and clones. The tests
 * build plain values, view them through `as_partial_reflect` and compare the answers with the
 * original objects. Edits of the pair list cover both ways it can fail: a bad position stops the
 * program, a value that does not convert is logged and skipped. Two tests follow the share count
 * of an image handle to show that copies hold a share and give it back.
 */
#include <kelvra_picking/kelvra_picking.hpp>
#include <kelvra_picking/reflect/backend.hpp>
#include <kelvra_picking/reflect/events.hpp>
#include <kelvra_picking/reflect/hit_data.hpp>
#include <kelvra_picking/reflect/hover.hpp>
#include <kelvra_picking/reflect/picking.hpp>
#include <kelvra_picking/reflect/pointer.hpp>

#include <kelvra_asset/handle.hpp>
#include <kelvra_asset/id.hpp>
#include <kelvra_image/image.hpp>
#include <kelvra_reflect/debug.hpp>
#include <kelvra_reflect/kinds/dynamic_enum.hpp>
#include <kelvra_reflect/kinds/dynamic_struct.hpp>
#include <kelvra_reflect/kinds/enums.hpp>
#include <kelvra_reflect/kinds/list.hpp>
#include <kelvra_reflect/kinds/struct_trait.hpp>
#include <kelvra_reflect/kinds/tuple.hpp>
#include <kelvra_reflect/reflect.hpp>
#include <kelvra_reflect/type/type_id.hpp>

#include <platform/log/log.hpp>
#include <platform/testing/panic_text.hpp>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvra_picking::access_compare_test {
namespace {

namespace kr = kelvra_reflect;
using backend::EntityHit;
using backend::EntityHits;
using backend::HitData;
using kelvra_ecs::Entity;
using platform::testing::panic_text;
using pointer::PointerAction;
using pointer::PointerButton;
using pointer::PointerId;

// Sets `position` and leaves `normal` absent, so one hit covers both states of the optional
// vectors. The camera is the same for every depth, so hits made here differ in depth alone.
HitData hit(float depth) {
  return HitData{Entity::from_index(3), depth, vecmath::Vec3(1.0F, 2.0F, 3.0F), std::nullopt};
}

// Gives the expected name the same type that `name_at` is compared with, so a present name and
// `std::nullopt` can both be checked with `EXPECT_EQ`.
kr::OptionalText text(std::string_view s) { return kr::OptionalText(s); }

// A strong image handle from its own allocator, and the record whose share count it holds.
struct ImageHandle {
  // Members are initialised in declaration order, and each of the three uses the one before it:
  // the provider needs the allocator, the handle needs the provider. Reordering them would read a
  // member that is not yet built.
  std::shared_ptr<kelvra_asset::AssetIndexAllocator> allocator =
      std::make_shared<kelvra_asset::AssetIndexAllocator>();
  kelvra_asset::AssetHandleProvider images{kr::type_id_of<kelvra_image::Image>(), allocator};
  kelvra_asset::Handle<kelvra_image::Image> handle{
      images.get_handle(kelvra_asset::InternalAssetId(kelvra_asset::AssetIndex{0, 3}), false)};
};

TEST(PickingAccess, StructFieldsByIndexAndExactName) {
  const HitData value = hit(2.0F);
  const std::optional<kr::StructRef> s = kr::as_struct(kr::as_partial_reflect(value));
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(s->field_len(), 4U);
  EXPECT_EQ(s->name_at(2), text("position"));
  // Four fields give the indices 0 to 3, so 4 is the first one past the end and answers nothing
  // instead of stopping.
  EXPECT_EQ(s->name_at(4), std::nullopt);
  EXPECT_FALSE(s->field_at(4).has_value());
  // A different case, a shortened name and a lengthened name all miss: the lookup does not fold
  // case or match prefixes.
  for (const char* name : {"Camera", "camer", "cameras", ""})
    EXPECT_FALSE(s->field(name).has_value()) << name;
  ASSERT_TRUE(s->field("depth").has_value());
  // Compares addresses, not values: the reflected field must refer to the member of `value`
  // itself, not to a copy.
  EXPECT_EQ(s->field("depth")->try_as_reflect()->downcast_ref<float>(), &value.depth);

  // A location is set here on purpose. The reflected struct must show no field even when there is
  // something to show, and its dynamic copy must be empty too.
  const pointer::PointerLocation located{pointer::Location{{}, vecmath::Vec2(1, 2)}};
  const std::optional<kr::StructRef> empty = kr::as_struct(kr::as_partial_reflect(located));
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(empty->field_len(), 0U);
  EXPECT_FALSE(empty->field("location").has_value());
  EXPECT_FALSE(empty->field_at(0).has_value());
  const kr::DynamicStruct copy = empty->to_dynamic_struct();
  EXPECT_EQ(copy.field_len(), 0U);
}

TEST(PickingAccess, PairListPositionsStopAndBadValuesAreRefusedWithAWarning) {
  EntityHits list{{Entity::from_index(1), hit(1.0F)}};
  // The view edits `list` in place, which is why the checks below look at `list` itself.
  const kr::ListMut view = *kr::as_list_mut(kr::as_partial_reflect_mut(list));
  // With one element, inserting at 1 would append, so 2 is the first position that stops. The pair
  // has to be a valid one: conversion comes before the position check, and a bool would be refused
  // with a warning without reaching it.
  EXPECT_EQ(panic_text([&] {
              view.insert(2, kr::partial_reflect_box(EntityHit{Entity::from_index(2), hit(2.0F)}));
            }),
            "insertion index (is 2) should be <= len (is 1)");
  // Removal needs an existing element, so here 1 is already out of range, although it is a legal
  // place to insert.
  EXPECT_EQ(panic_text([&] { (void)view.remove(1); }), "removal index (is 1) should be < len (is 1)");

  // A pair whose hit lacks a field does not convert; neither does a bool.
  kr::DynamicStruct short_hit;
  short_hit.insert("camera", Entity::from_index(4));
  short_hit.insert("depth", 1.0F);
  kr::DynamicTuple short_pair;
  short_pair.insert(Entity::from_index(4));
  short_pair.insert_boxed(std::move(short_hit).into_box());
  {
    // The capture has to be alive while the edits run, and the messages are copied out before the
    // block ends.
    const platform::log::CaptureLogs logs;
    view.push(kr::partial_reflect_box(true));
    view.push(kr::partial_reflect_box(std::move(short_pair)));
    // Position 0 is valid, so the refusal can come only from the failed conversion.
    view.insert(0, kr::partial_reflect_box(true));
    std::vector<std::string> messages;
    for (const platform::log::Record& record : logs.records()) messages.push_back(record.message);
    // The type named is that of the refused value, such as `bool`, not the element type of the
    // list.
    EXPECT_EQ(messages, (std::vector<std::string>{
                            "Attempted to push invalid value of type bool.",
                            "Attempted to push invalid value of type kelvra_reflect::DynamicTuple.",
                            "Attempted to insert invalid value of type bool."}));
  }
  // Three refused edits later the list still holds its single pair.
  EXPECT_EQ(list, (EntityHits{{Entity::from_index(1), hit(1.0F)}}));

  kr::DynamicTuple whole;
  whole.insert(Entity::from_index(5));
  // The dynamic copy carries all four fields of the hit, including the absent normal, so this pair
  // converts although neither the tuple nor the hit has its concrete type.
  whole.insert_boxed(kr::as_partial_reflect(hit(5.0F)).to_dynamic());
  view.push(kr::partial_reflect_box(std::move(whole)));
  EXPECT_EQ(list, (EntityHits{{Entity::from_index(1), hit(1.0F)}, {Entity::from_index(5), hit(5.0F)}}));

  // A longer source whose extra item does not convert skips it and keeps the program running.
  kr::DynamicList source;
  source.push(EntityHit{Entity::from_index(7), hit(7.0F)});
  source.push(EntityHit{Entity::from_index(8), hit(8.0F)});
  source.push(true);
  source.push(EntityHit{Entity::from_index(9), hit(9.0F)});
  {
    const platform::log::CaptureLogs logs;
    // The list holds the pairs of entities 1 and 5. The source items 7 and 8 take those two
    // places, the bool is dropped, and 9 becomes the third element. Applying still reports
    // success.
    EXPECT_TRUE(kr::as_partial_reflect_mut(list).try_apply(kr::as_partial_reflect(source)).has_value());
  }
  EXPECT_EQ(list, (EntityHits{{Entity::from_index(7), hit(7.0F)},
                              {Entity::from_index(8), hit(8.0F)},
                              {Entity::from_index(9), hit(9.0F)}}));
}

TEST(PickingAccess, EnumVariantsAndTheirDynamicCopies) {
  const PointerAction scroll{
      pointer::pointer_action::Scroll{kelvra_input::mouse::MouseScrollUnit::Line, 1.0F, 2.0F}};
  const std::optional<kr::EnumRef> e = kr::as_enum(kr::as_partial_reflect(scroll));
  ASSERT_TRUE(e.has_value());
  EXPECT_EQ(e->variant_path(), "kelvra_picking::pointer::PointerAction::Scroll");
  EXPECT_EQ(e->field_len(), 3U);
  EXPECT_EQ(e->name_at(1), text("x"));
  EXPECT_EQ(e->index_of("y"), 2U);
  // `delta` belongs to the `Move` variant; only the fields of the active variant can be reached.
  EXPECT_FALSE(e->field("delta").has_value());
  EXPECT_FALSE(e->field_at(3).has_value());
  const kr::DynamicEnum copy = e->to_dynamic_enum();
  EXPECT_EQ(copy.variant_name(), "Scroll");
  // Counted in declaration order: `Press` 0, `Release` 1, `Move` 2, `Scroll` 3. The copy keeps the
  // index as well as the name.
  EXPECT_EQ(copy.variant_index(), 3U);

  // The dynamic copy of a render target on an image holds one more share of the handle.
  ImageHandle image;
  const std::shared_ptr<kelvra_asset::StrongHandle>& record = image.handle.strong();
  // Read after `record` is bound, so the shares that exist by then are part of the baseline.
  const long before = record.use_count();
  {
    // The inner block limits the life of the copy: one more share inside it, and the baseline
    // again once it is destroyed.
    const kr::DynamicEnum handle_copy = kr::as_enum(kr::as_partial_reflect(image.handle))->to_dynamic_enum();
    EXPECT_EQ(record.use_count(), before + 1);
  }
  EXPECT_EQ(record.use_count(), before);
}

TEST(PickingCompare, EqualityAgainstDynamicCopies) {
  // The answer is an optional, so `false` means a definite "not equal" and not "cannot compare". A
  // `Pickable` is unequal to its own dynamic copy, while `PickingSettings` below equals its copy.
  const Pickable pickable;
  EXPECT_EQ(kr::as_partial_reflect(pickable).reflect_partial_eq(
                kr::as_partial_reflect(pickable).to_dynamic().as_ref()),
            false);
  const PickingSettings settings;
  EXPECT_EQ(kr::as_partial_reflect(settings).reflect_partial_eq(
                kr::as_partial_reflect(settings).to_dynamic().as_ref()),
            true);
  // `PointerInput` declares no equality of its own, but its `pointer_id` and `location` are types
  // that do, and the comparison with the dynamic copy comes out as `false`.
  const pointer::PointerInput input{PointerId{}, pointer::Location{{}, vecmath::Vec2(0, 0)},
                                    PointerAction{pointer::pointer_action::Cancel{}}};
  EXPECT_EQ(
      kr::as_partial_reflect(input).reflect_partial_eq(kr::as_partial_reflect(input).to_dynamic().as_ref()),
      false);
}

TEST(PickingCompare, WhichValuesHashAndHowTheyPrint) {
  // One row for each value: `hashes` says whether a reflected hash is expected at all, and the
  // debug text is compared only in rows that give one.
  struct Case {
    const char* name;
    kr::PartialReflectBox value;
    bool hashes;
    std::string debug;
  };
  std::vector<Case> cases;
  // A generic lambda, since the rows hold values of unrelated types; boxing them gives the vector
  // a single element type.
  const auto add = [&](const char* name, auto value, bool hashes, std::string debug) {
    cases.push_back({name, kr::partial_reflect_box(std::move(value)), hashes, std::move(debug)});
  };
  add("press", PointerAction{pointer::pointer_action::Press{PointerButton::Secondary}}, true,
      "Press(Secondary)");
  add("release", PointerAction{pointer::pointer_action::Release{PointerButton::Primary}}, true,
      "Release(Primary)");
  add("cancel", PointerAction{pointer::pointer_action::Cancel{}}, true, "Cancel");
  // Same enum as the rows above, but this variant carries a float vector and has no hash. Whether
  // a `PointerAction` hashes depends on the active variant, not on the type.
  add("move", PointerAction{pointer::pointer_action::Move{vecmath::Vec2(1, 2)}}, false, "");
  // The optional hashes while it is absent and stops hashing once it holds a vector; the pair list
  // below does the same when it goes from empty to one hit.
  add("absent vector", std::optional<vecmath::Vec3>{}, true, "None");
  add("present vector", std::optional<vecmath::Vec3>{vecmath::Vec3(1, 2, 3)}, false, "");
  add("empty pair list", EntityHits{}, true, "[]");
  add("pair list", EntityHits{{Entity::from_index(1), hit(1.0F)}}, false, "");
  // The default prints as `None`, the last variant name, whose stored value is 0 and whose index
  // is 2.
  add("no interaction", hover::PickingInteraction{}, true, "None");
  add("hit", hit(1.0F), false, "");
  add("pickable", Pickable{}, false, "");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<kelvra_reflect::u64> first = c.value.as_ref().reflect_hash();
    EXPECT_EQ(first.has_value(), c.hashes);
    if (first) {
      // A clone must hash like its source. This is checked only where a hash exists, so the rows
      // without one skip it.
      EXPECT_EQ(c.value.as_ref().reflect_clone()->as_partial().reflect_hash(), first);
    }
    if (!c.debug.empty()) {
      EXPECT_EQ(kr::debug_string(c.value.as_ref()), c.debug);
    }
  }
}

TEST(PickingCompare, ClonesShareImageHandles) {
  ImageHandle image;
  const std::shared_ptr<kelvra_asset::StrongHandle>& record = image.handle.strong();
  const pointer::Location location{kelvra_camera::camera::NormalizedRenderTarget::Image{
                                       kelvra_camera::camera::ImageRenderTarget{image.handle}},
                                   vecmath::Vec2(1, 2)};
  // `location` already holds its own share of the handle at this point, so the single extra share
  // counted below belongs to the clone.
  const long before = record.use_count();
  {
    auto clone = kr::as_partial_reflect(location).reflect_clone();
    ASSERT_TRUE(clone.has_value());
    EXPECT_EQ(record.use_count(), before + 1);
    // Unlike a dynamic copy, the clone is a real `Location`: the downcast succeeds and the type's
    // own equality can be used.
    EXPECT_EQ(*clone->as_ref().downcast_ref<pointer::Location>(), location);
  }
  EXPECT_EQ(record.use_count(), before);
}

}  // namespace
}  // namespace kelvra_picking::access_compare_test
