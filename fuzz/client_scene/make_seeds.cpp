// Writes the client_scene_fuzz target's starting corpus into the folder given as the only argument:
// the tree's scene files (the scene target's corpus), then, from the client's registry, one scene per
// registered component and per registered resource that has a default, holding that default as
// scene text, and one scene whose single entity holds every such component. With `--dict` instead,
// prints the dictionary of the target: the type paths of every component and resource and the
// names of the fields and variants of those types and of their parts' types, one quoted word a line.
#include "../seed_files.hpp"
#include "client_registry.hpp"

#include <kelvra_ecs/reflect/component.hpp>
#include <kelvra_ecs/reflect/resource.hpp>
#include <kelvra_reflect/kinds/array.hpp>
#include <kelvra_reflect/kinds/enums.hpp>
#include <kelvra_reflect/kinds/list.hpp>
#include <kelvra_reflect/kinds/map.hpp>
#include <kelvra_reflect/kinds/set.hpp>
#include <kelvra_reflect/kinds/struct_trait.hpp>
#include <kelvra_reflect/kinds/tuple.hpp>
#include <kelvra_reflect/kinds/tuple_struct.hpp>
#include <kelvra_reflect/serial/serialize.hpp>
#include <kelvra_reflect/type/type_data.hpp>
#include <kelvra_reflect/type/type_info.hpp>
#include <kelvra_reflect/type/type_registry.hpp>

#include <platform/base/program.hpp>
#include <platform/log/log.hpp>
#include <platform/ron/writer.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using kelvra_reflect::PartialReflectRef;
using kelvra_reflect::TypeRegistration;
using kelvra_reflect::TypeRegistry;

// Scene text of a reflected value as the typed reader reads it back: a type's own written form
// where it registers one, else the shape of its kind. None for a value without a text form.
std::optional<std::string> value_text(PartialReflectRef value, const TypeRegistry& registry, int depth = 0);

// Mutually recursive with value_text, which renders each part one level deeper. The names run
// parallel to the parts: parts 1 and 2 with names x and y give "(x: 1, y: 2)", and with no names
// "(1, 2)". With no parts the result is just the two brackets.
std::optional<std::string> joined(const std::vector<PartialReflectRef>& parts, const TypeRegistry& registry,
                                  int depth, std::string_view open, std::string_view close,
                                  const std::vector<std::string>& names = {}) {
  std::string out(open);
  for (std::size_t i = 0; i < parts.size(); ++i) {
    std::optional<std::string> part = value_text(parts[i], registry, depth + 1);
    // One part without a text form makes the whole value fail, so a caller gets complete text or
    // none, not a value with a hole in it.
    if (!part) return std::nullopt;
    if (i > 0) out += ", ";
    if (i < names.size()) out += names[i] + ": ";
    out += *part;
  }
  out += close;
  return out;
}

