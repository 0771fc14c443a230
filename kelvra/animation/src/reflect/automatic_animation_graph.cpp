// The start-up registration node of the animation graph asset (which brings in its node graph
// container, the node index and the mask-group map).

#include "kelvra_animation/reflect/animation_graph.hpp"

#include <kelvra_reflect/type/automatic.hpp>

KELVRA_REGISTER_FOR_REFLECTION(kelvra_animation::graph::AnimationGraph);
