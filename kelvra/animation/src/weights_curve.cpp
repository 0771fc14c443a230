/*
 * Blends morph target weights with a stack and a register: combine() folds the top stack entry
 * into the blend register, push_blend_register() turns the register back into an entry for a graph
 * node, and commit() copies the top entry into the entity's MorphWeights. The weights of the
 * entries lie end to end in one flat vector, beside a second stack of blend weights and nodes.
 * That layout works because entries are cut or padded to morph_target_count values, which is
 * fit_entry()'s job.
 */
#include "kelvra_animation/weights_curve.hpp"

#include <kelvra_mesh/morph.hpp>

#include <platform/base/panic.hpp>

#include <algorithm>

namespace kelvra_animation::animation_curves {

// Expects the new entry's weights from `start` to the end of the vector. The bottom entry sets the
// count: after a first entry of 3 weights, an entry of 2 gains one zero and an entry of 5 loses
// two.
void WeightsCurveEvaluator::fit_entry(std::size_t start) {
  const std::size_t count = stack_morph_target_weights.size() - start;
  if (start == 0 || !morph_target_count) {
    morph_target_count = static_cast<std::uint32_t>(count);
    return;
  }
  // Zeros for missing weights, the surplus dropped.
  stack_morph_target_weights.resize(start + *morph_target_count, 0.0f);
}

void WeightsCurveEvaluator::combine(GraphNodeIndex graph_node, bool additive) {
  // A node that pushed nothing leaves another node's entry on top, which must not be consumed in
  // its place.
  if (stack_blend_weights_and_graph_nodes.empty() || std::get<1>(stack_blend_weights_and_graph_nodes.back()) != graph_node) {
    return;
  }
  const float weight = std::get<0>(stack_blend_weights_and_graph_nodes.back());
  stack_blend_weights_and_graph_nodes.pop_back();
  const std::size_t count = morph_target_count.value_or(0);
  if (stack_morph_target_weights.size() < count) platform::base::panic("a morph weight stack entry lost its weights");
  const auto entry = stack_morph_target_weights.end() - static_cast<std::ptrdiff_t>(count);

  if (!blend_register_blend_weight) {
    blend_register_blend_weight = weight;
    blend_register_morph_target_weights.assign(entry, stack_morph_target_weights.end());
    // A first additive input is scaled as if added to zero, while a first blend input enters
    // unscaled because its share is 1.
    if (additive) {
      for (float& value : blend_register_morph_target_weights) value *= weight;
    }
  } else {
    const float total = *blend_register_blend_weight + weight;
    blend_register_blend_weight = total;
    const std::size_t shared = std::min(count, blend_register_morph_target_weights.size());
    if (additive) {
      for (std::size_t j = 0; j < shared; ++j) blend_register_morph_target_weights[j] += entry[j] * weight;
    } else if (total != 0.0f) {
      // All contributions weighing nothing make the share 0/0: the register keeps its values.
      const float share = weight / total;
      // This keeps a running weighted mean: a register value of 0 with weight 1 and an entry of 8
      // with weight 3 give a share of 0.75 and the value 6.
      for (std::size_t j = 0; j < shared; ++j) {
        float& value = blend_register_morph_target_weights[j];
        value = entry[j] * share + value * (1.0f - share);
      }
    }
  }
  stack_morph_target_weights.erase(entry, stack_morph_target_weights.end());
}

EvaluationResult WeightsCurveEvaluator::push_blend_register(float weight, GraphNodeIndex graph_node) {
  if (!blend_register_blend_weight) return {};
  // The summed weight of the inputs is dropped here; the new entry carries the node's own weight
  // instead.
  blend_register_blend_weight.reset();
  const std::size_t start = stack_morph_target_weights.size();
  stack_morph_target_weights.insert(stack_morph_target_weights.end(), blend_register_morph_target_weights.begin(),
                                    blend_register_morph_target_weights.end());
  blend_register_morph_target_weights.clear();
  fit_entry(start);
  stack_blend_weights_and_graph_nodes.emplace_back(weight, graph_node);
  return {};
}

EvaluationResult WeightsCurveEvaluator::commit(AnimationEntityMut& entity) {
  // Without the component the stacks keep their contents, and reset() is what clears them.
  kelvra_mesh::MorphWeights* weights = entity.get_mut<kelvra_mesh::MorphWeights>();
  if (weights == nullptr) {
    return platform::base::Unexpected(
        AnimationEvaluationError::component_not_present(kelvra_reflect::type_id_of<kelvra_mesh::MorphWeights>()));
  }
  if (stack_morph_target_weights.empty()) {
    return platform::base::Unexpected(AnimationEvaluationError::inconsistent_evaluator_implementation(type_id()));
  }
  const std::size_t count = morph_target_count.value_or(0);
  if (stack_morph_target_weights.size() < count) platform::base::panic("a morph weight stack entry lost its weights");
  const auto top = stack_morph_target_weights.end() - static_cast<std::ptrdiff_t>(count);
  // An entity with fewer weights takes the leading ones; with more, the rest keep their old
  // values.
  const std::size_t written = std::min(count, weights->weights.size());
  std::copy_n(top, written, weights->weights.begin());
  stack_morph_target_weights.clear();
  stack_blend_weights_and_graph_nodes.clear();
  return {};
}

void WeightsCurveEvaluator::reset() noexcept {
  stack_morph_target_weights.clear();
  stack_blend_weights_and_graph_nodes.clear();
  blend_register_morph_target_weights.clear();
  blend_register_blend_weight.reset();
  morph_target_count.reset();
}

namespace weights_curve_detail {

void panic_wrong_evaluator() { platform::base::panic("called `Option::unwrap()` on a `None` value"); }

}  // namespace weights_curve_detail

}  // namespace kelvra_animation::animation_curves
