/*
 * Checks how typed and untyped handles, asset ids and the shared pointer inside strong handles
 * behave as reflected values. Handles and ids appear as enums with two variants, and the pointer
 * as an opaque value. The tests read them through enum views, change them with try_apply or set,
 * and build them with from_reflect from dynamic or concrete values. Sharing runs through it all: a
 * strong handle owns a share of a record, and when the last share goes, a DropEvent reaches the
 * provider's queue, which the tests drain to see exactly which record was released.
 */
#include "kelvra_asset/reflect/handle.hpp"
#include "kelvra_asset/reflect/handle_registration.hpp"
#include "kelvra_asset/reflect/id.hpp"

#include <kelvra_reflect/kinds/dynamic_enum.hpp>
#include <kelvra_reflect/kinds/dynamic_struct.hpp>
#include <kelvra_reflect/type/type_registry.hpp>

#include <gtest/gtest.h>
#include <platform/testing/panic_text.hpp>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace kelvra_asset::reflect_handle_test {

// Image and Folder are empty because the tests need only two asset types with different identities
// and type paths.
struct Image {};
struct Folder {};

inline constexpr kelvra_reflect::NamedPath IMAGE_PATH = KELVRA_NAMED_PATH("kelvra_image::image", "Image");
// The path ends in "LoadedFolder" although the C++ type is Folder. Reflection goes by this text,
// so the expected strings below use "LoadedFolder".
inline constexpr kelvra_reflect::NamedPath FOLDER_PATH =
    KELVRA_NAMED_PATH("kelvra_asset::folder", "LoadedFolder");

}  // namespace kelvra_asset::reflect_handle_test

// Both specializations stand outside the test namespace, since an explicit specialization must be
// placed in a namespace enclosing the template. They must precede any use that instantiates
// TypePath for these types.
template <>
struct kelvra_reflect::TypePath<kelvra_asset::reflect_handle_test::Image>
    : NamedTypePath<kelvra_asset::reflect_handle_test::IMAGE_PATH> {};
template <>
struct kelvra_reflect::TypePath<kelvra_asset::reflect_handle_test::Folder>
    : NamedTypePath<kelvra_asset::reflect_handle_test::FOLDER_PATH> {};

namespace kelvra_asset::reflect_handle_test {

using kelvra_reflect::ApplyError;
using kelvra_reflect::as_partial_reflect;
using kelvra_reflect::as_partial_reflect_mut;
using kelvra_reflect::DynamicEnum;
using kelvra_reflect::DynamicStruct;
using kelvra_reflect::DynamicTuple;
using kelvra_reflect::DynamicVariant;
using kelvra_reflect::PartialReflectRef;
using kelvra_reflect::type_id_of;
using kelvra_reflect::TypePath;
using kelvra_reflect::VariantShape;
using platform::testing::panic_text;
using Arc = std::shared_ptr<StrongHandle>;
using Unit = std::tuple<>;

// The type path reflection reports for std::shared_ptr<StrongHandle>. It recurs in field types,
// debug text and apply errors, so it is spelled once here.
constexpr std::string_view ARC = "kelvra_platform::sync::Arc<kelvra_asset::handle::StrongHandle>";

// Sets just the last byte, so uuid_of(2) prints as 00000000-0000-0000-0000-000000000002.
Uuid uuid_of(std::uint8_t last) {
  Uuid uuid;
  uuid.bytes[15] = last;
  return uuid;
}

// Empties the queue as it reads, so a later call returns only the releases that happened in
// between. An empty result means that no record was released since the last drain.
std::vector<DropEvent> drain(const DropQueue& queue) {
  std::vector<DropEvent> out;
  while (std::optional<DropEvent> event = queue.try_recv()) out.push_back(*event);
  return out;
}

// Picks one alternative out of the apply error. The result must hold an error, and the returned
// reference points into it, so it has to outlive the reference. If another error is held, the
// exception carries its message into the test report, which says more than a null pointer would.
template <class T>
const T& error_as(const kelvra_reflect::ApplyResult& result) {
  const T* error = std::get_if<T>(&result.error().value);
  if (error == nullptr) throw std::runtime_error("another apply error: " + result.error().message());
  return *error;
}

// Builds a tuple-shaped enum value with any variant name, even one the target lacks. Passing
// nullopt gives an empty tuple, which is how the tests provoke a missing field at position 0.
DynamicEnum tuple_enum(std::string_view name, std::optional<kelvra_reflect::PartialReflectBox> field) {
  DynamicTuple tuple;
  if (field) tuple.insert_boxed(std::move(*field));
  return DynamicEnum(name, DynamicVariant(std::move(tuple)));
}

// Each asset type has its own allocator and provider, so its releases arrive in a separate queue.
// The allocators are declared before the providers that use them, because members are initialized
// in declaration order.
class ReflectHandles : public ::testing::Test {
 protected:
  std::shared_ptr<AssetIndexAllocator> images = std::make_shared<AssetIndexAllocator>();
  AssetHandleProvider image_provider{type_id_of<Image>(), images};
  std::shared_ptr<AssetIndexAllocator> folders = std::make_shared<AssetIndexAllocator>();
  AssetHandleProvider folder_provider{type_id_of<Folder>(), folders};

