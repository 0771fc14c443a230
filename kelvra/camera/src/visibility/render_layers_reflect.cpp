// The reflection of the render layers and of their word list.

#include "kelvra_camera/visibility/render_layers_reflect.hpp"

#include <kelvra_ecs/reflect/component.hpp>
#include <kelvra_reflect/declare/small_list_ops.hpp>
#include <kelvra_reflect/kinds/list.hpp>
#include <kelvra_reflect/kinds/tuple_struct.hpp>
#include <kelvra_reflect/type/type_data.hpp>

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvra_camera::visibility::render_layers::render_layers_reflect {

namespace {

using kelvra_reflect::ApplyResult;
using kelvra_reflect::FmtResult;
using kelvra_reflect::Formatter;
using kelvra_reflect::ListRef;
using kelvra_reflect::PartialReflectBox;
using kelvra_reflect::PartialReflectMut;
using kelvra_reflect::PartialReflectRef;
using kelvra_reflect::ReflectBox;
using kelvra_reflect::ReflectCloneError;
using kelvra_reflect::ReflectTable;
using kelvra_reflect::TupleStructMut;
using kelvra_reflect::TupleStructRef;
using kelvra_reflect::TupleStructTable;
using kelvra_reflect::u64;
using kelvra_reflect::usize;
using Words = RenderLayers::Words;

// ---- The word list ----

// A `u64` is a word; any other pushed or inserted value stops the program. The appended items of
// a patch are different: anything but a `u64` is a mismatch that ends the patch, since scene text
// reaches this list. The list hashes as a list; a clone copies the words.
struct WordsOps : kelvra_reflect::SmallListBase<Words, WordsOps> {
  // Bound to the table defined near the end of this namespace. The table is built from this
  // struct, so the two refer to each other, and only the reference is needed here.
  static constexpr const ReflectTable& TABLE = WORDS_TABLE;
  // Chooses how a patch adds items beyond the present length: a wrong type is reported as a
  // mismatch instead of stopping the program as push does.
  static constexpr kelvra_reflect::ListAppend APPEND = &append_or_mismatch;

  static std::optional<u64> reflect_hash(const void* p) { return hash_elements(p); }
};

// ---- RenderLayers ----

struct RenderLayersOps : kelvra_reflect::ConcreteBase<RenderLayers, RenderLayersOps> {
  using Base = kelvra_reflect::ConcreteBase<RenderLayers, RenderLayersOps>;
  using Base::self;

  static constexpr const ReflectTable& TABLE = RENDER_LAYERS_TABLE;
  // Only declared here, since its initializer takes the addresses of members of this struct; the
  // definition follows the struct.
  static const TupleStructTable KIND;

  // Pairs the untyped pointer with the tuple struct functions. p must point to a RenderLayers,
  // because self casts it without a way to check.
  static TupleStructRef fields(const void* p) { return TupleStructRef(&KIND, p); }

  // ---- TupleStruct ----
  static std::optional<PartialReflectRef> field(const void* p, usize index) {
    // The words are the only field, so any index but 0 is answered with nothing, not with a
    // failure.
    if (index != 0) return std::nullopt;
    return kelvra_reflect::as_partial_reflect(self(p).words);
  }
  static std::optional<PartialReflectMut> field_mut(void* p, usize index) {
    if (index != 0) return std::nullopt;
    // Gives direct access to the words in place: a write through the result changes the layers at
    // once.
    return kelvra_reflect::as_partial_reflect_mut(self(p).words);
  }
  // Must agree with field and field_mut, which answer for index 0 alone.
  static usize field_len(const void*) { return 1; }
  static kelvra_reflect::TupleStructFieldIter iter_fields(const void* p) {
    return kelvra_reflect::TupleStructFieldIter(fields(p));
  }
  static kelvra_reflect::DynamicTupleStruct to_dynamic_tuple_struct(const void* p) {
    // Works through the generic helper, which sees the value only by way of KIND.
    return kelvra_reflect::tuple_struct_defaults::to_dynamic_tuple_struct(fields(p));
  }
  static const kelvra_reflect::TupleStructInfo* represented_tuple_struct_info(const void*) {
    return kelvra_reflect::Typed<RenderLayers>::type_info().as_tuple_struct();
  }

  // ---- PartialReflect ----
  // A tuple struct's field 0 patches the word list; further fields are passed over.
  static ApplyResult try_apply(void* p, PartialReflectRef source) {
    // The generic helper reaches the words through field_mut, so the items are patched by the
    // rules of WordsOps, mismatch on append included.
    return kelvra_reflect::tuple_struct_defaults::try_apply(TupleStructMut(&KIND, p), source);
  }
  // The variant for callers that cannot take an error: the patch is the same, but a failure ends
  // the program.
  static void apply(void* p, PartialReflectRef source) { Base::apply_or_stop(p, source); }
  static kelvra_reflect::ReflectKind kind(const void*) { return kelvra_reflect::ReflectKind::TupleStruct; }
  // Index 1 selects the second alternative of the view's variant, the one built from the tuple
  // struct table. If the order of the alternatives changes, this index and those in the two
  // functions below must change with it.
  static kelvra_reflect::ReflectView view(const void* p) {
    return kelvra_reflect::ReflectView(kelvra_reflect::ReflectView::VariantType(
        std::in_place_index<1>, kelvra_reflect::KindRef<TupleStructTable>{&KIND, p}));
  }
  static kelvra_reflect::ReflectViewMut view_mut(void* p) {
    return kelvra_reflect::ReflectViewMut(kelvra_reflect::ReflectViewMut::VariantType(
        std::in_place_index<1>, kelvra_reflect::KindMut<TupleStructTable>{&KIND, p}));
  }
  // Unlike the two views above, this one holds a box made from p, so p must be a value that may be
  // given away, not a borrowed one.
  static kelvra_reflect::ReflectViewOwned view_owned(void* p) {
    return kelvra_reflect::ReflectViewOwned(kelvra_reflect::ReflectViewOwned::VariantType(
        std::in_place_index<1>, kelvra_reflect::KindBox<TupleStructTable>{&KIND, Base::into_partial(p)}));
  }
  static PartialReflectBox to_dynamic(const void* p) { return to_dynamic_tuple_struct(p).into_box(); }
  static platform::base::Expected<ReflectBox, ReflectCloneError> reflect_clone(const void* p) {
    // Copies the whole value to the heap and boxes it with this type's table; there is no failing
    // path.
    return ReflectBox(&TABLE, new RenderLayers(self(p)));
  }
  // The value as a whole offers no hash, although its word list does through WordsOps.
  static std::optional<u64> reflect_hash(const void*) { return std::nullopt; }
  // The exact word lists of a concrete value; false for anything else, dynamic values included.
  static std::optional<bool> reflect_partial_eq(const void* p, PartialReflectRef other) {
    return Base::own_eq(p, other);
  }
  // "RenderLayers([0, 3, 64])": the layer numbers in ascending order.
  static FmtResult debug(const void* p, Formatter& f) {
    // The set bits are turned into numbers once, before formatting begins. With 64-bit words
    // 0b1001 and 0b1, the first gives 0 and 3, and the second gives 1 * 64 + 0 = 64. The vector is
    // a local that the nested functions refer to, so it must live until the last finish call.
    const std::vector<std::size_t> layers = self(p).layers();
    return f.debug_tuple("RenderLayers")
        .field_with([&](Formatter& inner) {
          auto list = inner.debug_list();
          for (const std::size_t layer : layers) {
            // The number is captured by value, so the entry does not depend on the loop variable.
            list.entry_with([layer](Formatter& entry) {
              return kelvra_reflect::as_partial_reflect(static_cast<usize>(layer)).debug(entry);
            });
          }
          return list.finish();
        })
        .finish();
  }
};

// `partial` points into the full table, so code that holds only the tuple struct view can still
// reach the general operations. The rest forwards to the functions above; a new tuple struct
// function must be added here too, or the view cannot reach it.
constexpr TupleStructTable RenderLayersOps::KIND{
    .partial = &RenderLayersOps::TABLE.partial,
    .field = &RenderLayersOps::field,
    .field_mut = &RenderLayersOps::field_mut,
    .field_len = &RenderLayersOps::field_len,
    .iter_fields = &RenderLayersOps::iter_fields,
    .to_dynamic_tuple_struct = &RenderLayersOps::to_dynamic_tuple_struct,
    .get_represented_tuple_struct_info = &RenderLayersOps::represented_tuple_struct_info,
};

// The one type-information cell of the word list's family.
struct WordsInfoDefinition;

// Belongs to RenderLayers alone. The word list's information is filed under the
// WordsInfoDefinition tag instead, which needs no definition because it serves only as a type.
constinit kelvra_reflect::OnceCell<kelvra_reflect::TypeInfo> render_layers_info_cell;

}  // namespace

// Both tables are compile-time constants, so the operations above may refer to them regardless of
// the order in which translation units start up.
constinit const ReflectTable RENDER_LAYERS_TABLE = kelvra_reflect::make_reflect_table<RenderLayersOps>();
constinit const ReflectTable WORDS_TABLE = kelvra_reflect::make_reflect_table<WordsOps>();

}  // namespace kelvra_camera::visibility::render_layers::render_layers_reflect

