// The reflection of the render layers and of their word list.

#include "kelvra_camera/visibility/render_layers_reflect.hpp"

#include <kelvra_ecs/reflect/component.hpp>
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
using kelvra_reflect::ListMut;
using kelvra_reflect::ListRef;
using kelvra_reflect::ListTable;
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

// An owned value as a word: a `u64` is moved out; anything else stops the program, naming
// `action` ("push", "insert") and the value's type path.
u64 layer_word_of(PartialReflectBox value, std::string_view action) {
  auto taken = kelvra_reflect::take_from_reflect<u64>(std::move(value));
  if (!taken) kelvra_reflect::list_invalid_element(action, taken.error().as_ref().type_path());
  return *taken;
}

struct WordsOps : kelvra_reflect::ConcreteBase<Words, WordsOps> {
  using Base = kelvra_reflect::ConcreteBase<Words, WordsOps>;
  using Base::self;

  static constexpr const ReflectTable& TABLE = WORDS_TABLE;
  static const ListTable KIND;

  static ListRef list(const void* p) { return ListRef(&KIND, p); }
  static ListMut list_mut(void* p) { return ListMut(&KIND, p); }

  // The appended items of a patch: a `u64` joins the list; anything else is a mismatch that ends
  // the patch, since scene text reaches this list.
  static ApplyResult append(void* p, PartialReflectBox item) {
    auto taken = kelvra_reflect::take_from_reflect<u64>(std::move(item));
    if (!taken) {
      return platform::base::Unexpected(kelvra_reflect::ApplyError::mismatched_types(
          std::string(taken.error().as_ref().type_path()),
          std::string(kelvra_reflect::TypePath<u64>::type_path())));
    }
    self(p).push_back(*taken);
    return {};
  }

  static ApplyResult try_apply(void* p, PartialReflectRef source) {
    return kelvra_reflect::list_try_apply(list_mut(p), source, &append);
  }
  static void apply(void* p, PartialReflectRef source) {
    kelvra_reflect::list_apply(list_mut(p), source, &append);
  }
  static kelvra_reflect::ReflectKind kind(const void*) { return kelvra_reflect::ReflectKind::List; }
  static kelvra_reflect::ReflectView view(const void* p) {
    return kelvra_reflect::ReflectView(kelvra_reflect::ReflectView::VariantType(
        std::in_place_index<3>, kelvra_reflect::KindRef<ListTable>{&KIND, p}));
  }
  static kelvra_reflect::ReflectViewMut view_mut(void* p) {
    return kelvra_reflect::ReflectViewMut(kelvra_reflect::ReflectViewMut::VariantType(
        std::in_place_index<3>, kelvra_reflect::KindMut<ListTable>{&KIND, p}));
  }
  static kelvra_reflect::ReflectViewOwned view_owned(void* p) {
    return kelvra_reflect::ReflectViewOwned(kelvra_reflect::ReflectViewOwned::VariantType(
        std::in_place_index<3>, kelvra_reflect::KindBox<ListTable>{&KIND, Base::into_partial(p)}));
  }
  static PartialReflectBox to_dynamic(const void* p) {
    return kelvra_reflect::partial_reflect_box(kelvra_reflect::list_to_dynamic_list(list(p)));
  }
  static platform::base::Expected<ReflectBox, ReflectCloneError> reflect_clone(const void* p) {
    return ReflectBox(&TABLE, new Words(self(p)));
  }
  static std::optional<u64> reflect_hash(const void* p) {
    return kelvra_reflect::list_hash(kelvra_reflect::type_id_of<Words>(), list(p));
  }
  static std::optional<bool> reflect_partial_eq(const void* p, PartialReflectRef other) {
    return kelvra_reflect::list_partial_eq(list(p), other);
  }
  static FmtResult debug(const void* p, Formatter& f) { return kelvra_reflect::list_debug(list(p), f); }

