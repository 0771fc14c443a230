/*
 * Exercises the type-erased records that let code reach asset storage and handles without naming
 * the asset type. ReflectAsset calls take a world, an untyped id and a reflected value; the tests
 * then read the same Assets<Note> resource through its typed interface to confirm the effect and
 * the events. ReflectHandle converts between typed and untyped handles, checked through the share
 * count of the strong record. The last test registers both records with an app and looks them up
 * by type id.
 */
#include "kelvra_asset/reflect/reflect_asset.hpp"

#include <kelvra_app/app.hpp>
#include <kelvra_ecs/reflect/app_type_registry.hpp>
#include <kelvra_reflect/kinds/dynamic_struct.hpp>
#include <kelvra_reflect/type/type_registry.hpp>

#include <gtest/gtest.h>
#include <platform/testing/panic_text.hpp>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kelvra_asset::reflect_asset_test {

// The stored asset type. Its defaulted equality lets the tests compare whole values after a trip
// through reflection.
struct Note {
  kelvra_reflect::u32 pages = 0;
  std::string title;
  friend bool operator==(const Note&, const Note&) = default;
};
// A second asset type, used to build ids and handles that do not belong to Note. It needs just a
// type path, since no Sketch value is reflected.
struct Sketch {};

// The field names given here are the keys that a dynamic value must use; note_value has to spell
// them the same way.
KELVRA_REFLECT_STRUCT(Note, KELVRA_NAMED_PATH("kelvra_asset::reflect_asset_test", "Note"),
                      Traits::Default | Traits::PartialEq | Traits::Clone, field("pages", &Note::pages),
                      field("title", &Note::title))

inline constexpr kelvra_reflect::NamedPath SKETCH_PATH =
    KELVRA_NAMED_PATH("kelvra_asset::reflect_asset_test", "Sketch");

}  // namespace kelvra_asset::reflect_asset_test

// The test namespace is closed around this because an explicit specialization must stand in a
// namespace that encloses the template. It also has to come before the first use that would
// instantiate TypePath for Sketch.
template <>
struct kelvra_reflect::TypePath<kelvra_asset::reflect_asset_test::Sketch>
    : NamedTypePath<kelvra_asset::reflect_asset_test::SKETCH_PATH> {};

namespace kelvra_asset::reflect_asset_test {

using kelvra_reflect::as_partial_reflect;
using kelvra_reflect::DynamicStruct;
using kelvra_reflect::type_id_of;
using platform::testing::panic_text;

// Gives small, distinct ids: equal arguments give equal UUIDs, which lets a test name the same
// asset twice.
Uuid uuid_of(std::uint8_t last) {
  Uuid uuid;
  uuid.bytes[15] = last;
  return uuid;
}

// Builds a Note's content without the Note type, so the record has to convert it field by field
// before storing.
DynamicStruct note_value(kelvra_reflect::u32 pages, std::string title) {
  DynamicStruct value;
  value.insert("pages", pages);
  value.insert("title", std::move(title));
  return value;
}

// Reduces the pending events to their kinds, in order, so that a test can compare the whole
// sequence at once.
std::vector<AssetEventKind> kinds_of(const Assets<Note>& assets) {
  std::vector<AssetEventKind> out;
  for (const AssetEvent<Note>& event : assets.pending_events()) out.push_back(event.kind);
  return out;
}

// GoogleTest constructs a new fixture for each test, so each starts with empty storage and no
// pending events. The record holds no world of its own: the world is passed to each call, which
// lets a test hand it a different one.
class ReflectAssets : public ::testing::Test {
 protected:
  ReflectAssets() { world.insert_resource(Assets<Note>()); }

  // Fetches the resource anew on each call, which gives the checks a typed view of what the record
  // has just done.
  Assets<Note>& notes() { return world.resource_mut<Assets<Note>>(); }

