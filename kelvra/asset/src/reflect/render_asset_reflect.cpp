// The reflection of RenderAssetUsages: an opaque value compared, hashed and
// copied by its 8-bit value, with its own debug form and serialised form.

#include "kelvra_asset/reflect/render_asset.hpp"

#include <kelvra_reflect/declare/own_opaque_ops.hpp>
#include "kelvra_asset/render_asset_form.hpp"

#include <kelvra_reflect/hasher.hpp>
#include <kelvra_reflect/serial/deserialize.hpp>
#include <kelvra_reflect/serial/serialize.hpp>
#include <kelvra_reflect/type/type_data.hpp>

namespace kelvra_asset::render_asset_reflect {

// The hooks that OwnOpaqueOps turns into the table below. TABLE is bound by reference, so it can
// name RENDER_ASSET_USAGES_TABLE although that is defined after this struct.
struct RenderAssetUsagesRules {
  using Value = RenderAssetUsages;
  static constexpr const kelvra_reflect::ReflectTable& TABLE = RENDER_ASSET_USAGES_TABLE;

  // No 8-bit pattern is refused, so bits without a name pass too.
  static bool accepts(const RenderAssetUsages&) { return true; }
  // The type id, then the 8-bit value.
  static std::optional<kelvra_reflect::u64> hash(const RenderAssetUsages& usages) {
    kelvra_reflect::ReflectHasher hasher;
    // The type id goes in first so that another type holding the same number feeds the hasher
    // different input. Two values that are equal under eq feed it the same input.
    hasher.write_type_id(kelvra_reflect::type_id_of<RenderAssetUsages>());
    hasher.write_u64(usages.bits());
    return hasher.finish();
  }
  static std::optional<bool> eq(const RenderAssetUsages& usages, kelvra_reflect::PartialReflectRef other) {
    // A null result means `other` does not match this type. The answer is then a definite false,
    // not an empty optional.
    const RenderAssetUsages* that = kelvra_reflect::OwnOpaqueOps<RenderAssetUsagesRules>::exactly(other);
    return that != nullptr && *that == usages;
  }
  static kelvra_reflect::FmtResult debug(const RenderAssetUsages& usages, kelvra_reflect::Formatter& f) {
    return f.write_str(usages.debug_string());
  }
};

// constinit makes this a compile-time constant, so code that runs during static initialisation can
// already use the table.
constinit const kelvra_reflect::ReflectTable RENDER_ASSET_USAGES_TABLE =
    kelvra_reflect::make_reflect_table<kelvra_reflect::OwnOpaqueOps<RenderAssetUsagesRules>>();

const kelvra_reflect::TypeInfo& render_asset_usages_type_info() {
  // The cell itself is constant-initialised; the TypeInfo inside it is built on the first call,
  // and later calls return a reference to that same object.
  static constinit kelvra_reflect::OnceCell<kelvra_reflect::TypeInfo> cell{};
  return cell.get_or_init(
      [] { return kelvra_reflect::TypeInfo(kelvra_reflect::OpaqueInfo::of<RenderAssetUsages>()); });
}

std::optional<RenderAssetUsages> render_asset_usages_from_reflect(kelvra_reflect::PartialReflectRef value) {
  return kelvra_reflect::own_opaque_from_reflect<RenderAssetUsagesRules>(value);
}

kelvra_reflect::TypeRegistration render_asset_usages_registration() {
  using kelvra_reflect::TypeRegistration;
  // A new registration is built on each call; the type data inserted here lets code that knows
  // only the registration convert and serialise the value.
  TypeRegistration registration = TypeRegistration::of<RenderAssetUsages>();
  registration.insert(kelvra_reflect::ReflectFromPtr::from_type<RenderAssetUsages>());
  registration.insert(kelvra_reflect::ReflectFromReflect::from_type<RenderAssetUsages>());
  registration.insert(kelvra_reflect::ReflectSerialize::from_type<RenderAssetUsages>());
  registration.insert(kelvra_reflect::ReflectDeserialize::from_type<RenderAssetUsages>());
  return registration;
}

}  // namespace kelvra_asset::render_asset_reflect