  // Makes a strong handle for an id chosen by the test instead of one from the allocator, so the
  // expected drop events can be written out. The false given here comes back as the second member
  // of the DropEvent. Each call makes a new record, even for an id used before.
  Handle<Image> strong_image(InternalAssetId id) {
    return Handle<Image>(image_provider.get_handle(id, false));
  }
};

TEST_F(ReflectHandles, TypePathsOfTheHandlesIdsAndThePointer) {
  // Unit is an empty std::tuple, whose type path is "()"; the composed path puts the parameter's
  // own path between the angle brackets.
  EXPECT_EQ(TypePath<Handle<Unit>>::type_path(), "kelvra_asset::handle::Handle<()>");
  EXPECT_EQ(TypePath<Handle<Unit>>::short_type_path(), "Handle<()>");
  EXPECT_EQ(TypePath<Handle<Folder>>::type_path(),
            "kelvra_asset::handle::Handle<kelvra_asset::folder::LoadedFolder>");
  // The short form drops the module from the parameter as well as from the handle itself.
  EXPECT_EQ(TypePath<Handle<Folder>>::short_type_path(), "Handle<LoadedFolder>");
  EXPECT_EQ(TypePath<Handle<Folder>>::type_ident(), "Handle");
  EXPECT_EQ(TypePath<Handle<Folder>>::module_path(), "kelvra_asset::handle");
  EXPECT_EQ(TypePath<Handle<Folder>>::crate_name(), "kelvra_asset");
  // Compares addresses, not text: a composed path must be kept in one place, because callers hold
  // it as a view.
  EXPECT_EQ(TypePath<Handle<Folder>>::type_path().data(), TypePath<Handle<Folder>>::type_path().data());
  EXPECT_EQ(TypePath<UntypedHandle>::type_path(), "kelvra_asset::handle::UntypedHandle");
  EXPECT_EQ(TypePath<UntypedHandle>::short_type_path(), "UntypedHandle");
  EXPECT_EQ(TypePath<AssetId<Image>>::type_path(), "kelvra_asset::id::AssetId<kelvra_image::image::Image>");
  EXPECT_EQ(TypePath<AssetId<Image>>::short_type_path(), "AssetId<Image>");
  EXPECT_EQ(TypePath<AssetId<Image>>::module_path(), "kelvra_asset::id");
  EXPECT_EQ(TypePath<UntypedAssetId>::type_path(), "kelvra_asset::id::UntypedAssetId");
  EXPECT_EQ(TypePath<UntypedAssetId>::crate_name(), "kelvra_asset");
  EXPECT_EQ(TypePath<Arc>::type_path(), ARC);
  EXPECT_EQ(TypePath<Arc>::short_type_path(), "Arc<StrongHandle>");
  EXPECT_EQ(TypePath<Arc>::type_ident(), "Arc");
  EXPECT_EQ(TypePath<Arc>::module_path(), "kelvra_platform::sync");
  // The crate name is the first segment of the module path "kelvra_platform::sync".
  EXPECT_EQ(TypePath<Arc>::crate_name(), "kelvra_platform");
}

TEST_F(ReflectHandles, TypeInformationOfTheFourEnums) {
  const kelvra_reflect::TypeInfo& info = kelvra_reflect::type_info<Handle<Image>>();
  // There is a single TypeInfo object per type, so code may compare infos by address, as the
  // represented type checks further down do.
  EXPECT_EQ(&info, &kelvra_reflect::type_info<Handle<Image>>());
  EXPECT_NE(&info, &kelvra_reflect::type_info<Handle<Folder>>());
  const kelvra_reflect::EnumInfo* handle = info.as_enum();
  ASSERT_NE(handle, nullptr);
  // Asserted, not expected, because the positions read next exist only if there are two variants.
  ASSERT_EQ(handle->variant_len(), 2u);
  ASSERT_NE(handle->variant_at(0)->as_tuple(), nullptr);
  EXPECT_EQ(handle->variant_at(0)->name(), "Strong");
  EXPECT_EQ(handle->variant_at(0)->as_tuple()->field_at(0)->type_path(), ARC);
  EXPECT_EQ(handle->variant_at(1)->as_tuple()->field_at(0)->type_path(), "platform_base::Uuid");
  ASSERT_EQ(handle->generics().len(), 1u);
  EXPECT_EQ(handle->generics().get(0)->name(), "A");
  EXPECT_TRUE(handle->generics().get(0)->ty().is<Image>());
  // std::get throws if the generic is not a type parameter, so this line also checks its kind.
  EXPECT_FALSE(
      std::get<kelvra_reflect::TypeParamInfo>(handle->generics().get(0)->value).default_ty.has_value());

  // Ids use struct variants with named fields, where Handle uses tuple variants with positions.
  // The difference decides how a dynamic value must supply its fields.
  const kelvra_reflect::EnumInfo* id = kelvra_reflect::type_info<AssetId<Image>>().as_enum();
  ASSERT_NE(id, nullptr);
  EXPECT_EQ(id->variant_at(0)->as_struct()->field_at(0)->name(), "index");
  EXPECT_EQ(id->variant_at(0)->as_struct()->field_at(0)->type_path(), "kelvra_asset::assets::AssetIndex");
  EXPECT_EQ(id->variant_at(1)->as_struct()->field_at(0)->name(), "uuid");
  EXPECT_EQ(id->generics().len(), 1u);

  // The untyped handle mixes both shapes: Strong is a tuple, while Uuid is a struct that also has
  // to state the asset type, which no template parameter provides.
  const kelvra_reflect::EnumInfo* untyped = kelvra_reflect::type_info<UntypedHandle>().as_enum();
  ASSERT_NE(untyped, nullptr);
  EXPECT_NE(untyped->variant_at(0)->as_tuple(), nullptr);
  ASSERT_NE(untyped->variant_at(1)->as_struct(), nullptr);
  EXPECT_EQ(untyped->variant_at(1)->as_struct()->field_at(0)->name(), "type_id");
  EXPECT_EQ(untyped->variant_at(1)->as_struct()->field_at(0)->type_path(), "std::TypeId");
  EXPECT_TRUE(untyped->generics().is_empty());
  const kelvra_reflect::EnumInfo* untyped_id = kelvra_reflect::type_info<UntypedAssetId>().as_enum();
  ASSERT_NE(untyped_id, nullptr);
  // The order is part of the check, since variant_index reports positions in it.
  EXPECT_EQ(untyped_id->variant_names(), (std::vector<std::string_view>{"Index", "Uuid"}));
  EXPECT_EQ(untyped_id->variant_at(0)->as_struct()->field_names(),
            (std::vector<std::string_view>{"type_id", "index"}));
}

// A view answers for the variant the value holds at the moment, so shape, field count and names
// depend on the value and not just on its type. Lookups that do not fit, by name or by position,
// give nullopt and do not panic.
TEST_F(ReflectHandles, EnumViewsOfEachVariant) {
  const Handle<Image> weak(uuid_of(4));
  const Handle<Image> strong = strong_image(AssetIndex{0, 2});
  const auto weak_view = kelvra_reflect::as_enum(as_partial_reflect(weak));
  const auto strong_view = kelvra_reflect::as_enum(as_partial_reflect(strong));
  ASSERT_TRUE(weak_view && strong_view);
  EXPECT_EQ(strong_view->variant_name(), "Strong");
  EXPECT_EQ(strong_view->variant_index(), 0u);
  EXPECT_EQ(weak_view->variant_name(), "Uuid");
  EXPECT_EQ(weak_view->variant_index(), 1u);
  EXPECT_TRUE(weak_view->is_variant(VariantShape::Tuple));
  EXPECT_FALSE(weak_view->is_variant(VariantShape::Struct));
  EXPECT_EQ(weak_view->field_len(), 1u);
  // A tuple field can be reached by position alone; even the text "0" is treated as a name and
  // finds nothing.
  EXPECT_EQ(weak_view->field("0"), std::nullopt);
  EXPECT_EQ(weak_view->name_at(0), std::nullopt);
  // One past the last position, as field_len is 1.
  EXPECT_EQ(weak_view->field_at(1), std::nullopt);
  EXPECT_EQ(weak_view->field_at(0)->type_path(), "platform_base::Uuid");
  EXPECT_EQ(strong_view->field_at(0)->type_path(), ARC);
  // Joins the full type path and the variant name with "::".
  EXPECT_EQ(weak_view->variant_path(), "kelvra_asset::handle::Handle<kelvra_image::image::Image>::Uuid");
  EXPECT_EQ(as_partial_reflect(weak).get_represented_type_info(),
            &kelvra_reflect::type_info<Handle<Image>>());

  const UntypedHandle untyped(type_id_of<Image>(), uuid_of(4));
  const auto untyped_view = kelvra_reflect::as_enum(as_partial_reflect(untyped));
  EXPECT_EQ(untyped_view->variant_type(), VariantShape::Struct);
  EXPECT_EQ(untyped_view->field_len(), 2u);
  // type_id is at position 0 and uuid at position 1, so position 2 below is the first one out of
  // range.
  EXPECT_EQ(untyped_view->index_of("uuid"), 1u);
  EXPECT_EQ(untyped_view->name_at(0), "type_id");
  EXPECT_EQ(untyped_view->name_at(2), std::nullopt);
  EXPECT_EQ(untyped_view->field("uuid")->reflect_partial_eq(as_partial_reflect(uuid_of(4))),
            std::optional<bool>(true));
  // The same C++ type as untyped above, but holding Strong: the shape becomes a tuple with one
  // field, and "type_id" is no longer a field name.
  const UntypedHandle untyped_strong = strong.untyped();
  const auto untyped_strong_view = kelvra_reflect::as_enum(as_partial_reflect(untyped_strong));
  EXPECT_EQ(untyped_strong_view->variant_type(), VariantShape::Tuple);
  EXPECT_EQ(untyped_strong_view->field_len(), 1u);
  EXPECT_EQ(untyped_strong_view->field("type_id"), std::nullopt);

  const UntypedAssetId id(type_id_of<Image>(), InternalAssetId(AssetIndex{1, 3}));
  const auto id_view = kelvra_reflect::as_enum(as_partial_reflect(id));
  EXPECT_EQ(id_view->variant_path(), "kelvra_asset::id::UntypedAssetId::Index");
  EXPECT_EQ(id_view->field_len(), 2u);
  EXPECT_EQ(id_view->field("index")->type_path(), "kelvra_asset::assets::AssetIndex");
  const AssetId<Image> typed(uuid_of(9));
  const auto typed_view = kelvra_reflect::as_enum(as_partial_reflect(typed));
  EXPECT_EQ(typed_view->variant_name(), "Uuid");
  EXPECT_EQ(typed_view->name_at(0), "uuid");
  // "index" belongs to the other variant, so it is not found while the value holds a UUID.
  EXPECT_EQ(typed_view->index_of("index"), std::nullopt);
  EXPECT_EQ(typed_view->field_len(), 1u);

  // The dynamic copy names the variant and represents the type.
  DynamicEnum dynamic = weak_view->to_dynamic_enum();
  EXPECT_EQ(dynamic.variant_name(), "Uuid");
  EXPECT_EQ(dynamic.variant_index(), 1u);
  EXPECT_EQ(dynamic.represented_type(), &kelvra_reflect::type_info<Handle<Image>>());
}

// For typed handles and ids, comparison and hash depend on the concrete type and the id, not on
// the variant. The untyped forms in the next test follow other rules.
TEST_F(ReflectHandles, TypedHandlesCompareAndHashByTheirIds) {
  const Handle<Image> image(uuid_of(1));
  const Handle<Folder> folder(uuid_of(1));
  // The UUIDs are the same, but the asset types differ. The answer is a definite false, not
  // nullopt, which would mean that no comparison is possible.
  EXPECT_EQ(as_partial_reflect(image).reflect_partial_eq(as_partial_reflect(folder)),
            std::optional<bool>(false));
  const auto dynamic = as_partial_reflect(image).to_dynamic();
  // A dynamic copy with the same content is still unequal, because a typed handle compares equal
  // only with its own concrete type.
  EXPECT_EQ(as_partial_reflect(image).reflect_partial_eq(dynamic.as_ref()), std::optional<bool>(false));
  // A strong handle whose record carries UUID 1. It equals the plain UUID handle above since both
  // have the same id, and therefore the two must also hash alike.
  const Handle<Image> strong = strong_image(InternalAssetId(uuid_of(1)));
  EXPECT_EQ(as_partial_reflect(image).reflect_partial_eq(as_partial_reflect(strong)),
            std::optional<bool>(true));
  EXPECT_EQ(as_partial_reflect(image).reflect_hash(), as_partial_reflect(strong).reflect_hash());
  // The type takes part in the hash, so equal UUIDs in different types still give different
  // hashes.
  EXPECT_NE(as_partial_reflect(image).reflect_hash(), as_partial_reflect(folder).reflect_hash());
  EXPECT_NE(as_partial_reflect(image).reflect_hash(),
            as_partial_reflect(AssetId<Image>(uuid_of(1))).reflect_hash());
  // A second record for the same id: equality looks at the id, not at the address of the record.
  const Handle<Image> other_record = strong_image(InternalAssetId(uuid_of(1)));
  EXPECT_EQ(as_partial_reflect(strong).reflect_partial_eq(as_partial_reflect(other_record)),
            std::optional<bool>(true));

  const AssetId<Image> index_id(AssetIndex{1, 3});
  EXPECT_EQ(
      as_partial_reflect(index_id).reflect_partial_eq(as_partial_reflect(AssetId<Image>(AssetIndex{1, 3}))),
      std::optional<bool>(true));
  // The slot is the same, 3, but the generation differs, so this is a different asset.
  EXPECT_EQ(
      as_partial_reflect(index_id).reflect_partial_eq(as_partial_reflect(AssetId<Image>(AssetIndex{2, 3}))),
      std::optional<bool>(false));
  EXPECT_EQ(as_partial_reflect(index_id).reflect_hash(),
            as_partial_reflect(AssetId<Image>(AssetIndex{1, 3})).reflect_hash());
  EXPECT_NE(as_partial_reflect(index_id).reflect_hash(),
            as_partial_reflect(AssetId<Folder>(AssetIndex{1, 3})).reflect_hash());

  EXPECT_EQ(kelvra_reflect::debug_string(as_partial_reflect(Handle<Unit>(uuid_of(2)))),
            "UuidHandle<()>(00000000-0000-0000-0000-000000000002)");
  EXPECT_EQ(kelvra_reflect::debug_string(as_partial_reflect(strong_image(AssetIndex{0, 2}))),
            "StrongHandle<Image>{ id: Index(AssetIndex { generation: 0, index: 2 }), path: None }");
  // The debug text prints the index first, while AssetIndex{1, 3} is written with the generation
  // first: index 3, generation 1.
  EXPECT_EQ(kelvra_reflect::debug_string(as_partial_reflect(index_id)),
            "AssetId<kelvra_image::image::Image>{ index: 3, generation: 1}");
}

// Untyped handles and ids compare field by field, so the result rests on what each field can
// answer. A field that cannot be compared makes the whole unequal, and one that cannot be hashed
// leaves the whole without a hash.
TEST_F(ReflectHandles, UntypedFormsCompareAndHashFieldByField) {
  const UntypedHandle strong = strong_image(AssetIndex{0, 1}).untyped();
  // Not equal even to itself: the field of Strong is the shared pointer, which offers neither a
  // comparison nor a hash.
  EXPECT_EQ(as_partial_reflect(strong).reflect_partial_eq(as_partial_reflect(strong)),
            std::optional<bool>(false));
  EXPECT_EQ(as_partial_reflect(strong).reflect_hash(), std::nullopt);
  const UntypedHandle weak(type_id_of<Image>(), uuid_of(5));
  const auto weak_copy = as_partial_reflect(weak).to_dynamic();
  // A dynamic copy does compare equal here, unlike for typed handles, because fields are matched
  // and not the concrete type.
  EXPECT_EQ(as_partial_reflect(weak).reflect_partial_eq(weak_copy.as_ref()), std::optional<bool>(true));
  EXPECT_TRUE(as_partial_reflect(weak).reflect_hash().has_value());
  EXPECT_EQ(as_partial_reflect(weak).reflect_partial_eq(
                as_partial_reflect(UntypedHandle(type_id_of<Folder>(), uuid_of(5)))),
            std::optional<bool>(false));

  const UntypedAssetId index(type_id_of<Image>(), InternalAssetId(AssetIndex{0, 1}));
  const UntypedAssetId uuid(type_id_of<Image>(), InternalAssetId(uuid_of(5)));
  // The Index variant gives no hash although it can be compared, as the last comparison with its
  // dynamic copy shows. Code that keys on reflect_hash must allow for nullopt.
  EXPECT_EQ(as_partial_reflect(index).reflect_hash(), std::nullopt);
  ASSERT_TRUE(as_partial_reflect(uuid).reflect_hash().has_value());
  EXPECT_EQ(
      as_partial_reflect(uuid).reflect_hash(),
      as_partial_reflect(UntypedAssetId(type_id_of<Image>(), InternalAssetId(uuid_of(5)))).reflect_hash());
  EXPECT_NE(
      as_partial_reflect(uuid).reflect_hash(),
      as_partial_reflect(UntypedAssetId(type_id_of<Folder>(), InternalAssetId(uuid_of(5)))).reflect_hash());
  const auto index_copy = as_partial_reflect(index).to_dynamic();
  EXPECT_EQ(as_partial_reflect(index).reflect_partial_eq(index_copy.as_ref()), std::optional<bool>(true));

  // The printed form of a TypeId is not fixed, so the expected text takes it from the same
  // function.
  const std::string type_text = kelvra_reflect::debug_string(as_partial_reflect(type_id_of<Image>()));
  EXPECT_EQ(kelvra_reflect::debug_string(as_partial_reflect(uuid)),
            "Uuid { type_id: " + type_text + ", uuid: 00000000-0000-0000-0000-000000000005 }");
  EXPECT_EQ(kelvra_reflect::debug_string(as_partial_reflect(index)),
            "Index { type_id: " + type_text +
                ", index: kelvra_asset::assets::AssetIndex { generation: 0, index: 1 } }");
  // The pointer prints as its type path, with no address or id, which keeps the text the same from
  // run to run.
  EXPECT_EQ(kelvra_reflect::debug_string(as_partial_reflect(strong)),
            "Strong(Reflect(" + std::string(ARC) + "))");
}

// The pointer is opaque to reflection: it can be shared or replaced as a whole, but it shows no
// fields and answers neither equality nor hash.
TEST_F(ReflectHandles, TheSharedPointerSharesItsRecord) {
  const Arc record = image_provider.get_handle(InternalAssetId(AssetIndex{0, 7}), true);
  const PartialReflectRef ref = as_partial_reflect(record);
  EXPECT_EQ(ref.reflect_kind(), kelvra_reflect::ReflectKind::Opaque);
  EXPECT_EQ(ref.reflect_hash(), std::nullopt);
  // nullopt means that no comparison is available, which is different from an answer of false.
  EXPECT_EQ(ref.reflect_partial_eq(ref), std::nullopt);
  EXPECT_EQ(kelvra_reflect::debug_string(ref), "Reflect(" + std::string(ARC) + ")");
  ASSERT_NE(kelvra_reflect::type_info<Arc>().as_opaque(), nullptr);
  {
    // The clone lives in its own block so that the count can be seen to rise to 2 and fall back to
    // 1 when the block ends.
    auto clone = kelvra_reflect::reflect_clone_and_take<Arc>(ref);
    ASSERT_TRUE(clone.has_value());
    EXPECT_EQ(clone->get(), record.get());
    EXPECT_EQ(record.use_count(), 2);
  }
  EXPECT_EQ(record.use_count(), 1);

  Arc first = image_provider.get_handle(InternalAssetId(AssetIndex{0, 8}), false);
  // Applying makes first point at the other record. first held the last share of the record for
  // index 8, so that record is released at once and its event is in the queue by the next line.
  ASSERT_TRUE(as_partial_reflect_mut(first).try_apply(ref).has_value());
  EXPECT_EQ(first.get(), record.get());
  EXPECT_EQ(drain(image_provider.drop_queue()), (std::vector<DropEvent>{DropEvent{AssetIndex{0, 8}, false}}));

  // A value of another type is refused with both type paths in the error, and first keeps its
  // pointer.
  const Uuid uuid = uuid_of(1);
  auto refused = as_partial_reflect_mut(first).try_apply(as_partial_reflect(uuid));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(error_as<ApplyError::MismatchedTypes>(refused).from_type, "platform_base::Uuid");
  EXPECT_EQ(error_as<ApplyError::MismatchedTypes>(refused).to_type, ARC);

  // A null pointer never takes a record's place.
  const Arc null;
  // Applying, setting and converting each refuse null, so a pointer that held a record still holds
  // one after a failed attempt.
  EXPECT_FALSE(as_partial_reflect_mut(first).try_apply(as_partial_reflect(null)).has_value());
  EXPECT_FALSE(kelvra_reflect::as_reflect_mut(first).set(kelvra_reflect::reflect_box(null)).has_value());
  EXPECT_EQ(kelvra_reflect::FromReflect<Arc>::from_reflect(as_partial_reflect(null)), std::nullopt);
  EXPECT_EQ(first.get(), record.get());
  EXPECT_EQ(kelvra_reflect::FromReflect<Arc>::from_reflect(ref)->get(), record.get());
}

TEST_F(ReflectHandles, ApplyingUuidToAStrongHandleReleasesItsShare) {
  Handle<Image> handle = strong_image(AssetIndex{3, 4});
  // The handle starts as Strong, so this payload changes the variant and is not an update in
  // place. The handle held the only share, hence the single event for generation 3, index 4.
  const DynamicEnum value = tuple_enum("Uuid", kelvra_reflect::partial_reflect_box(uuid_of(6)));
  ASSERT_TRUE(as_partial_reflect_mut(handle).try_apply(value).has_value());
  EXPECT_TRUE(handle.is_uuid());
  EXPECT_EQ(handle.id(), AssetId<Image>(uuid_of(6)));
  EXPECT_EQ(drain(image_provider.drop_queue()), (std::vector<DropEvent>{DropEvent{AssetIndex{3, 4}, false}}));

  // Same variant: the UUID is updated in place; extra positions are ignored.
  DynamicTuple two;
  // Two positions for a variant with one field: position 0 is applied and position 1 has no
  // counterpart.
  two.insert(uuid_of(7));
  two.insert(kelvra_reflect::u32{1});
  ASSERT_TRUE(as_partial_reflect_mut(handle)
                  .try_apply(DynamicEnum("Uuid", DynamicVariant(std::move(two))))
                  .has_value());
  EXPECT_EQ(handle.id(), AssetId<Image>(uuid_of(7)));
  // A struct-shaped payload for a tuple variant. Its field is looked up by name and matches
  // nothing, so the call succeeds and the id stays at UUID 7 instead of becoming UUID 8.
  DynamicStruct named;
  named.insert("whatever", uuid_of(8));
  ASSERT_TRUE(as_partial_reflect_mut(handle)
                  .try_apply(DynamicEnum("Uuid", DynamicVariant(std::move(named))))
                  .has_value());
  EXPECT_EQ(handle.id(), AssetId<Image>(uuid_of(7)));
}

// A switch to another variant has to produce the new content before the old one is given up. Each
// case here fails at that step, and the handle must keep its variant, its id and its share.
TEST_F(ReflectHandles, FailedSwitchesLeaveTheHandleAsItWas) {
  Handle<Image> handle = strong_image(AssetIndex{0, 5});
  // The empty tuple has no position 0, and the error names the missing position ".0".
  auto missing = as_partial_reflect_mut(handle).try_apply(tuple_enum("Uuid", std::nullopt));
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(error_as<ApplyError::MissingEnumField>(missing).variant_name, "Uuid");
  EXPECT_EQ(error_as<ApplyError::MissingEnumField>(missing).field_name, ".0");
  EXPECT_EQ(missing.error().message(), "enum variant `Uuid` doesn't have a field named `.0`");
  // Text is not parsed into a UUID; the field accepts a value of the UUID type and nothing that
  // merely looks like one.
  auto text = as_partial_reflect_mut(handle).try_apply(
      tuple_enum("Uuid", kelvra_reflect::partial_reflect_box(std::string("97128bb1"))));
  ASSERT_FALSE(text.has_value());
  EXPECT_EQ(error_as<ApplyError::MismatchedTypes>(text).from_type, "std::String");
  EXPECT_EQ(error_as<ApplyError::MismatchedTypes>(text).to_type, "platform_base::Uuid");
  EXPECT_TRUE(handle.is_strong());
  // Neither failure touched the record: the count is still 1 and the queue is empty. Releasing the
  // share before checking the payload would have left an event here.
  EXPECT_EQ(handle.strong().use_count(), 1);
  EXPECT_TRUE(drain(image_provider.drop_queue()).empty());

  Handle<Image> weak(uuid_of(2));
  // The opposite direction, from Uuid to Strong, where the payload must be the shared pointer.
  auto not_a_pointer = as_partial_reflect_mut(weak).try_apply(
      tuple_enum("Strong", kelvra_reflect::partial_reflect_box(uuid_of(3))));
  ASSERT_FALSE(not_a_pointer.has_value());
  EXPECT_EQ(error_as<ApplyError::MismatchedTypes>(not_a_pointer).to_type, ARC);
  auto unknown = as_partial_reflect_mut(weak).try_apply(tuple_enum("Weak", std::nullopt));
  ASSERT_FALSE(unknown.has_value());
  EXPECT_EQ(unknown.error().message(),
            "variant with name `Weak` does not exist on enum "
            "`kelvra_asset::handle::Handle<kelvra_image::image::Image>`");
  // A struct is not an enum, so the kinds are compared before any variant name is looked at.
  auto kinds = as_partial_reflect_mut(weak).try_apply(DynamicStruct());
  ASSERT_FALSE(kinds.has_value());
  EXPECT_EQ(error_as<ApplyError::MismatchedKinds>(kinds).from_kind, kelvra_reflect::ReflectKind::Struct);
  EXPECT_EQ(error_as<ApplyError::MismatchedKinds>(kinds).to_kind, kelvra_reflect::ReflectKind::Enum);
  EXPECT_EQ(weak.id(), AssetId<Image>(uuid_of(2)));
  // apply panics where try_apply returns an error. The text is left open, and only the fact that
  // it panics is checked.
  EXPECT_NE(panic_text([&] { as_partial_reflect_mut(weak).apply(DynamicStruct()); }), "<no panic>");
}

TEST_F(ReflectHandles, StrongHandlesAreTakenOverOnlyFromLiveRecordsOfTheirType) {
  const Handle<Image> source = strong_image(AssetIndex{0, 9});
  // The dynamic copy of a strong handle holds a share too, so the record lives at least as long as
  // the copy.
  const auto copy = as_partial_reflect(source).to_dynamic();
  Handle<Image> target(uuid_of(1));
  ASSERT_TRUE(as_partial_reflect_mut(target).try_apply(copy.as_ref()).has_value());
  EXPECT_EQ(target.strong().get(), source.strong().get());
  EXPECT_EQ(source.strong().use_count(), 3);  // the source, its dynamic copy, the target

  // Same variant, a strong record in place: the other's record is shared.
  Handle<Image> other = strong_image(AssetIndex{0, 10});
  ASSERT_TRUE(as_partial_reflect_mut(other).try_apply(as_partial_reflect(source)).has_value());
  EXPECT_EQ(other.strong().get(), source.strong().get());
  // other gave up the last share of its own record when it took over the one from source, which is
  // why index 10 appears in the queue and index 9 does not.
  EXPECT_EQ(drain(image_provider.drop_queue()),
            (std::vector<DropEvent>{DropEvent{AssetIndex{0, 10}, false}}));

  // A record of another asset type never enters a Handle<Image>.
  const Handle<Folder> folder(folder_provider.get_handle(InternalAssetId(AssetIndex{0, 1}), false));
  // The payload has the right pointer type, so the asset type inside the record is what must be
  // checked. Without that check a Handle<Image> could end up owning a Folder. In this in-place
  // case the error names the handle type as the target.
  auto in_place = as_partial_reflect_mut(other).try_apply(
      tuple_enum("Strong", as_partial_reflect(folder.strong()).to_dynamic()));
  ASSERT_FALSE(in_place.has_value());
  EXPECT_EQ(error_as<ApplyError::MismatchedTypes>(in_place).to_type,
            "kelvra_asset::handle::Handle<kelvra_image::image::Image>");
  Handle<Image> weak(uuid_of(3));
  // The same check while switching from Uuid to Strong. The error now names the pointer as the
  // type it came from, and the handle remains a UUID.
  auto switched = as_partial_reflect_mut(weak).try_apply(as_partial_reflect(folder.untyped()));
  ASSERT_FALSE(switched.has_value());
  EXPECT_EQ(error_as<ApplyError::MismatchedTypes>(switched).from_type, ARC);
  EXPECT_TRUE(weak.is_uuid());
  EXPECT_EQ(kelvra_reflect::FromReflect<Handle<Image>>::from_reflect(as_partial_reflect(folder)),
            std::nullopt);
  // The refused attempts left other with the record it took over earlier.
  EXPECT_EQ(other.strong().get(), source.strong().get());

  // from_reflect shares the record; reflect_clone too.
  std::optional<Handle<Image>> built =
      kelvra_reflect::FromReflect<Handle<Image>>::from_reflect(copy.as_ref());
  ASSERT_TRUE(built.has_value());
  EXPECT_EQ(built->strong().get(), source.strong().get());
  // source, copy, target, other and built each hold a share by now, so the test compares with a
  // fresh count instead of a fixed number.
  const long before = source.strong().use_count();
  auto clone = kelvra_reflect::reflect_clone_and_take<Handle<Image>>(as_partial_reflect(source));
  ASSERT_TRUE(clone.has_value());
  EXPECT_EQ(source.strong().use_count(), before + 1);
  // The untyped handle is a temporary, yet its clone stays valid because it owns a share of the
  // same record.
  auto untyped_clone =
      kelvra_reflect::reflect_clone_and_take<UntypedHandle>(as_partial_reflect(source.untyped()));
  ASSERT_TRUE(untyped_clone.has_value());
  EXPECT_EQ(untyped_clone->strong().get(), source.strong().get());
}

// Two ways to apply an enum value: with the same variant, the fields that are supplied are patched
// one by one; with another variant, the new one must be built completely, so a missing field is an
// error.
TEST_F(ReflectHandles, UntypedIdsApplyBySwitchingOrInPlace) {
  UntypedAssetId id(type_id_of<Image>(), InternalAssetId(uuid_of(1)));
  // Leaves out type_id. The id still holds a UUID, so this is a switch, and the type id it already
  // has is not carried over to fill the gap.
  DynamicStruct index_only;
  index_only.insert("index", AssetIndex{2, 3});
  auto missing =
      as_partial_reflect_mut(id).try_apply(DynamicEnum("Index", DynamicVariant(std::move(index_only))));
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(error_as<ApplyError::MissingEnumField>(missing).variant_name, "Index");
  EXPECT_EQ(error_as<ApplyError::MissingEnumField>(missing).field_name, "type_id");
  EXPECT_TRUE(id.is_uuid());

  // Already an Index, so the same partial payload now works: index becomes {2, 3}, type_id stays
  // Image and the unknown name is skipped.
  UntypedAssetId at_index(type_id_of<Image>(), InternalAssetId(AssetIndex{0, 0}));
  DynamicStruct again;
  again.insert("index", AssetIndex{2, 3});
  again.insert("unknown", kelvra_reflect::u32{1});
  ASSERT_TRUE(as_partial_reflect_mut(at_index)
                  .try_apply(DynamicEnum("Index", DynamicVariant(std::move(again))))
                  .has_value());
  EXPECT_EQ(at_index, UntypedAssetId(type_id_of<Image>(), InternalAssetId(AssetIndex{2, 3})));

  // A switch builds every field; a wrong type fails before anything changes.
  DynamicStruct full;
  full.insert("type_id", type_id_of<Folder>());
  // The type id is valid and the index is a bare number, so the failure comes from a single field,
  // and the id must still hold its UUID afterwards.
  full.insert("index", kelvra_reflect::u32{3});
  auto wrong = as_partial_reflect_mut(id).try_apply(DynamicEnum("Index", DynamicVariant(std::move(full))));
  ASSERT_FALSE(wrong.has_value());
  EXPECT_EQ(error_as<ApplyError::MismatchedTypes>(wrong).to_type, "kelvra_asset::assets::AssetIndex");
  EXPECT_TRUE(id.is_uuid());
  // A concrete id of the same type supplies both fields, so the switch from Uuid to Index goes
  // through.
  ASSERT_TRUE(as_partial_reflect_mut(id).try_apply(as_partial_reflect(at_index)).has_value());
  EXPECT_EQ(id, at_index);

  // AssetId<A>: a dynamic index struct converts.
  AssetId<Image> typed;
  DynamicStruct payload;
  // The field's value is itself a dynamic struct, converted by name: generation 4 and index 5
  // become AssetIndex{4, 5}.
  DynamicStruct index;
  index.insert("generation", kelvra_reflect::u32{4});
  index.insert("index", kelvra_reflect::u32{5});
  payload.insert("index", std::move(index));
  ASSERT_TRUE(as_partial_reflect_mut(typed)
                  .try_apply(DynamicEnum("Index", DynamicVariant(std::move(payload))))
                  .has_value());
  EXPECT_EQ(typed, AssetId<Image>(AssetIndex{4, 5}));
  // The variant has no payload at all, and the error is about the unknown name, with the full type
  // path of the enum.
  auto unknown = as_partial_reflect_mut(typed).try_apply(DynamicEnum("Weak", DynamicVariant()));
  EXPECT_EQ(error_as<ApplyError::UnknownVariant>(unknown).enum_name,
            "kelvra_asset::id::AssetId<kelvra_image::image::Image>");
}

// from_reflect returns nullopt for whatever it cannot convert, without saying why; try_apply is
// the way to get a reason.
TEST_F(ReflectHandles, FromReflectLooksFieldsUpByTheVariantsOwnShape) {
  using kelvra_reflect::FromReflect;
  // Holds the right types in the right order, but Uuid is a struct variant here and looks its
  // fields up by name, which a tuple does not have.
  DynamicTuple positional;
  positional.insert(type_id_of<Image>());
  positional.insert(uuid_of(1));
  EXPECT_EQ(
      FromReflect<UntypedHandle>::from_reflect(DynamicEnum("Uuid", DynamicVariant(std::move(positional)))),
      std::nullopt);
  EXPECT_EQ(FromReflect<UntypedHandle>::from_reflect(as_partial_reflect(uuid_of(1))), std::nullopt);
  // Inserted in the reverse of the declared order, which makes no difference when fields are found
  // by name.
  DynamicStruct named;
  named.insert("uuid", uuid_of(1));
  named.insert("type_id", type_id_of<Image>());
  EXPECT_EQ(FromReflect<UntypedHandle>::from_reflect(DynamicEnum("Uuid", DynamicVariant(std::move(named)))),
            UntypedHandle(type_id_of<Image>(), uuid_of(1)));
  // A variant name the enum lacks converts to nothing, for each of the four.
  EXPECT_EQ(FromReflect<UntypedHandle>::from_reflect(DynamicEnum("Nope", DynamicVariant())), std::nullopt);
  EXPECT_EQ(FromReflect<Handle<Image>>::from_reflect(DynamicEnum("Weak", DynamicVariant())), std::nullopt);
  EXPECT_EQ(FromReflect<AssetId<Image>>::from_reflect(DynamicEnum("Nope", DynamicVariant())), std::nullopt);
  EXPECT_EQ(FromReflect<UntypedAssetId>::from_reflect(DynamicEnum("Nope", DynamicVariant())), std::nullopt);

  const AssetId<Image> id(AssetIndex{1, 2});
  // A value turned into its dynamic form and back must be equal to the one it started from, for
  // typed and untyped ids alike.
  EXPECT_EQ(FromReflect<AssetId<Image>>::from_reflect(as_partial_reflect(id).to_dynamic().as_ref()), id);
  const UntypedAssetId untyped = id.untyped();
  EXPECT_EQ(FromReflect<UntypedAssetId>::from_reflect(as_partial_reflect(untyped).to_dynamic().as_ref()),
            untyped);
  EXPECT_EQ(FromReflect<Handle<Image>>::from_reflect(as_partial_reflect(Handle<Image>(uuid_of(3)))),
            Handle<Image>(uuid_of(3)));
}

// Registering a handle type also registers the types of its fields, and doing so again adds
// nothing. The default handle and the rule for set are checked in the same place.
TEST_F(ReflectHandles, RegistrationsAndTheDefaultHandle) {
  kelvra_reflect::TypeRegistry registry = kelvra_reflect::TypeRegistry::empty();
  register_handle_reflection<Folder>(registry);
  EXPECT_EQ(registry.len(), 3u);  // the handle, the pointer, the UUID
  // The two further registrations use different entry points, and the count must stay at 3 after
  // both.
  register_handle_reflection<Folder>(registry);
  registry.register_type<Handle<Folder>>();
  EXPECT_EQ(registry.len(), 3u);
  EXPECT_TRUE(registry.contains<Arc>());
  EXPECT_TRUE(registry.contains<Uuid>());
  const kelvra_reflect::TypeRegistration* registration = registry.get<Handle<Folder>>();
  ASSERT_NE(registration, nullptr);
  // Returns the same registration object as the lookup by type. The short path uses
  // "LoadedFolder", the name from the type path.
  EXPECT_EQ(registry.get_with_short_type_path("Handle<LoadedFolder>"), registration);
  EXPECT_EQ(registration->len(), 3u);
  EXPECT_TRUE(registration->contains<kelvra_reflect::ReflectFromPtr>());
  EXPECT_TRUE(registration->contains<kelvra_reflect::ReflectFromReflect>());
  EXPECT_EQ(registry.get<Arc>()->len(), 2u);

  // A second asset type in the same registry, used to reach the default through type data alone,
  // without calling the handle's constructor.
  register_handle_reflection<Unit>(registry);
  const auto* make_default =
      registry.get_type_data<kelvra_reflect::ReflectDefault>(type_id_of<Handle<Unit>>());
  ASSERT_NE(make_default, nullptr);
  // The box owns the handle, so it must outlive the pointer that downcast_ref takes from it.
  kelvra_reflect::ReflectBox value = make_default->create_default();
  const Handle<Unit>* handle = value.as_ref().downcast_ref<Handle<Unit>>();
  ASSERT_NE(handle, nullptr);
  // A default handle is a UUID handle with DEFAULT_ASSET_UUID, so it holds no record and releases
  // nothing.
  EXPECT_EQ(handle->id(), AssetId<Unit>(DEFAULT_ASSET_UUID));
  EXPECT_EQ(kelvra_reflect::debug_string(value.as_partial()),
            "UuidHandle<()>(97128bb1-2588-480b-bdc6-87b4adbec477)");

  // The dependencies are followed in depth: AssetId needs AssetIndex, and AssetIndex needs u32 for
  // its members.
  register_asset_id_reflection<Image>(registry);
  EXPECT_TRUE(registry.contains<AssetId<Image>>());
  EXPECT_TRUE(registry.contains<AssetIndex>());
  EXPECT_TRUE(registry.contains<kelvra_reflect::u32>());
  const auto* id_default =
      registry.get_type_data<kelvra_reflect::ReflectDefault>(type_id_of<AssetId<Image>>());
  ASSERT_NE(id_default, nullptr);
  EXPECT_EQ(*id_default->create_default().as_ref().downcast_ref<AssetId<Image>>(),
            AssetId<Image>(DEFAULT_ASSET_UUID));

  // A fresh registry, because the first one already holds the pointer, the UUID and AssetIndex,
  // and the dependency checks below would then pass on their own.
  kelvra_reflect::TypeRegistry untyped = kelvra_reflect::TypeRegistry::empty();
  untyped.register_type<UntypedHandle>();
  untyped.register_type<UntypedAssetId>();
  EXPECT_EQ(untyped.get<UntypedHandle>()->len(), 2u);
  // Unlike the typed handle, the untyped one registers no default, so code that creates values
  // through type data must expect a null result here.
  EXPECT_FALSE(untyped.get<UntypedHandle>()->contains<kelvra_reflect::ReflectDefault>());
  // Together these are the field types of both untyped enums, and none of them was registered by
  // name.
  for (kelvra_reflect::TypeId expected : {type_id_of<Arc>(), type_id_of<kelvra_reflect::TypeId>(),
                                          type_id_of<Uuid>(), type_id_of<AssetIndex>()}) {
    EXPECT_TRUE(untyped.contains(expected));
  }

  // Setting takes only the same type.
  Handle<Image> slot(uuid_of(1));
  EXPECT_TRUE(kelvra_reflect::as_reflect_mut(slot)
                  .set(kelvra_reflect::reflect_box(Handle<Image>(uuid_of(2))))
                  .has_value());
  EXPECT_EQ(slot.id(), AssetId<Image>(uuid_of(2)));
  // set needs exactly the same C++ type, where try_apply would look at variants and fields; a
  // Handle<Folder> is refused even though it too holds just a UUID.
  EXPECT_FALSE(kelvra_reflect::as_reflect_mut(slot)
                   .set(kelvra_reflect::reflect_box(Handle<Folder>(uuid_of(3))))
                   .has_value());
}

}  // namespace kelvra_asset::reflect_handle_test
