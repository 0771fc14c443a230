// Reads arbitrary bytes as object-notation text with the typed reader of reflected values, as one of
// the math, color, camera and mesh builder value types that register themselves at start-up: every
// registered type whose full path starts with "kelvra_math::", then every one under "kelvra_color::",
// then every one under "kelvra_camera::", then the mesh builder records and their option enums
// (under "kelvra_mesh::primitives::"), each group sorted by path, the first byte choosing one by
// position (modulo their number, so types that join later take their place in the order). Whatever
// the text, the read ends with a value or an error; the per-thread chain of types is empty again; a
// value read is of (or represents) the type asked for and answers the reflected operations (debug
// text, hash, equality, dynamic copy, clone) without stopping, a clone being of the same type; an
// error has a message.
#include <kelvra_reflect/serial/reader.hpp>
#include <kelvra_reflect/type/type_registry.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace {

using namespace kelvra_reflect;

struct MathTypes {
  TypeRegistry registry;
  std::vector<const TypeRegistration*> roots;
};

const MathTypes& math_types() {
  static const MathTypes* made = [] {
    auto* types = new MathTypes();
    types->registry.register_derived_types();
    for (std::string_view prefix :
         {"kelvra_math::", "kelvra_color::", "kelvra_camera::", "kelvra_mesh::primitives::"}) {
      const auto first = static_cast<std::ptrdiff_t>(types->roots.size());
      for (const TypeRegistration& registration : types->registry) {
        if (registration.type_path().starts_with(prefix)) types->roots.push_back(&registration);
      }
      std::sort(types->roots.begin() + first, types->roots.end(),
                [](const TypeRegistration* a, const TypeRegistration* b) {
                  return a->type_path() < b->type_path();
                });
    }
    if (types->roots.empty()) {
      std::fprintf(stderr, "no math or color type is registered at start-up\n");
      std::abort();
    }
    return types;
  }();
  return *made;
}

// Reports the line of a broken invariant, then stops.
void check_at(bool condition, int line) {
  if (condition) return;
  std::fprintf(stderr, "value text invariant broken at line %d\n", line);
  std::abort();
}
#define CHECK(condition) check_at((condition), __LINE__)

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const MathTypes& types = math_types();
  const TypeRegistration& root = *types.roots[data[0] % types.roots.size()];
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

  auto value = read_reflect_text(text, root, types.registry);
  CHECK(type_info_stack::snapshot().is_empty());
  if (!value) {
    CHECK(!value.error().message().empty());
    return 0;
  }
  const PartialReflectRef read = value->as_ref();
  const TypeInfo* represented = read.get_represented_type_info();
  CHECK(represented != nullptr && represented->type_id() == root.type_id());
  CHECK(!debug_string(read).empty());
  (void)read.reflect_hash();
  (void)read.reflect_partial_eq(read);
  const PartialReflectBox dynamic = read.to_dynamic();
  CHECK(dynamic.as_ref().reflect_kind() == read.reflect_kind());
  if (!read.is_dynamic()) {
    if (auto clone = read.reflect_clone()) CHECK(clone->as_ref().type_id() == root.type_id());
  }
  return 0;
}