  // ---- List ----
  static std::optional<PartialReflectRef> get(const void* p, usize index) {
    if (index >= self(p).size()) return std::nullopt;
    return kelvra_reflect::as_partial_reflect(self(p)[index]);
  }
  static std::optional<PartialReflectMut> get_mut(void* p, usize index) {
    if (index >= self(p).size()) return std::nullopt;
    return kelvra_reflect::as_partial_reflect_mut(self(p)[index]);
  }
  // Converts first, then checks the position.
  static void insert(void* p, usize index, PartialReflectBox value) {
    const u64 word = layer_word_of(std::move(value), "insert");
    Words& words = self(p);
    if (index > words.size()) kelvra_reflect::list_insertion_out_of_range(index, words.size());
    words.insert(words.begin() + static_cast<std::ptrdiff_t>(index), word);
  }
  static PartialReflectBox remove(void* p, usize index) {
    Words& words = self(p);
    if (index >= words.size()) kelvra_reflect::list_removal_out_of_range(index, words.size());
    const u64 word = words[index];
    words.erase(words.begin() + static_cast<std::ptrdiff_t>(index));
    return kelvra_reflect::partial_reflect_box(word);
  }
  static void push(void* p, PartialReflectBox value) {
    self(p).push_back(layer_word_of(std::move(value), "push"));
  }
  static std::optional<PartialReflectBox> pop(void* p) {
    Words& words = self(p);
    if (words.empty()) return std::nullopt;
    const u64 word = words.back();
    words.pop_back();
    return kelvra_reflect::partial_reflect_box(word);
  }
  static usize len(const void* p) { return self(p).size(); }
  static bool is_empty(const void* p) { return self(p).empty(); }
  // Every word moved out in order; the list keeps its storage.
  static std::vector<PartialReflectBox> drain(void* p) {
    Words& words = self(p);
    std::vector<PartialReflectBox> out;
    out.reserve(words.size());
    for (const u64 word : words) out.push_back(kelvra_reflect::partial_reflect_box(word));
    words.erase(words.begin(), words.end());
    return out;
  }
  static kelvra_reflect::DynamicList to_dynamic_list(const void* p) {
    return kelvra_reflect::list_to_dynamic_list(list(p));
  }
  static const kelvra_reflect::ListInfo* represented_list_info(const void*) {
    return kelvra_reflect::Typed<Words>::type_info().as_list();
  }
};

constexpr ListTable WordsOps::KIND{
    .partial = &WordsOps::TABLE.partial,
    .get = &WordsOps::get,
    .get_mut = &WordsOps::get_mut,
    .insert = &WordsOps::insert,
    .remove = &WordsOps::remove,
    .push = &WordsOps::push,
    .pop = &WordsOps::pop,
    .len = &WordsOps::len,
    .is_empty = &WordsOps::is_empty,
    .drain = &WordsOps::drain,
    .to_dynamic_list = &WordsOps::to_dynamic_list,
    .get_represented_list_info = &WordsOps::represented_list_info,
};

// ---- RenderLayers ----

struct RenderLayersOps : kelvra_reflect::ConcreteBase<RenderLayers, RenderLayersOps> {
  using Base = kelvra_reflect::ConcreteBase<RenderLayers, RenderLayersOps>;
  using Base::self;

  static constexpr const ReflectTable& TABLE = RENDER_LAYERS_TABLE;
  static const TupleStructTable KIND;

  static TupleStructRef fields(const void* p) { return TupleStructRef(&KIND, p); }

  // ---- TupleStruct ----
  static std::optional<PartialReflectRef> field(const void* p, usize index) {
    if (index != 0) return std::nullopt;
    return kelvra_reflect::as_partial_reflect(self(p).words);
  }
  static std::optional<PartialReflectMut> field_mut(void* p, usize index) {
    if (index != 0) return std::nullopt;
    return kelvra_reflect::as_partial_reflect_mut(self(p).words);
  }
  static usize field_len(const void*) { return 1; }
  static kelvra_reflect::TupleStructFieldIter iter_fields(const void* p) {
    return kelvra_reflect::TupleStructFieldIter(fields(p));
  }
  static kelvra_reflect::DynamicTupleStruct to_dynamic_tuple_struct(const void* p) {
    return kelvra_reflect::tuple_struct_defaults::to_dynamic_tuple_struct(fields(p));
  }
  static const kelvra_reflect::TupleStructInfo* represented_tuple_struct_info(const void*) {
    return kelvra_reflect::Typed<RenderLayers>::type_info().as_tuple_struct();
  }

