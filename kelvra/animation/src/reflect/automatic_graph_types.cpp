// The start-up registration nodes of the animation graph's nodes, handle component and threaded
// form (which bring in the clip and graph handles, the graph ids and the threaded-graph map).

#include "kelvra_animation/reflect/graph.hpp"

#include <kelvra_reflect/type/automatic.hpp>

KELVRA_REGISTER_FOR_REFLECTION(kelvra_animation::graph::AnimationGraphNode);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_animation::graph::AnimationNodeType);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_animation::graph::ThreadedAnimationGraphs);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_animation::graph::ThreadedAnimationGraph);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_animation::graph::AnimationGraphHandle);
