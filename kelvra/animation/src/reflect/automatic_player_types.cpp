// The start-up registration nodes of the playback and cross-fade types (the player brings in its map
// of active animations, the transitions their list).

#include "kelvra_animation/reflect/player.hpp"
#include "kelvra_animation/reflect/transition.hpp"

#include <kelvra_reflect/type/automatic.hpp>

KELVRA_REGISTER_FOR_REFLECTION(kelvra_animation::player::RepeatAnimation);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_animation::player::ActiveAnimation);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_animation::player::AnimationPlayer);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_animation::transition::AnimationTransitions);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_animation::transition::AnimationTransition);
