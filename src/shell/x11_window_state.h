// Window-manager hints that Qt has no flag for.
#pragma once

class QWidget;

namespace shell {

// Asks the window manager to leave the window out of task bars and pagers. Qt's tool-window
// type alone does not: window managers list utility windows like any other. Does nothing off X11.
void keep_out_of_taskbar(QWidget& window);

// Whether a compositing manager runs for the default screen: only then is a transparent window
// see-through; without one its transparent parts are black. True off X11, where the display
// server composites itself.
bool compositing_manager_running();

}  // namespace shell
