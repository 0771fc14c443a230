#include "shadeloom/redirect/redirector.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "platform/base/panic.hpp"
#include "platform/shader/ir/module.hpp"
#include "shadeloom/derive/derived_module.hpp"

namespace shadeloom::redirect {

namespace ir = platform::shader::ir;

namespace {

using FunctionHandle = Redirector::FunctionHandle;

// The first function in arena order named `name`.
std::optional<FunctionHandle> find_function(const ir::Module& module, std::string_view name) {
  for (const auto entry : module.functions) {
    if (entry.value.name && *entry.value.name == name) return entry.handle;
  }
  return std::nullopt;
}

// Walks every block of `block` that runs as part of it: nested blocks, both branches of an if, every
// case of a switch, a loop's body and continuing block. `visit` sees each statement.
template <class BlockRef, class Visit>
void for_each_statement(BlockRef& block, const Visit& visit) {
  for (std::size_t i = 0; i < block.size(); ++i) {
    auto& statement = block[i];
    visit(statement);
    std::visit(
        [&](auto& kind) {
          using K = std::remove_cvref_t<decltype(kind)>;
          if constexpr (std::is_same_v<K, ir::stmt::Block>) {
            for_each_statement(kind.block, visit);
          } else if constexpr (std::is_same_v<K, ir::stmt::If>) {
            for_each_statement(kind.accept, visit);
            for_each_statement(kind.reject, visit);
          } else if constexpr (std::is_same_v<K, ir::stmt::Switch>) {
            for (auto& c : kind.cases) for_each_statement(c.body, visit);
          } else if constexpr (std::is_same_v<K, ir::stmt::Loop>) {
            for_each_statement(kind.body, visit);
            for_each_statement(kind.continuing, visit);
          }
        },
        statement.kind);
  }
}

// Points the calls of `function`'s body and its call results at `replacement`.
void redirect_in(ir::Function& function, FunctionHandle overridden, FunctionHandle replacement) {
  Redirector::redirect_block(function.body, overridden, replacement);
  for (std::uint32_t i = 0; i < function.expressions.size(); ++i) {
    auto& expression = function.expressions[ir::Handle<ir::Expression>::from_index(i)];
    if (auto* result = std::get_if<ir::expr::CallResult>(&expression.kind);
        result != nullptr && result->function == overridden) {
      result->function = replacement;
    }
  }
}

// Function handles are written as the validator's messages write handles, "[index]"; the listing
// puts one per line inside braces.
std::string waiting_listing(const std::vector<FunctionHandle>& waiting) {
  std::string listing = "{\n";
  for (const auto handle : waiting) listing += fmt::format("    [{}],\n", handle.index());
  listing += "}";
  return listing;
}

// The functions in the order they are rebuilt: passes over the requirements map in its iteration
// order, each taking the functions whose callees were all taken by earlier passes. Taking a function
// only erases its entry, which moves none of the others, so one walk of the map gives the order of
// every pass; the passes then run off per-function counts of callees still waiting, in time linear
// in the calls rather than one walk of the whole map per pass.
platform::base::Expected<std::vector<FunctionHandle>, RedirectError> import_order(const ir::Module& module) {
  const std::size_t count = module.functions.size();
  platform::base::HashMap<FunctionHandle, platform::base::HashSet<FunctionHandle>> requirements;
  requirements.reserve(count);
  for (const auto entry : module.functions) {
    auto called = Redirector::gather_requirements(entry.value.body);
    for (const auto callee : called) {
      if (!module.functions.contains(callee)) {
        platform::base::panic(fmt::format("function [{}] calls function [{}], which the module does not hold",
                                          entry.handle.index(), callee.index()));
      }
    }
    requirements.emplace(entry.handle, std::move(called));
  }

  std::vector<FunctionHandle> walk;  // the map's iteration order
  std::vector<std::uint32_t> position(count);
  std::vector<std::uint32_t> waiting(count);
  std::vector<std::vector<FunctionHandle>> callers(count);
  walk.reserve(count);
  for (const auto& [handle, called] : requirements) {
    position[handle.index()] = static_cast<std::uint32_t>(walk.size());
    walk.push_back(handle);
    waiting[handle.index()] = static_cast<std::uint32_t>(called.size());
    for (const auto callee : called) callers[callee.index()].push_back(handle);
  }
  const auto by_walk = [&](FunctionHandle a, FunctionHandle b) {
    return position[a.index()] < position[b.index()];
  };

  std::vector<FunctionHandle> order;
  order.reserve(count);
  std::vector<FunctionHandle> pass;
  for (const auto handle : walk) {
    if (waiting[handle.index()] == 0) pass.push_back(handle);
  }
  std::vector<FunctionHandle> next;
  while (!pass.empty()) {
    next.clear();
    for (const auto handle : pass) {
      order.push_back(handle);
      for (const auto caller : callers[handle.index()]) {
        if (--waiting[caller.index()] == 0) next.push_back(caller);
      }
    }
    std::sort(next.begin(), next.end(), by_walk);
    std::swap(pass, next);
  }
  if (order.size() != count) {
    std::vector<FunctionHandle> stuck;
    for (const auto handle : walk) {
      if (waiting[handle.index()] != 0) stuck.push_back(handle);
    }
    return platform::base::Unexpected(
        RedirectError{RedirectError::CircularDependency{waiting_listing(stuck)}});
  }
  return order;
}

}  // namespace

Redirector::Redirector(ir::Module module) : module_(std::make_unique<ir::Module>(std::move(module))) {}
Redirector::Redirector(Redirector&&) noexcept = default;
Redirector& Redirector::operator=(Redirector&&) noexcept = default;
Redirector::~Redirector() = default;

platform::base::Expected<std::pair<FunctionHandle, FunctionHandle>, RedirectError>
Redirector::redirect_function(std::string_view overridden, std::string_view replacement,
                              const platform::base::HashSet<std::string>& omit) {
  using platform::base::Unexpected;
  ir::Module& module = *module_;

  const auto from = find_function(module, overridden);
  if (!from) return Unexpected(RedirectError{RedirectError::FunctionMissing{std::string(overridden)}});
  const auto to = find_function(module, replacement);
  if (!to) return Unexpected(RedirectError{RedirectError::FunctionMissing{std::string(replacement)}});

  const ir::Function& old_function = module.functions[*from];
  const ir::Function& new_function = module.functions[*to];
  // Only the arguments both functions have are compared: a replacement may take more or fewer.
  const std::size_t shared = std::min(old_function.arguments.size(), new_function.arguments.size());
  for (std::size_t i = 0; i < shared; ++i) {
    if (old_function.arguments[i].ty != new_function.arguments[i].ty) {
      return Unexpected(RedirectError{
          RedirectError::ArgumentTypesDiffer{std::string(overridden), std::string(replacement)}});
    }
  }
  const bool results_match = old_function.result.has_value() == new_function.result.has_value() &&
                             (!old_function.result || old_function.result->ty == new_function.result->ty);
  if (!results_match) {
    return Unexpected(
        RedirectError{RedirectError::ResultTypeDiffers{std::string(overridden), std::string(replacement)}});
  }

  // Every function is named by the front end; check them all before anything is rewritten.
  for (const auto entry : module.functions) {
    if (!entry.value.name) {
      platform::base::panic(fmt::format("function [{}] has no name while redirecting calls of {} to {}",
                                        entry.handle.index(), overridden, replacement));
    }
  }
  for (std::uint32_t i = 0; i < module.functions.size(); ++i) {
    const auto handle = FunctionHandle::from_index(i);
    if (handle == *to) continue;
    ir::Function& function = module.functions[handle];
    if (omit.contains(*function.name)) continue;
    redirect_in(function, *from, *to);
  }
  for (auto& entry_point : module.entry_points) redirect_in(entry_point.function, *from, *to);
  return std::pair{*from, *to};
}

void Redirector::redirect_block(ir::Block& block, FunctionHandle overridden, FunctionHandle replacement) {
  for_each_statement(block, [&](ir::Statement& statement) {
    if (auto* call = std::get_if<ir::stmt::Call>(&statement.kind);
        call != nullptr && call->function == overridden) {
      call->function = replacement;
    }
  });
}

platform::base::HashSet<FunctionHandle> Redirector::gather_requirements(const ir::Block& block) {
  platform::base::HashSet<FunctionHandle> called;
  for_each_statement(block, [&](const ir::Statement& statement) {
    if (const auto* call = statement.get_if<ir::stmt::Call>()) called.insert(call->function);
  });
  return called;
}

platform::base::Expected<ir::Module, RedirectError> Redirector::into_module() && {
  const auto order = import_order(*module_);
  if (!order) return platform::base::Unexpected(order.error());
  // Offset 0: the functions keep the spans they have.
  derive::DerivedModule derived;
  derived.set_shader_source(*module_, 0);
  for (const auto handle : *order) {
    derived.import_function(module_->functions[handle], module_->functions.get_span(handle));
  }
  // Entry points are rebuilt last; their calls find the rebuilt functions by name.
  return std::move(derived).into_module_with_entrypoints();
}

}  // namespace shadeloom::redirect