namespace kelvra_reflect {

using kelvra_camera::visibility::render_layers::RenderLayers;
namespace layers_reflect = kelvra_camera::visibility::render_layers::render_layers_reflect;

// ---- RenderLayers ----

const TypeInfo& Typed<RenderLayers>::type_info() {
  // Hands over the cell above, so the information is kept in one place for this type.
  return declared_type_info<RenderLayers>(layers_reflect::render_layers_info_cell);
}

// From a tuple struct alone, starting from layer 0; a field 0 that converts replaces the words.
std::optional<RenderLayers> FromReflect<RenderLayers>::from_reflect(PartialReflectRef value) {
  std::optional<TupleStructRef> from = as_tuple_struct(value);
  if (!from) return std::nullopt;
  // A missing field 0, or one that does not convert, leaves this default untouched and still
  // counts as success. Only a source that is no tuple struct gives nothing.
  RenderLayers out;
  if (std::optional<PartialReflectRef> field = from->field(0)) {
    // The list converts whole or not at all, so a single element that is not a `u64` brings back
    // the default layers, not the words read before it.
    if (std::optional<RenderLayers::Words> words = FromReflect<RenderLayers::Words>::from_reflect(*field)) {
      out.words = std::move(*words);
    }
  }
  return out;
}

TypeRegistration GetTypeRegistration<RenderLayers>::get_type_registration() {
  TypeRegistration registration = TypeRegistration::of<RenderLayers>();
  registration.insert(ReflectFromPtr::from_type<RenderLayers>());
  registration.insert(ReflectFromReflect::from_type<RenderLayers>());
  registration.insert(kelvra_ecs::reflect::ReflectComponent::from_type<RenderLayers>());
  // Lets reflection make a value from nothing; the word list below has no such entry.
  registration.insert(ReflectDefault::from_type<RenderLayers>());
  return registration;
}

void GetTypeRegistration<RenderLayers>::register_type_dependencies(TypeRegistry& registry) {
  // The word list registers `u64` in its own turn, so only the direct field type is named here.
  registry.register_type<RenderLayers::Words>();
}

// ---- The word list ----

// A list of words with one type parameter "T", the inline array.
const TypeInfo& Typed<RenderLayers::Words>::type_info() {
  // The tag type selects the family of the information, and the list type selects the entry in it.
  // The function runs to build that entry.
  return generic_type_info<layers_reflect::WordsInfoDefinition, RenderLayers::Words>([] {
    return TypeInfo(ListInfo::of<RenderLayers::Words, u64>().with_generics(
        Generics{GenericInfo{TypeParamInfo::of<layers_reflect::WordsInline>("T")}}));
  });
}

// From a list whose every element is a `u64`.
std::optional<RenderLayers::Words> FromReflect<RenderLayers::Words>::from_reflect(PartialReflectRef value) {
  std::optional<ListRef> list = as_list(value);
  if (!list) return std::nullopt;
  RenderLayers::Words out;
  // Space for every element is set aside at once; if an element then fails to convert, the partly
  // filled list is dropped.
  out.reserve(list->len());
  ListIter elements = list->iter();
  while (std::optional<PartialReflectRef> element = elements.next()) {
    std::optional<u64> word = FromReflect<u64>::from_reflect(*element);
    // One wrong element rejects the list: {1, text, 4} gives nothing, not {1, 4}.
    if (!word) return std::nullopt;
    out.push_back(*word);
  }
  return out;
}

TypeRegistration GetTypeRegistration<RenderLayers::Words>::get_type_registration() {
  // The list is a field type, not a component, so it gets neither component access nor a default.
  TypeRegistration registration = TypeRegistration::of<RenderLayers::Words>();
  registration.insert(ReflectFromPtr::from_type<RenderLayers::Words>());
  registration.insert(ReflectFromReflect::from_type<RenderLayers::Words>());
  return registration;
}

void GetTypeRegistration<RenderLayers::Words>::register_type_dependencies(TypeRegistry& registry) {
  // The element type must be known to the registry for the items to be looked up by type.
  registry.register_type<u64>();
}

}  // namespace kelvra_reflect
