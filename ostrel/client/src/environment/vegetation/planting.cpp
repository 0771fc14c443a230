#include "ostrel_client/environment/vegetation/planting.hpp"

#include <platform/json/error.hpp>
#include <platform/json/number.hpp>
#include <platform/json/value.hpp>

#include <algorithm>
#include <cmath>
#include <optional>
#include <span>

namespace ostrel_client::environment::vegetation {

namespace {

namespace json = platform::json;
using platform::base::Unexpected;

constexpr std::string_view PLANTING_REVISION = "did12-E-plus05-roads";
constexpr std::string_view PLANTING_UNITS = "metres";
constexpr std::string_view PLANTING_FRAME = "world-Y-up";
constexpr float PLANTING_MAX_SCALE = 3.0F;
// Half way between the largest float and the next power of two: a double at least this large
// rounds to an infinite float.
constexpr double PLANTING_FLOAT_OVERFLOW = 3.4028235677973366e38;

Unexpected<std::string> planting_refused(std::string_view message) {
  return Unexpected(std::string(message));
}

bool planting_text_is(const json::Value& top, std::string_view key, std::string_view wanted) {
  const json::Value* value = top.find(key);
  if (value == nullptr) return false;
  const auto text = value->as_string();
  return text && *text == wanted;
}

// The value as the nearest 32-bit float, when it is a number that stays finite as one.
std::optional<float> planting_float(const json::Value* value) {
  if (value == nullptr) return std::nullopt;
  const auto number = value->as_number();
  if (!number) return std::nullopt;
  switch (number->kind) {
    case json::NumberKind::Unsigned:
      return static_cast<float>(number->u);
    case json::NumberKind::Negative:
      return number->i == 0 ? -0.0F : static_cast<float>(number->i);
    case json::NumberKind::Float:
      break;
  }
  if (!(std::abs(number->d) < PLANTING_FLOAT_OVERFLOW)) return std::nullopt;
  return static_cast<float>(number->d);
}

// One element of "trees" as a tree, or the message of its first failing check.
platform::base::Expected<Tree, std::string> planting_tree(const json::Value& element) {
  const json::Value* position = element.find("position");
  const auto coordinates =
      position != nullptr ? position->as_array() : json::Maybe<std::span<const json::Value>>{};
  if (!coordinates || coordinates->size() != 3) return planting_refused("Invalid tree position");

  const json::Value* variant = element.find("variant");
  const auto variant_number = variant != nullptr ? variant->as_number() : json::Maybe<json::Number>{};
  if (!variant_number || variant_number->kind != json::NumberKind::Unsigned || variant_number->u > 2)
    return planting_refused("Invalid tree variant");

  Tree tree;
  tree.variant = variant_number->u;
  const std::array<const json::Value*, 5> values{&(*coordinates)[0], &(*coordinates)[1], &(*coordinates)[2],
                                                 element.find("yaw"), element.find("scale")};
  std::array<float, 5> floats{};
  for (std::size_t i = 0; i < values.size(); ++i) {
    const std::optional<float> read = planting_float(values[i]);
    if (!read) return planting_refused("Invalid tree coordinate");
    floats[i] = *read;
  }
  tree.position = {floats[0], floats[1], floats[2]};
  tree.yaw = floats[3];
  tree.scale = floats[4];
  return tree;
}

bool planting_tree_valid(const Tree& tree) {
  const bool finite = std::isfinite(tree.position[0]) && std::isfinite(tree.position[1]) &&
                      std::isfinite(tree.position[2]) && std::isfinite(tree.yaw);
  // Written so that a scale that is not a number fails too.
  const bool scaled = tree.scale > 0.0F && tree.scale <= PLANTING_MAX_SCALE;
  return tree.variant <= 2 && finite && scaled;
}

}  // namespace

platform::base::Expected<std::vector<Tree>, std::string> parse(std::string_view bytes) {
  auto document = json::parse(bytes);
  if (!document) return Unexpected(json::to_string(document.error()));
  const json::Value& top = *document;

  // A top level that is not an object finds no key.
  if (!planting_text_is(top, "revision", PLANTING_REVISION) ||
      !planting_text_is(top, "units", PLANTING_UNITS) || !planting_text_is(top, "frame", PLANTING_FRAME))
    return planting_refused("Unsupported planting frame/revision");

  const json::Value* trees_value = top.find("trees");
  const auto elements =
      trees_value != nullptr ? trees_value->as_array() : json::Maybe<std::span<const json::Value>>{};
  if (!elements) return planting_refused("Missing trees");

  // Every element is checked before the count; only a planting that can be accepted is kept.
  std::vector<Tree> trees;
  trees.reserve(std::min(elements->size(), MAX_TREES));
  for (const json::Value& element : *elements) {
    auto tree = planting_tree(element);
    if (!tree) return Unexpected(std::move(tree.error()));
    if (trees.size() < MAX_TREES) trees.push_back(*tree);
  }
  if (elements->empty() || elements->size() > MAX_TREES) return planting_refused("Invalid planting data");
  for (const Tree& tree : trees) {
    if (!planting_tree_valid(tree)) return planting_refused("Invalid planting data");
  }
  return trees;
}

}  // namespace ostrel_client::environment::vegetation
