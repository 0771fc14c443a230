#pragma once

// Reflection of the mesh material component `MeshMaterial3d<M>`: the tuple struct
// "kelvra_pbr::mesh_material::MeshMaterial3d<" + M's path + ">" (short "MeshMaterial3d<" + M's short
// path + ">", ident "MeshMaterial3d") of one field, the `Handle<M>`, with the one type parameter "M".
//
// - `from_reflect` takes any tuple struct: the default component (the default UUID handle), then
//   field 0 when the handle converts from it. A field that is no handle, names no handle variant
//   ("Strong", "Uuid") or lacks what its variant needs keeps the default handle: the handle's own
//   conversion would stop the program on an unknown name, which only the text reader refuses first.
//   Further fields are passed over; another kind gives none.
// - `try_apply` applies field 0 to the handle (the handle's errors, the handle unchanged on error;
//   MismatchedKinds for a source that is no tuple struct); `apply` stops the program with the
//   error text for a source `try_apply` refuses.
// - Equal by reflection only to a concrete component of the same type whose handle names the same
//   asset (strong or UUID alike); no hash; the clone copies the handle (a strong one counts once
//   more); debug text the type path with the handle's text in parentheses.
// - Registration: pointer views, conversion, the component operations and the default, in that
//   order; the dependency is `Handle<M>`. A generic instance has no start-up node: the material's
//   plugin registers it with `register_mesh_material_reflection<M>`.
//
// Type path and type information are built once per M, in the reflection core's generic cells.

#include "kelvra_pbr/mesh_material.hpp"

#include <kelvra_asset/reflect/handle.hpp>
#include <kelvra_ecs/reflect/component.hpp>
#include <kelvra_reflect/cell.hpp>
#include <kelvra_reflect/kinds/declared_variants.hpp>
#include <kelvra_reflect/kinds/tuple_struct.hpp>
#include <kelvra_reflect/type/generics.hpp>
#include <kelvra_reflect/type/type_data.hpp>
#include <kelvra_reflect/type/type_path.hpp>
#include <kelvra_reflect/type/type_registry.hpp>

#include <memory>
#include <optional>
#include <utility>

namespace kelvra_pbr::mesh_material::mesh_material_reflect {

inline constexpr kelvra_reflect::NamedPath MESH_MATERIAL_3D_PATH =
    KELVRA_NAMED_PATH("kelvra_pbr::mesh_material", "MeshMaterial3d");

// The one type-information cell of every MeshMaterial3d<M>.
struct MeshMaterial3dInfoDefinition;

template <class M>
struct MeshMaterial3dOps : kelvra_reflect::ConcreteBase<MeshMaterial3d<M>, MeshMaterial3dOps<M>> {
  using T = MeshMaterial3d<M>;
  using H = kelvra_asset::Handle<M>;
  using Base = kelvra_reflect::ConcreteBase<T, MeshMaterial3dOps<M>>;
  using Base::self;
  using PartialReflectMut = kelvra_reflect::PartialReflectMut;
  using PartialReflectRef = kelvra_reflect::PartialReflectRef;
  using TupleStructRef = kelvra_reflect::TupleStructRef;
  using TupleStructTable = kelvra_reflect::TupleStructTable;
  using usize = kelvra_reflect::usize;

  static const kelvra_reflect::ReflectTable TABLE;
  static const TupleStructTable KIND;

  static TupleStructRef fields(const void* p) { return TupleStructRef(&KIND, p); }

  // ---- TupleStruct ----
  static std::optional<PartialReflectRef> field(const void* p, usize index) {
    if (index != 0) return std::nullopt;
    return kelvra_reflect::as_partial_reflect(self(p).handle);
  }
  static std::optional<PartialReflectMut> field_mut(void* p, usize index) {
    if (index != 0) return std::nullopt;
    return kelvra_reflect::as_partial_reflect_mut(self(p).handle);
  }
  static usize field_len(const void*) { return 1; }
  static kelvra_reflect::TupleStructFieldIter iter_fields(const void* p) {
    return kelvra_reflect::TupleStructFieldIter(fields(p));
  }
  static kelvra_reflect::DynamicTupleStruct to_dynamic_tuple_struct(const void* p) {
    return kelvra_reflect::tuple_struct_defaults::to_dynamic_tuple_struct(fields(p));
  }
  static const kelvra_reflect::TupleStructInfo* represented_tuple_struct_info(const void*) {
    return kelvra_reflect::Typed<T>::type_info().as_tuple_struct();
  }