std::optional<std::string> value_text(PartialReflectRef value, const TypeRegistry& registry, int depth) {
  // Bounds the recursion for deeply nested values. The outermost value has depth 0, so a part at
  // depth 33 has no text, and that failure passes up through every enclosing value.
  if (depth > 32) return std::nullopt;
  const kelvra_reflect::TypeInfo* info = value.get_represented_type_info();
  // A value without type information, or of an unregistered type, is not refused here; it goes on
  // to the shape of its kind below.
  const TypeRegistration* registration = info != nullptr ? registry.get(info->type_id()) : nullptr;
  if (registration != nullptr) {
    // Tested before the kinds, because a type with its own serialiser may be written quite
    // differently from its fields. Nested parts come through here too, so a struct written by
    // shape can still hold fields in their own form.
    if (const auto* own = registration->data<kelvra_reflect::ReflectSerialize>()) {
      std::string out;
      platform::ron::WriteOptions options;
      options.pretty = false;
      platform::ron::TextWriter writer(out, options);
      if (!own->make_serializable(value).write(writer)) return std::nullopt;
      return out;
    }
  }
  std::vector<PartialReflectRef> parts;
  std::vector<std::string> names;
  if (auto fields = kelvra_reflect::as_struct(value)) {
    for (std::size_t i = 0; i < fields->field_len(); ++i) {
      parts.push_back(*fields->field_at(i));
      // One name is pushed for each part, even when the lookup finds none, so that the indices
      // still match in joined.
      names.emplace_back(fields->name_at(i).value_or(""));
    }
    return joined(parts, registry, depth, "(", ")", names);
  }
  if (auto fields = kelvra_reflect::as_tuple_struct(value)) {
    for (std::size_t i = 0; i < fields->field_len(); ++i) parts.push_back(*fields->field(i));
    return joined(parts, registry, depth, "(", ")");
  }
  if (auto fields = kelvra_reflect::as_tuple(value)) {
    for (std::size_t i = 0; i < fields->field_len(); ++i) parts.push_back(*fields->field(i));
    return joined(parts, registry, depth, "(", ")");
  }
  // A fixed-length array is written in parentheses like a tuple, while the lists and sets below
  // take square brackets.
  if (auto items = kelvra_reflect::as_array(value)) {
    for (std::size_t i = 0; i < items->len(); ++i) parts.push_back(*items->get(i));
    return joined(parts, registry, depth, "(", ")");
  }
  if (auto items = kelvra_reflect::as_list(value)) {
    for (std::size_t i = 0; i < items->len(); ++i) parts.push_back(*items->get(i));
    return joined(parts, registry, depth, "[", "]");
  }
  if (auto items = kelvra_reflect::as_set(value)) {
    kelvra_reflect::SetIter walk = items->iter();
    while (const std::optional<PartialReflectRef> item = walk.next()) parts.push_back(*item);
    return joined(parts, registry, depth, "[", "]");
  }
  if (auto entries = kelvra_reflect::as_map(value)) {
    // Built by hand, since joined takes one value per item and a map entry needs a text for both
    // its key and its value. An empty map gives "{}".
    std::string out = "{";
    bool first = true;
    kelvra_reflect::MapIter walk = entries->iter();
    while (const std::optional<kelvra_reflect::MapEntryRef> entry = walk.next()) {
      std::optional<std::string> key_text = value_text(entry->key, registry, depth + 1);
      std::optional<std::string> item_text = value_text(entry->value, registry, depth + 1);
      if (!key_text || !item_text) return std::nullopt;
      if (!first) out += ", ";
      first = false;
      out += *key_text + ": " + *item_text;
    }
    return out + "}";
  }
  // The names are filled only for a struct variant, so joined writes a tuple variant's fields by
  // position: a variant V gives "V(x: 1)" in the first case and "V(1)" in the second.
  if (auto variant = kelvra_reflect::as_enum(value)) {
    std::string out(variant->variant_name());
    for (std::size_t i = 0; i < variant->field_len(); ++i) {
      parts.push_back(*variant->field_at(i));
      if (variant->variant_type() == kelvra_reflect::VariantShape::Struct) {
        names.emplace_back(variant->name_at(i).value_or(""));
      }
    }
    // A variant without fields is its bare name, with no empty parentheses after it.
    if (parts.empty()) return out;
    std::optional<std::string> inner = joined(parts, registry, depth, "(", ")", names);
    if (!inner) return std::nullopt;
    return out + *inner;
  }
  // Reached by a value that has no serialiser of its own and is none of the kinds above.
  return std::nullopt;
}

std::vector<std::uint8_t> bytes_of(const std::string& text) { return {text.begin(), text.end()}; }

// Gives a dictionary word that itself includes quotes, as a type path stands in a scene: the path
// a::B becomes "\"a::B\"", where the outer quotes belong to the dictionary line and the escaped
// ones to the word.
std::string quoted(std::string_view text) {
  std::string out = "\"\\\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\\\"\"";
}

// Each pair is a type path and the scene text of that type's default.
struct Defaults {
  std::vector<std::pair<std::string, std::string>> components;
  std::vector<std::pair<std::string, std::string>> resources;
};

// The scene text of every component and resource default, sorted by type path.
Defaults defaults_of(const TypeRegistry& registry) {
  Defaults out;
  for (const TypeRegistration& registration : registry) {
    const bool component = registration.contains<kelvra_ecs::reflect::ReflectComponent>();
    const bool resource = registration.contains<kelvra_ecs::reflect::ReflectResource>();
    const auto* make_default = registration.data<kelvra_reflect::ReflectDefault>();
    if ((!component && !resource) || make_default == nullptr) continue;
    const kelvra_reflect::ReflectBox value = make_default->create_default();
    std::optional<std::string> text = value_text(value.as_partial(), registry);
    // A default that cannot be written as text gets no seed, and the remaining types are still
    // handled.
    if (!text) continue;
    // A type registered as both a component and a resource is listed as a component only.
    auto& list = component ? out.components : out.resources;
    list.emplace_back(std::string(registration.type_path()), std::move(*text));
  }
  // The seed files are numbered by position in these lists, so sorting ties the numbers to the
  // type paths and not to the registry's iteration order.
  std::sort(out.components.begin(), out.components.end());
  std::sort(out.resources.begin(), out.resources.end());
  return out;
}

