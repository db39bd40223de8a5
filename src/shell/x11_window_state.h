// Window-manager hints that Qt has no flag for.
#pragma once

class QWidget;

namespace shell {

// Asks the window manager to leave the window out of task bars and pagers. Qt's tool-window
// type alone does not: window managers list utility windows like any other. Does nothing off X11.
void keep_out_of_taskbar(QWidget& window);

}  // namespace shell