  kelvra_ecs::World world;
  ReflectAsset record = ReflectAsset::from_type<Note>();
};

TEST_F(ReflectAssets, OperationsReachTheWorldsStorage) {
  EXPECT_EQ(record.handle_type_id(), type_id_of<Handle<Note>>());
  EXPECT_EQ(record.assets_resource_type_id(), type_id_of<Assets<Note>>());

  // add chooses the id itself and returns a handle with an index, whereas insert below stores
  // under an id the caller supplies.
  const UntypedHandle added = record.add(world, note_value(3, "first").as_partial());
  EXPECT_FALSE(added.is_uuid());
  EXPECT_EQ(added.type_id(), type_id_of<Note>());
  EXPECT_EQ(*notes().get(added.id().typed<Note>()), (Note{3, "first"}));

  // A concrete value converts as well as a dynamic one; a UUID id is stored, then replaced.
  const UntypedAssetId by_uuid(type_id_of<Note>(), InternalAssetId(uuid_of(7)));
  record.insert(world, by_uuid, as_partial_reflect(Note{1, "uuid"}));
  record.insert(world, by_uuid, note_value(2, "again").as_partial());
  EXPECT_EQ(record.len(world), 2U);
  // The order matters in this comparison: the asset stored by index comes before the one stored by
  // UUID.
  EXPECT_EQ(record.ids(world), (std::vector<UntypedAssetId>{added.id(), by_uuid}));

  const std::optional<kelvra_reflect::ReflectRef> read = record.get(world, by_uuid);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(*read->downcast_ref<Note>(), (Note{2, "again"}));
  // An absent id of the right type is an ordinary empty result. An id of another asset type panics
  // instead, as the next test shows.
  EXPECT_FALSE(
      record.get(world, UntypedAssetId(type_id_of<Note>(), InternalAssetId(uuid_of(8)))).has_value());

  const std::optional<kelvra_reflect::ReflectMut> written =
      record.get_unchecked_mut(world.as_unsafe_world_cell(), added.id());
  ASSERT_TRUE(written.has_value());
  // Writes straight into the stored asset, so the typed read that follows sees 30 in place of 3.
  written->downcast_mut<Note>()->pages = 30;
  EXPECT_EQ(notes().get(added.id().typed<Note>())->pages, 30U);
  // A missing asset records nothing.
  EXPECT_FALSE(record
                   .get_unchecked_mut(world.as_unsafe_world_cell(),
                                      UntypedAssetId(type_id_of<Note>(), InternalAssetId(uuid_of(9))))
                   .has_value());

  std::optional<kelvra_reflect::ReflectBox> removed = record.remove(world, by_uuid);
  ASSERT_TRUE(removed.has_value());
  EXPECT_EQ(*removed->as_ref().downcast_ref<Note>(), (Note{2, "again"}));
  EXPECT_FALSE(record.remove(world, by_uuid).has_value());
  EXPECT_EQ(record.len(world), 1U);

  // Traced through the calls above: add and the first insert give Added twice, the second insert
  // and the mutable access give Modified twice, and the remove that found something gives Removed.
  // Plain reads, the lookup of id 9 and the second remove leave no event.
  EXPECT_EQ(kinds_of(notes()), (std::vector<AssetEventKind>{
                                   AssetEventKind::Added, AssetEventKind::Added, AssetEventKind::Modified,
                                   AssetEventKind::Modified, AssetEventKind::Removed}));
}

TEST_F(ReflectAssets, BrokenCallsStopTheProgram) {
  const UntypedAssetId note_id(type_id_of<Note>(), InternalAssetId(uuid_of(1)));
  // Carries the same UUID as note_id, so the type id is the sole difference that get can object
  // to.
  const UntypedAssetId sketch_id(type_id_of<Sketch>(), InternalAssetId(uuid_of(1)));
  const kelvra_reflect::u32 not_a_note = 5;

  EXPECT_EQ(panic_text([&] { record.add(world, as_partial_reflect(not_a_note)); }),
            "could not call `FromReflect::from_reflect` in `ReflectAsset::add`");
  // The panic text for insert names `ReflectAsset::set`, which matters when searching for the
  // source of the message.
  EXPECT_EQ(panic_text([&] { record.insert(world, note_id, as_partial_reflect(not_a_note)); }),
            "could not call `FromReflect::from_reflect` in `ReflectAsset::set`");
  EXPECT_NE(panic_text([&] { (void)record.get(world, sketch_id); }).find("TypeId does not match"),
            std::string::npos);
  // The conversion fails before the storage is touched, so neither an entry nor an event is left
  // behind.
  EXPECT_EQ(record.len(world), 0U);
  EXPECT_TRUE(notes().pending_events().empty());

  // A stale generation of a live slot is refused; the stored asset stays.
  const Handle<Note> live = notes().add(Note{1, "live"});
  const AssetIndex index = *live.id().as_index();
  // Same slot as the live asset but a generation one higher, so the id points at an occupied slot
  // without matching it.
  const UntypedAssetId stale(type_id_of<Note>(),
                             InternalAssetId(AssetIndex{index.generation + 1, index.index}));
  // rfind with position 0 can match only at the start, which makes this a prefix test; the details
  // after "Occupied" are left open.
  EXPECT_EQ(panic_text([&] {
              record.insert(world, stale, as_partial_reflect(Note{}));
            }).rfind("called `Result::unwrap()` on an `Err` value: Occupied", 0),
            0U);
  EXPECT_EQ(*notes().get(live.id()), (Note{1, "live"}));

  // A world without Assets<Note>. note_id has the right type, so the missing resource is what
  // stops each call.
  kelvra_ecs::World bare;
  // The lambdas capture by reference, so bare, record and note_id must outlive this table. A new
  // operation on the record needs its own row here.
  const std::vector<std::pair<std::string, std::function<void()>>> without_storage = {
      {"get", [&] { (void)record.get(bare, note_id); }},
      {"get_unchecked_mut", [&] { (void)record.get_unchecked_mut(bare.as_unsafe_world_cell(), note_id); }},
      {"add", [&] { record.add(bare, as_partial_reflect(Note{})); }},
      {"insert", [&] { record.insert(bare, note_id, as_partial_reflect(Note{})); }},
      {"len", [&] { (void)record.len(bare); }},
      {"ids", [&] { (void)record.ids(bare); }},
      {"remove", [&] { record.remove(bare, note_id); }},
  };
  for (const auto& [name, call] : without_storage) {
    EXPECT_EQ(panic_text(call).rfind("Requested resource", 0), 0U) << name;
  }
}

TEST(ReflectHandleRecord, ConvertsBetweenTypedAndUntypedHandles) {
  // The record is made from the handle type, not from the asset type, which it reports through
  // asset_type_id.
  const ReflectHandle record = ReflectHandle::from_type<Handle<Note>>();
  EXPECT_EQ(record.asset_type_id(), type_id_of<Note>());

  Assets<Note> notes;
  const Handle<Note> strong = notes.add(Note{});
  // Bound by reference so that the test itself adds no share to the count.
  const std::shared_ptr<StrongHandle>& shared = ReflectAccess::strong(strong);
  const long before = shared.use_count();
  std::optional<UntypedHandle> untyped = record.downcast_handle_untyped(as_partial_reflect(strong));
  ASSERT_TRUE(untyped.has_value());
  EXPECT_EQ(ReflectAccess::strong(*untyped), shared);
  // The untyped handle is one more owner of the same record, not a new record.
  EXPECT_EQ(shared.use_count(), before + 1);

  const std::optional<UntypedHandle> by_uuid =
      record.downcast_handle_untyped(as_partial_reflect(Handle<Note>(uuid_of(4))));
  ASSERT_TRUE(by_uuid.has_value());
  EXPECT_TRUE(by_uuid->is_uuid());
  EXPECT_EQ(by_uuid->id(), UntypedAssetId(type_id_of<Note>(), InternalAssetId(uuid_of(4))));

  // Another handle type, the handle's dynamic form and other values are not handles of Note.
  EXPECT_FALSE(record.downcast_handle_untyped(as_partial_reflect(Handle<Sketch>(uuid_of(4)))).has_value());
  EXPECT_FALSE(record.downcast_handle_untyped(as_partial_reflect(strong).to_dynamic().as_ref()).has_value());
  EXPECT_FALSE(record.downcast_handle_untyped(as_partial_reflect(kelvra_reflect::u32{4})).has_value());

  // Moving the untyped handle passes its share on, so the count stays at before + 1. A copy would
  // have raised it to before + 2.
  const kelvra_reflect::ReflectBox back = record.typed(std::move(*untyped));
  const Handle<Note>* typed = back.as_ref().downcast_ref<Handle<Note>>();
  ASSERT_NE(typed, nullptr);
  EXPECT_EQ(ReflectAccess::strong(*typed), shared);
  EXPECT_EQ(shared.use_count(), before + 1);

  // The asset type of an untyped handle is not checked.
  const kelvra_reflect::ReflectBox unchecked = record.typed(UntypedHandle(type_id_of<Sketch>(), uuid_of(6)));
  ASSERT_NE(unchecked.as_ref().downcast_ref<Handle<Note>>(), nullptr);
  EXPECT_EQ(*unchecked.as_ref().downcast_ref<Handle<Note>>(), Handle<Note>(uuid_of(6)));
}

TEST(RegisterAssetReflect, RegistersTheTypesAndTheirRecords) {
  kelvra_app::App app;
  register_asset_reflect<Note>(app);
  // Registering a second time must be harmless, because several callers may register the same
  // asset type.
  register_asset_reflect<Note>(app);
  {
    // The read access lasts until the end of this block, and the pointers taken from the registry
    // are used inside it.
    const auto registry = app.world().resource<kelvra_ecs::reflect::AppTypeRegistry>().read();
    const ReflectAsset* asset = registry->get_type_data<ReflectAsset>(type_id_of<Note>());
    ASSERT_NE(asset, nullptr);
    EXPECT_EQ(asset->handle_type_id(), type_id_of<Handle<Note>>());
    const ReflectHandle* handle = registry->get_type_data<ReflectHandle>(type_id_of<Handle<Note>>());
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(handle->asset_type_id(), type_id_of<Note>());
    // The handle's dependencies come with it; its other records stay.
    EXPECT_TRUE(registry->contains<std::shared_ptr<StrongHandle>>());
    EXPECT_TRUE(registry->contains<Uuid>());
    EXPECT_NE(registry->get_type_data<kelvra_reflect::ReflectDefault>(type_id_of<Handle<Note>>()), nullptr);
  }

  // An empty app has no type registry resource, so registration panics instead of creating one.
  kelvra_app::App bare = kelvra_app::App::empty();
  EXPECT_EQ(panic_text([&] { register_asset_reflect<Note>(bare); }).rfind("Requested resource", 0), 0U);

  kelvra_reflect::TypeRegistry registry = kelvra_reflect::TypeRegistry::empty();
  // Type data can be attached only to a type that is already registered; the message names both
  // the type and the data.
  EXPECT_EQ(
      panic_text([&] { registry.register_type_data<Note, ReflectAsset>(); }),
      "attempted to call `TypeRegistry::register_type_data` for type "
      "`kelvra_asset::reflect_asset_test::Note` with data `kelvra_asset::reflect::ReflectAsset` without "
      "registering `kelvra_asset::reflect_asset_test::Note` first");
}

}  // namespace kelvra_asset::reflect_asset_test
