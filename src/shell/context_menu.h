#pragma once
// The engine's own context menu, cut down to what a member editing text needs. Navigation
// (back, forward, reload), saving the page, viewing its source and inspecting it have no place in
// an application window; a page that wants a menu of its own shows it from its contextmenu event,
// and then the engine shows none.

#include <QAction>
#include <QMenu>

#include <span>

namespace shell {

// Leaves in `menu` only the actions listed in `editing`, in their places, with separators only
// between what is left (none leading, trailing or doubled).
void keep_only(QMenu& menu, std::span<QAction* const> editing);

}  // namespace shell