// Every quoted component and resource path, and the field and variant names of those types and of
// the types their parts hold, three levels down.
int print_dictionary(const TypeRegistry& registry) {
  // The set drops names shared by several types and puts the output in sorted order.
  std::set<std::string> words;
  std::vector<kelvra_reflect::TypeId> level;
  for (const TypeRegistration& registration : registry) {
    if (!registration.contains<kelvra_ecs::reflect::ReflectComponent>() &&
        !registration.contains<kelvra_ecs::reflect::ReflectResource>()) {
      continue;
    }
    words.insert(quoted(registration.type_path()));
    level.push_back(registration.type_id());
  }
  // Field and variant names stand bare in scene text, so they get only the dictionary's own
  // quotes: x becomes "x", with no escaped pair inside.
  const auto word = [](std::string_view text) { return "\"" + std::string(text) + "\""; };
  // Shared by all levels, so a type that is reached twice or that contains itself is expanded
  // once.
  std::set<std::pair<std::uint64_t, std::uint64_t>> seen;
  // Breadth first: pass 0 expands the registered components and resources, pass 1 the types of
  // their parts, pass 2 the parts of those. Types collected in pass 2 are not expanded.
  for (int depth = 0; depth < 3 && !level.empty(); ++depth) {
    std::vector<kelvra_reflect::TypeId> next;
    for (const kelvra_reflect::TypeId type : level) {
      if (!seen.insert({type.high, type.low}).second) continue;
      const TypeRegistration* registration = registry.get(type);
      // An unregistered part type ends its branch here; the name of the field holding it was
      // already added with its parent.
      if (registration == nullptr) continue;
      const kelvra_reflect::TypeInfo& info = registration->type_info();
      const auto named = [&](const auto& fields) {
        for (std::size_t i = 0; i < fields.field_len(); ++i) {
          words.insert(word(fields.field_at(i)->name()));
          next.push_back(fields.field_at(i)->type_id());
        }
      };
      // Positional fields add no words, but their types still go to the next level.
      const auto unnamed = [&](const auto& fields) {
        for (std::size_t i = 0; i < fields.field_len(); ++i) next.push_back(fields.field_at(i)->type_id());
      };
      if (const auto* fields = info.as_struct()) {
        named(*fields);
      } else if (const auto* fields = info.as_tuple_struct()) {
        unnamed(*fields);
      } else if (const auto* fields = info.as_tuple()) {
        unnamed(*fields);
      } else if (const auto* list = info.as_list()) {
        next.push_back(list->item_ty().id());
      } else if (const auto* array = info.as_array()) {
        next.push_back(array->item_ty().id());
      } else if (const auto* variants = info.as_enum()) {
        for (std::size_t i = 0; i < variants->variant_len(); ++i) {
          const kelvra_reflect::VariantInfo& variant = *variants->variant_at(i);
          // Added for every variant, with or without fields; the two lines below then follow the
          // fields of the shape it has.
          words.insert(word(variant.name()));
          if (const auto* fields = variant.as_struct()) named(*fields);
          if (const auto* fields = variant.as_tuple()) unnamed(*fields);
        }
      }
    }
    level = std::move(next);
  }
  for (const std::string& entry : words) std::printf("%s\n", entry.c_str());
  return 0;
}

// The log filter is set before the registry is built, so that it already applies to messages from
// the building.
int run(int argc, char** argv) {
  (void)platform::log::set_filter([](platform::log::Level, std::string_view) { return false; });
  const kelvra_ecs::reflect::AppTypeRegistry app_registry = client_scene_fuzz::build_client_registry();
  // The registry reference is reached through this guard, so both the guard and app_registry must
  // stay alive for the rest of the function.
  const auto guard = app_registry.read();
  const TypeRegistry& registry = *guard;
  // Both modes take exactly one argument, so the flag has to be recognised before that argument is
  // used as a folder.
  if (argc == 2 && std::string_view(argv[1]) == "--dict") return print_dictionary(registry);

  std::vector<seed_files::Seed> seeds;
  std::error_code error;
  // With the error code passed in, a corpus folder that cannot be opened gives an empty loop
  // instead of an exception, and the seeds from the registry are still made.
  for (const auto& entry : std::filesystem::directory_iterator(KESTRY_SCENE_CORPUS, error)) {
    std::ifstream in(entry.path(), std::ios::binary);
    // The prefix keeps a tree file's name from clashing with the generated component and resource
    // seeds.
    seeds.push_back({"tree_" + entry.path().filename().string(),
                     std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {})});
  }
  const Defaults defaults = defaults_of(registry);
  std::string everything;
  for (std::size_t i = 0; i < defaults.components.size(); ++i) {
    const auto& [path, text] = defaults.components[i];
    // One entry of a components map: path a::B with text (x: 1) gives "a::B": (x: 1). It is used
    // twice, alone in this component's own scene and again in the combined one.
    const std::string entry = "\"" + path + "\": " + text;
    seeds.push_back({"component_" + std::to_string(i),
                     bytes_of("(resources: {}, entities: {4294967295: (components: {" + entry + "})})")});
    everything += (everything.empty() ? "" : ", ") + entry;
  }
  // Added even when no component has a default; the entity then has an empty components map.
  seeds.push_back({"every_component", bytes_of("(resources: {}, entities: {4294967295: (components: {" +
                                               everything + "})})")});
  for (std::size_t i = 0; i < defaults.resources.size(); ++i) {
    const auto& [path, text] = defaults.resources[i];
    // The mirror image of a component scene: the default goes into the resources map and the
    // entities map stays empty.
    seeds.push_back({"resource_" + std::to_string(i),
                     bytes_of("(resources: {\"" + path + "\": " + text + "}, entities: {})")});
  }
  return seed_files::write_all(argc, argv, seeds);
}

}  // namespace

int main(int argc, char** argv) {
  return platform::base::run_program("client_scene_seeds", [&] { return run(argc, argv); });
}
