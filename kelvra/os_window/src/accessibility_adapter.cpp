/*
 * Answers the OS accessibility callbacks of one window with a placeholder tree and a queue that
 * `poll_receivers` empties under the same mutex.
 */
#include "kelvra_os_window/accessibility/adapter.hpp"

#include <utility>

namespace kelvra_os_window::accessibility {

using kelvra_a11y::adapter::Node;
using kelvra_a11y::adapter::Role;
using kelvra_a11y::adapter::Tree;
using kelvra_a11y::adapter::TreeUpdate;

std::optional<TreeUpdate> OsActivationHandler::request_initial_tree() {
  const std::lock_guard lock(mutex_);
  Node root;
  root.role = Role::Window;
  root.label = state_.name;
  state_.requested.set(true);
  const kelvra_a11y::adapter::NodeId window = node_id(state_.entity);
  TreeUpdate update;
  // The id comes from the window entity, as in `update_adapter`, so later updates of the primary
  // window address this same root node.
  update.nodes.emplace_back(window, std::move(root));
  update.tree = Tree{window};
  update.focus = window;
  return update;
}

void OsActionHandler::do_action(kelvra_a11y::adapter::ActionRequest request) {
  const std::lock_guard lock(queue_->mutex);
  queue_->requests.push_back(request);
}

}  // namespace kelvra_os_window::accessibility