  // ---- PartialReflect ----
  // A tuple struct's field 0 patches the word list; further fields are passed over.
  static ApplyResult try_apply(void* p, PartialReflectRef source) {
    return kelvra_reflect::tuple_struct_defaults::try_apply(TupleStructMut(&KIND, p), source);
  }
  static void apply(void* p, PartialReflectRef source) { Base::apply_or_stop(p, source); }
  static kelvra_reflect::ReflectKind kind(const void*) { return kelvra_reflect::ReflectKind::TupleStruct; }
  static kelvra_reflect::ReflectView view(const void* p) {
    return kelvra_reflect::ReflectView(kelvra_reflect::ReflectView::VariantType(
        std::in_place_index<1>, kelvra_reflect::KindRef<TupleStructTable>{&KIND, p}));
  }
  static kelvra_reflect::ReflectViewMut view_mut(void* p) {
    return kelvra_reflect::ReflectViewMut(kelvra_reflect::ReflectViewMut::VariantType(
        std::in_place_index<1>, kelvra_reflect::KindMut<TupleStructTable>{&KIND, p}));
  }
  static kelvra_reflect::ReflectViewOwned view_owned(void* p) {
    return kelvra_reflect::ReflectViewOwned(kelvra_reflect::ReflectViewOwned::VariantType(
        std::in_place_index<1>, kelvra_reflect::KindBox<TupleStructTable>{&KIND, Base::into_partial(p)}));
  }
  static PartialReflectBox to_dynamic(const void* p) { return to_dynamic_tuple_struct(p).into_box(); }
  static platform::base::Expected<ReflectBox, ReflectCloneError> reflect_clone(const void* p) {
    return ReflectBox(&TABLE, new RenderLayers(self(p)));
  }
  static std::optional<u64> reflect_hash(const void*) { return std::nullopt; }
  // The exact word lists of a concrete value; false for anything else, dynamic values included.
  static std::optional<bool> reflect_partial_eq(const void* p, PartialReflectRef other) {
    return Base::own_eq(p, other);
  }
  // "RenderLayers([0, 3, 64])": the layer numbers in ascending order.
  static FmtResult debug(const void* p, Formatter& f) {
    const std::vector<std::size_t> layers = self(p).layers();
    return f.debug_tuple("RenderLayers")
        .field_with([&](Formatter& inner) {
          auto list = inner.debug_list();
          for (const std::size_t layer : layers) {
            list.entry_with([layer](Formatter& entry) {
              return kelvra_reflect::as_partial_reflect(static_cast<usize>(layer)).debug(entry);
            });
          }
          return list.finish();
        })
        .finish();
  }
};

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

constinit kelvra_reflect::OnceCell<kelvra_reflect::TypeInfo> render_layers_info_cell;

}  // namespace

constinit const ReflectTable RENDER_LAYERS_TABLE = kelvra_reflect::make_reflect_table<RenderLayersOps>();
constinit const ReflectTable WORDS_TABLE = kelvra_reflect::make_reflect_table<WordsOps>();

}  // namespace kelvra_camera::visibility::render_layers::render_layers_reflect

namespace kelvra_reflect {

using kelvra_camera::visibility::render_layers::RenderLayers;
namespace layers_reflect = kelvra_camera::visibility::render_layers::render_layers_reflect;

// ---- RenderLayers ----

const TypeInfo& Typed<RenderLayers>::type_info() {
  return declared_type_info<RenderLayers>(layers_reflect::render_layers_info_cell);
}

// From a tuple struct alone, starting from layer 0; a field 0 that converts replaces the words.
std::optional<RenderLayers> FromReflect<RenderLayers>::from_reflect(PartialReflectRef value) {
  std::optional<TupleStructRef> from = as_tuple_struct(value);
  if (!from) return std::nullopt;
  RenderLayers out;
  if (std::optional<PartialReflectRef> field = from->field(0)) {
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
  registration.insert(ReflectDefault::from_type<RenderLayers>());
  return registration;
}

void GetTypeRegistration<RenderLayers>::register_type_dependencies(TypeRegistry& registry) {
  registry.register_type<RenderLayers::Words>();
}

// ---- The word list ----

// A list of words with one type parameter "T", the inline array.
const TypeInfo& Typed<RenderLayers::Words>::type_info() {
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
  out.reserve(list->len());
  ListIter elements = list->iter();
  while (std::optional<PartialReflectRef> element = elements.next()) {
    std::optional<u64> word = FromReflect<u64>::from_reflect(*element);
    if (!word) return std::nullopt;
    out.push_back(*word);
  }
  return out;
}

TypeRegistration GetTypeRegistration<RenderLayers::Words>::get_type_registration() {
  TypeRegistration registration = TypeRegistration::of<RenderLayers::Words>();
  registration.insert(ReflectFromPtr::from_type<RenderLayers::Words>());
  registration.insert(ReflectFromReflect::from_type<RenderLayers::Words>());
  return registration;
}

void GetTypeRegistration<RenderLayers::Words>::register_type_dependencies(TypeRegistry& registry) {
  registry.register_type<u64>();
}

}  // namespace kelvra_reflect