  // ---- PartialReflect ----
  static kelvra_reflect::ApplyResult try_apply(void* p, PartialReflectRef source) {
    return kelvra_reflect::tuple_struct_defaults::try_apply(kelvra_reflect::TupleStructMut(&KIND, p), source);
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
  static kelvra_reflect::PartialReflectBox to_dynamic(const void* p) {
    return to_dynamic_tuple_struct(p).into_box();
  }
  static platform::base::Expected<kelvra_reflect::ReflectBox, kelvra_reflect::ReflectCloneError> reflect_clone(
      const void* p) {
    return kelvra_reflect::ReflectBox(&TABLE, new T(self(p)));
  }
  static std::optional<kelvra_reflect::u64> reflect_hash(const void*) { return std::nullopt; }
  // Only a concrete component of this type; its handle compares as the handles do (by asset id).
  static std::optional<bool> reflect_partial_eq(const void* p, PartialReflectRef other) {
    return Base::own_eq(p, other);
  }
  static kelvra_reflect::FmtResult debug(const void* p, kelvra_reflect::Formatter& f) {
    return kelvra_reflect::tuple_struct_defaults::debug_fields(fields(p), kelvra_reflect::TypePath<T>::type_path(),
                                                               f);
  }

  // ---- FromReflect: the default handle unless field 0 converts ----
  static std::optional<T> from_reflect(PartialReflectRef value) {
    std::optional<TupleStructRef> source = kelvra_reflect::as_tuple_struct(value);
    if (!source) return std::nullopt;
    T out{};
    if (std::optional<H> handle = kelvra_reflect::field_from_reflect<H>(
            kelvra_reflect::TypePath<T>::type_path(), "0", source->field(0))) {
      out.handle = std::move(*handle);
    }
    return out;
  }
};

template <class M>
constexpr kelvra_reflect::ReflectTable MeshMaterial3dOps<M>::TABLE =
    kelvra_reflect::make_reflect_table<MeshMaterial3dOps<M>>();

template <class M>
constexpr kelvra_reflect::TupleStructTable MeshMaterial3dOps<M>::KIND{
    .partial = &MeshMaterial3dOps<M>::TABLE.partial,
    .field = &MeshMaterial3dOps<M>::field,
    .field_mut = &MeshMaterial3dOps<M>::field_mut,
    .field_len = &MeshMaterial3dOps<M>::field_len,
    .iter_fields = &MeshMaterial3dOps<M>::iter_fields,
    .to_dynamic_tuple_struct = &MeshMaterial3dOps<M>::to_dynamic_tuple_struct,
    .get_represented_tuple_struct_info = &MeshMaterial3dOps<M>::represented_tuple_struct_info,
};

}  // namespace kelvra_pbr::mesh_material::mesh_material_reflect

namespace kelvra_reflect {

template <class M>
struct TypePath<kelvra_pbr::mesh_material::MeshMaterial3d<M>>
    : GenericTypePath<kelvra_pbr::mesh_material::MeshMaterial3d<M>,
                      kelvra_pbr::mesh_material::mesh_material_reflect::MESH_MATERIAL_3D_PATH, M> {};

template <class M>
struct Typed<kelvra_pbr::mesh_material::MeshMaterial3d<M>> {
  static const TypeInfo& type_info() {
    using T = kelvra_pbr::mesh_material::MeshMaterial3d<M>;
    return generic_type_info<kelvra_pbr::mesh_material::mesh_material_reflect::MeshMaterial3dInfoDefinition, T>(
        [] {
          const UnnamedField fields[] = {UnnamedField::of<kelvra_asset::Handle<M>>(0)};
          return TypeInfo(
              TupleStructInfo::of<T>(fields).with_generics(Generics{GenericInfo{TypeParamInfo::of<M>("M")}}));
        });
  }
};

template <class M>
struct ReflectTableOf<kelvra_pbr::mesh_material::MeshMaterial3d<M>> {
  static constexpr const ReflectTable* get() {
    return &kelvra_pbr::mesh_material::mesh_material_reflect::MeshMaterial3dOps<M>::TABLE;
  }
};

template <class M>
struct FromReflect<kelvra_pbr::mesh_material::MeshMaterial3d<M>> {
  static std::optional<kelvra_pbr::mesh_material::MeshMaterial3d<M>> from_reflect(PartialReflectRef value) {
    return kelvra_pbr::mesh_material::mesh_material_reflect::MeshMaterial3dOps<M>::from_reflect(value);
  }
};

// Pointer views, conversion, the component operations, the default; registers `Handle<M>`.
template <class M>
struct GetTypeRegistration<kelvra_pbr::mesh_material::MeshMaterial3d<M>> {
  static TypeRegistration get_type_registration() {
    return kelvra_ecs::reflect::default_component_registration<kelvra_pbr::mesh_material::MeshMaterial3d<M>>();
  }
  static void register_type_dependencies(TypeRegistry& registry) {
    registry.register_type<kelvra_asset::Handle<M>>();
  }
};

}  // namespace kelvra_reflect

namespace kelvra_pbr::mesh_material {

// Registers `MeshMaterial3d<M>` (and with it `Handle<M>`) unless it is registered already.
template <class M>
void register_mesh_material_reflection(kelvra_reflect::TypeRegistry& registry) {
  registry.register_type<MeshMaterial3d<M>>();
}

}  // namespace kelvra_pbr::mesh_material
