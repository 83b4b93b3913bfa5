#include "accessible_tree.h"

#include <QAccessible>
#include <QMetaEnum>
#include <QQuickItem>
#include <QQuickWindow>

#include <functional>

namespace ravu::desktop::test {

namespace {

using Visit = std::function<void(QAccessibleInterface *)>;

// Depth first through the children the tree reports; a hidden node is
// skipped with everything below it, as a screen reader skips it.
void walk(QAccessibleInterface *node, const Visit &visit) {
  for (int i = 0; i < node->childCount(); ++i) {
    QAccessibleInterface *child = node->child(i);
    if (!child || child->state().invisible) continue;
    visit(child);
    walk(child, visit);
  }
}

bool belongs_to(QAccessibleInterface *node, QQuickItem *item) {
  auto *node_item = qobject_cast<QQuickItem *>(node->object());
  return node_item && (node_item == item || item->isAncestorOf(node_item));
}

// Visits the nodes of `item`, reached from its window's own interface.
void visit_nodes(QQuickItem *item, const Visit &visit) {
  if (!item || !item->window()) return;
  QAccessible::setActive(true);
  QAccessibleInterface *root = QAccessible::queryAccessibleInterface(item->window());
  if (!root) return;
  walk(root, [&](QAccessibleInterface *node) {
    if (belongs_to(node, item)) visit(node);
  });
}

QString role_name(QAccessibleInterface *node) {
  return QString::fromLatin1(QMetaEnum::fromType<QAccessible::Role>().valueToKey(node->role()));
}

}  // namespace

QVariantList AccessibleTree::nodes(QQuickItem *item) const {
  QVariantList out;
  visit_nodes(item, [&](QAccessibleInterface *node) {
    out.append(QVariant(QVariantList{role_name(node), node->text(QAccessible::Name)}));
  });
  return out;
}

}  // namespace ravu::desktop::test
