#pragma once

// Reflection of `WeightsCurveEvaluator`: the struct
// "kelvra_animation::animation_curves::WeightsCurveEvaluator" of its five fields in order, with the
// pointer views and conversion from a struct holding all five; no default, no hash; clone, equality
// and debug text field by field. Registered at start-up.

#include "kelvra_animation/weights_curve.hpp"

#include <kelvra_reflect/declare/declare.hpp>
#include <kelvra_reflect/kinds/list.hpp>
#include <kelvra_reflect/builtins/option.hpp>
#include <kelvra_reflect/builtins/std_values.hpp>
#include <kelvra_reflect/kinds/tuple.hpp>

namespace kelvra_animation::animation_curves {

KELVRA_REFLECT_STRUCT(WeightsCurveEvaluator,
                      KELVRA_NAMED_PATH("kelvra_animation::animation_curves", "WeightsCurveEvaluator"), Traits::None,
                      field("stack_morph_target_weights", &WeightsCurveEvaluator::stack_morph_target_weights),
                      field("stack_blend_weights_and_graph_nodes",
                            &WeightsCurveEvaluator::stack_blend_weights_and_graph_nodes),
                      field("blend_register_morph_target_weights",
                            &WeightsCurveEvaluator::blend_register_morph_target_weights),
                      field("blend_register_blend_weight", &WeightsCurveEvaluator::blend_register_blend_weight),
                      field("morph_target_count", &WeightsCurveEvaluator::morph_target_count))

}  // namespace kelvra_animation::animation_curves
