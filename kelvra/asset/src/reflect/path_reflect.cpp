// The reflection of the asset path: an opaque value with the path's own
// equality, a hash that agrees with it, its text as debug form, and its
// serialised form.

#include "kelvra_asset/reflect/path.hpp"

#include <kelvra_reflect/declare/own_opaque_ops.hpp>
#include "kelvra_asset/path_form.hpp"
#include "path_components.hpp"

#include <kelvra_reflect/hasher.hpp>
#include <kelvra_reflect/serial/deserialize.hpp>
#include <kelvra_reflect/serial/serialize.hpp>
#include <kelvra_reflect/type/type_data.hpp>

namespace kelvra_asset::path_reflect {

struct AssetPathRules {
  using Value = AssetPath;
  static constexpr const kelvra_reflect::ReflectTable& TABLE = ASSET_PATH_TABLE;

  static bool accepts(const AssetPath&) { return true; }

  // The type id; the source (0 for the default one, else 1 and the name); each component of the
  // path part (its kind, and a name's bytes) and their number; the label (0, or 1 and its text).
  static std::optional<kelvra_reflect::u64> hash(const AssetPath& path) {
    kelvra_reflect::ReflectHasher hasher;
    hasher.write_type_id(kelvra_reflect::type_id_of<AssetPath>());
    if (const std::optional<std::string_view> name = path.source().name()) {
      hasher.write_u64(1);
      hasher.write_bytes(*name);
    } else {
      hasher.write_u64(0);
    }
    path_detail::Components components(path.path());
    path_detail::Component component{};
    kelvra_reflect::u64 count = 0;
    while (components.next(component)) {
      hasher.write_u64(static_cast<kelvra_reflect::u64>(component.kind));
      if (component.kind == path_detail::ComponentKind::Name) hasher.write_bytes(component.text);
      ++count;
    }
    hasher.write_u64(count);
    if (const std::optional<std::string_view> label = path.label()) {
      hasher.write_u64(1);
      hasher.write_bytes(*label);
    } else {
      hasher.write_u64(0);
    }
    return hasher.finish();
  }

  static std::optional<bool> eq(const AssetPath& path, kelvra_reflect::PartialReflectRef other) {
    const AssetPath* that = kelvra_reflect::OwnOpaqueOps<AssetPathRules>::exactly(other);
    return that != nullptr && *that == path;
  }

  static kelvra_reflect::FmtResult debug(const AssetPath& path, kelvra_reflect::Formatter& f) {
    return f.write_str(path.to_string());
  }
};

constinit const kelvra_reflect::ReflectTable ASSET_PATH_TABLE =
    kelvra_reflect::make_reflect_table<kelvra_reflect::OwnOpaqueOps<AssetPathRules>>();

const kelvra_reflect::TypeInfo& asset_path_type_info() {
  static constinit kelvra_reflect::OnceCell<kelvra_reflect::TypeInfo> cell{};
  return cell.get_or_init(
      [] { return kelvra_reflect::TypeInfo(kelvra_reflect::OpaqueInfo::of<AssetPath>()); });
}

std::optional<AssetPath> asset_path_from_reflect(kelvra_reflect::PartialReflectRef value) {
  return kelvra_reflect::own_opaque_from_reflect<AssetPathRules>(value);
}

kelvra_reflect::TypeRegistration asset_path_registration() {
  kelvra_reflect::TypeRegistration registration = kelvra_reflect::TypeRegistration::of<AssetPath>();
  registration.insert(kelvra_reflect::ReflectFromPtr::from_type<AssetPath>());
  registration.insert(kelvra_reflect::ReflectFromReflect::from_type<AssetPath>());
  registration.insert(kelvra_reflect::ReflectSerialize::from_type<AssetPath>());
  registration.insert(kelvra_reflect::ReflectDeserialize::from_type<AssetPath>());
  return registration;
}

}  // namespace kelvra_asset::path_reflect
