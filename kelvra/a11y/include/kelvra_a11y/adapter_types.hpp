#pragma once

// The vocabulary of the accessibility tree adapter, module kelvra_a11y::adapter: the values an
// adapter holds one tree of per OS window, answers the OS's accessibility queries from, and hands
// back when assistive technology asks the program to act. Free of any OS code.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kelvra_a11y::adapter {

// Names a node within one window's tree. The node id of an entity is its packed 64-bit value.
using NodeId = std::uint64_t;

// What a node is to assistive technology.
enum class Role : std::uint8_t { Unknown, Window, GenericContainer, Label, Button };

// One node: its role, an optional label and its children, in order.
struct Node {
  Role role = Role::Unknown;
  std::optional<std::string> label;
  std::vector<NodeId> children;

  friend bool operator==(const Node&, const Node&) = default;
};

// The tree record of an update: which node is the root.
struct Tree {
  NodeId root = 0;

  friend bool operator==(const Tree&, const Tree&) = default;
};

// The nodes to set, in order, the tree record when the root is (re)named, and the focused node.
struct TreeUpdate {
  std::vector<std::pair<NodeId, Node>> nodes;
  std::optional<Tree> tree;
  NodeId focus = 0;

  friend bool operator==(const TreeUpdate&, const TreeUpdate&) = default;
};

// What assistive technology asks to be done to a node.
enum class Action : std::uint8_t { Click, Focus, Blur };

// One action request of an assistive technology: the action and the node it targets.
struct ActionRequest {
  Action action = Action::Click;
  NodeId target = 0;

  friend bool operator==(const ActionRequest&, const ActionRequest&) = default;
};

}  // namespace kelvra_a11y::adapter
