#pragma once

// The asset of a folder load (module kelvra_asset::folder): a strong handle to every file loaded
// from the folder and its subfolders, in visiting order, each a dependency of the folder.

#include <kelvra_asset/handle.hpp>
#include <kelvra_asset/id.hpp>
#include <kelvra_reflect/type/type_path.hpp>

#include <functional>
#include <vector>

namespace kelvra_asset {

struct LoadedFolder {
  std::vector<UntypedHandle> file_handles;

  void visit_dependencies(const std::function<void(UntypedAssetId)>& visit) const {
    for (const UntypedHandle& handle : file_handles) visit(handle.id());
  }
};

// The asset of an untyped load by path: the handle of whatever asset the path named.
struct LoadedUntypedAsset {
  UntypedHandle handle;

  void visit_dependencies(const std::function<void(UntypedAssetId)>& visit) const { visit(handle.id()); }
};

}  // namespace kelvra_asset

template <>
struct kelvra_reflect::TypePath<kelvra_asset::LoadedFolder> {
  static std::string_view type_path() { return "kelvra_asset::folder::LoadedFolder"; }
  static std::string_view short_type_path() { return "LoadedFolder"; }
  static OptionalText type_ident() { return "LoadedFolder"; }
  static OptionalText crate_name() { return "kelvra_asset"; }
  static OptionalText module_path() { return "kelvra_asset::folder"; }
};

template <>
struct kelvra_reflect::TypePath<kelvra_asset::LoadedUntypedAsset> {
  static std::string_view type_path() { return "kelvra_asset::assets::LoadedUntypedAsset"; }
  static std::string_view short_type_path() { return "LoadedUntypedAsset"; }
  static OptionalText type_ident() { return "LoadedUntypedAsset"; }
  static OptionalText crate_name() { return "kelvra_asset"; }
  static OptionalText module_path() { return "kelvra_asset::assets"; }
};
