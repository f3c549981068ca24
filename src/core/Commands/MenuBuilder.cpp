/*
 * Commands are folded into a tree of menu nodes matched by title, and the tree is then flattened
 * from the leaves up into nested item lists. commandMenus walks each menu path, creating nodes on
 * demand, and leaves the item and its section number at the last node. The roots are then ranked,
 * entries() sorts what each node holds and build() adds the separators. Section numbers are not
 * part of the finished items, so all ordering has to happen before build().
 */
#include "Commands/MenuBuilder.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <utility>

namespace quarn::MenuBuilder {

namespace {

// One menu under construction: its own items in the order added and its submenus in the order
// first needed.
struct MenuNode {
  std::string title{};
  std::vector<std::pair<int64_t, CommandMenuItem>> pending{};
  std::vector<std::unique_ptr<MenuNode>> children{};

  // The returned reference survives later additions, because each node has its own allocation and
  // a growing vector moves only the pointers.
  MenuNode& child(const std::string& childTitle) {
    for (const auto& existing : children) {
      if (existing->title == childTitle) return *existing;
    }
    children.push_back(std::make_unique<MenuNode>(MenuNode{.title = childTitle}));
    return *children.back();
  }

  struct Entry {
    int64_t section;
    CommandMenuItem item;
  };

  // Sorted by section, direct items before submenus within one section, each in insertion order.
  std::vector<Entry> entries() const {
    std::vector<Entry> result;
    for (const auto& [section, item] : pending) result.push_back({section, item});
    for (const auto& node : children) {
      std::vector<Entry> inner = node->entries();
      // inner is already sorted, so its front has the lowest section: items in sections 5 and 6
      // put the submenu in section 5.
      const int64_t section = inner.empty() ? 0 : inner.front().section;
      result.push_back(
          {section,
           CommandMenuItem{.kind = CommandMenuItem::Kind::submenu, .title = node->title, .items = build(inner)}});
    }
    // Direct items were pushed before submenus, and only a stable sort keeps them first within a
    // section.
    std::stable_sort(result.begin(), result.end(),
                     [](const Entry& a, const Entry& b) { return a.section < b.section; });
    return result;
  }

  static std::vector<CommandMenuItem> build(const std::vector<Entry>& entries) {
    std::vector<CommandMenuItem> items;
    for (size_t k = 0; k < entries.size(); ++k) {
      // Sections 4, 4, 6 give item, item, separator, item.
      if (k > 0 && entries[k].section != entries[k - 1].section) items.push_back(CommandMenuItem::separator());
      items.push_back(entries[k].item);
    }
    return items;
  }
};

}  // namespace

CommandMenuItem item(const Command& command, const Keymap& keymap) {
  return {.kind = CommandMenuItem::Kind::command,
          .title = command.title,
          .command = command.id,
          .chord = keymap.chord(command.id)};
}

std::vector<CommandMenuItem> commandMenus(const std::vector<Command>& commands, const Keymap& keymap,
                                          const std::vector<std::string>& order) {
  std::vector<std::unique_ptr<MenuNode>> roots;  // in order of first appearance
  for (const Command& command : commands) {
    if (!command.menuPath || command.menuPath->empty()) continue;
    const std::vector<std::string>& path = *command.menuPath;
    auto root = std::find_if(roots.begin(), roots.end(), [&](const auto& node) { return node->title == path[0]; });
    if (root == roots.end()) {
      roots.push_back(std::make_unique<MenuNode>(MenuNode{.title = path[0]}));
      // push_back may have reallocated the vector, so the iterator is taken again.
      root = roots.end() - 1;
    }
    MenuNode* node = root->get();
    for (size_t k = 1; k < path.size(); ++k) node = &node->child(path[k]);
    node->pending.emplace_back(command.menuSection, item(command, keymap));
  }

  // Unlisted titles all share the largest rank, so the stable sort puts them last without changing
  // their order.
  auto rank = [&](const std::string& title) {
    auto found = std::find(order.begin(), order.end(), title);
    return found == order.end() ? std::numeric_limits<ptrdiff_t>::max() : found - order.begin();
  };
  std::stable_sort(roots.begin(), roots.end(),
                   [&](const auto& a, const auto& b) { return rank(a->title) < rank(b->title); });

  std::vector<CommandMenuItem> menus;
  for (const auto& root : roots) {
    menus.push_back(
        {.kind = CommandMenuItem::Kind::submenu, .title = root->title, .items = MenuNode::build(root->entries())});
  }
  return menus;
}

}  // namespace quarn::MenuBuilder
