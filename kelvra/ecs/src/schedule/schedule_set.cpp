#include "kelvra_ecs/schedule/schedule_set.hpp"

#include <iterator>

namespace kelvra_ecs {

template class Interner<SystemSet>;

Interned<SystemSet> SystemSet::intern() const { return SYSTEM_SET_INTERNER.intern(*this); }

template class LabelBase<SystemTypeSetCore, SystemSet>;

std::uint64_t SystemTypeSetCore::fixed_hash() const noexcept { return platform::base::hash_u64(system_.value); }

void SystemTypeSetCore::debug_fmt(std::string& out) const {
  fmt::format_to(std::back_inserter(out), "SystemTypeSet(fn {}())", DebugName::type_name());
}

bool AnonymousSet::is_anonymous() const noexcept { return true; }

void AnonymousSet::debug_fmt(std::string& out) const {
  fmt::format_to(std::back_inserter(out), "AnonymousSet({})", id_);
}

}  // namespace kelvra_ecs
