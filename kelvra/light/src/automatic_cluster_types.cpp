// The start-up registration nodes of the cluster types.

#include "kelvra_light/reflect/cluster.hpp"

#include <kelvra_reflect/type/automatic.hpp>

KELVRA_REGISTER_FOR_REFLECTION(kelvra_light::cluster::ClusterFarZMode);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_light::cluster::ClusterConfig);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_light::cluster::ClusteredDecal);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_light::cluster::ClusterZConfig);
