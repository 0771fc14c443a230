#include "kelvra_ecs/schedule/schedule_set.hpp"

#include <iterator>

namespace kelvra_ecs {

template class Interner<SystemSet>;

Interned<SystemSet> SystemSet::intern() const { return SYSTEM_SET_INTERNER.intern(*this); }

bool AnonymousSet::is_anonymous() const noexcept { return true; }

void AnonymousSet::debug_fmt(std::string& out) const {
  fmt::format_to(std::back_inserter(out), "AnonymousSet({})", id_);
}

}  // namespace kelvra_ecs
