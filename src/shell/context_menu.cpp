/*
 * Trims a menu in two passes: unlisted actions first, then the separators this leaves without a
 * neighbour.
 */
#include "shell/context_menu.h"

#include <algorithm>

namespace shell {

void keep_only(QMenu& menu, std::span<QAction* const> editing) {
  // actions() returns its own list, so removals do not disturb the loop.
  for (QAction* action : menu.actions()) {
    if (!action->isSeparator() && std::find(editing.begin(), editing.end(), action) == editing.end()) {
      menu.removeAction(action);
    }
  }
  // Separators that no longer separate anything go too.
  QAction* previous = nullptr;
  for (QAction* action : menu.actions()) {
    // A removed separator does not become previous, so a run of three shrinks to one.
    if (action->isSeparator() && (!previous || previous->isSeparator())) menu.removeAction(action);
    else previous = action;
  }
  if (previous && previous->isSeparator()) menu.removeAction(previous);
}

}  // namespace shell
