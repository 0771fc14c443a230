#include <kelvra_reflect/kinds/array.hpp>
#include <kelvra_reflect/kinds/dynamic_enum.hpp>
#include <kelvra_reflect/kinds/dynamic_struct.hpp>
#include <kelvra_reflect/kinds/list.hpp>
#include <kelvra_reflect/kinds/map.hpp>
#include <kelvra_reflect/reflect.hpp>
#include <kelvra_reflect/kinds/set.hpp>
#include <kelvra_reflect/kinds/tuple.hpp>
#include <kelvra_reflect/kinds/tuple_struct.hpp>

namespace kelvra_reflect {

void defaults::apply(const PartialReflectTable& table, void* self, PartialReflectRef source) {
  auto result = table.try_apply(self, source);
  if (!result) {
    platform::base::panic(std::string(UNEXPECTED_FAILURE_MESSAGE) + ": " + debug_string(result.error()));
  }
}

ApplyResult defaults::mismatched_types(PartialReflectRef source, std::string_view to_type) {
  return platform::base::Unexpected(
      ApplyError::mismatched_types(std::string(source.type_path()), std::string(to_type)));
}

PartialReflectBox defaults::to_dynamic(PartialReflectRef self) {
  const ReflectView view = self.reflect_ref();
  if (const auto* s = view.get<ReflectKind::Struct>()) return struct_defaults::to_dynamic(*s);
  if (const auto* t = view.get<ReflectKind::TupleStruct>()) return tuple_struct_defaults::to_dynamic(*t);
  if (auto tuple = as_tuple(self)) return partial_reflect_box(tuple->to_dynamic_tuple());
  if (auto list = as_list(self)) return partial_reflect_box(list->to_dynamic_list());
  if (auto array = as_array(self)) return partial_reflect_box(array->to_dynamic_array());
  if (auto map = as_map(self)) return partial_reflect_box(map->to_dynamic_map());
  if (auto set = as_set(self)) return partial_reflect_box(set->to_dynamic_set());
  if (auto value = as_enum(self)) return enum_defaults::to_dynamic(*value);
  platform::base::panic("no dynamic conversion for the " +
                        std::string(kind_display_word(self.reflect_kind())) + " value of type `" +
                        std::string(self.type_path()) + "`");
}

platform::base::Expected<ReflectBox, ReflectCloneError> defaults::reflect_clone(PartialReflectRef self) {
  return platform::base::Unexpected(ReflectCloneError::not_implemented(std::string(self.type_path())));
}

FmtResult defaults::debug(PartialReflectRef self, Formatter& f) {
  const ReflectView view = self.reflect_ref();
  if (const auto* s = view.get<ReflectKind::Struct>())
    return struct_defaults::debug_fields(*s, self.type_path(), f);
  if (const auto* t = view.get<ReflectKind::TupleStruct>()) {
    return tuple_struct_defaults::debug_fields(*t, self.type_path(), f);
  }
  if (auto tuple = as_tuple(self)) return tuple_debug(*tuple, f);
  if (auto list = as_list(self)) return list_debug(*list, f);
  if (auto array = as_array(self)) return array_debug(*array, f);
  if (auto map = as_map(self)) return map_debug(*map, f);
  if (auto set = as_set(self)) return set_debug(*set, f);
  if (auto value = as_enum(self)) return enum_debug(*value, f);
  // Every kind with parts has its style above; what is left is written like an opaque value.
  FmtResult r = f.write_str("Reflect(");
  if (r) r = f.write_str(self.type_path());
  if (r) r = f.write_str(")");
  return r;
}

}  // namespace kelvra_reflect
