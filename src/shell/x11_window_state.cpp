#include "shell/x11_window_state.h"

#include <QGuiApplication>
#include <QWidget>
#include <QEvent>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include <xcb/xcb.h>

namespace shell {
namespace {

xcb_atom_t intern(xcb_connection_t* c, std::string_view name) {
  auto cookie = xcb_intern_atom(c, 0, static_cast<uint16_t>(name.size()), name.data());
  std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(xcb_intern_atom_reply(c, cookie, nullptr),
                                                                       &std::free);
  return reply ? reply->atom : XCB_ATOM_NONE;
}

// Once a window is managed, its state changes only through a request to the window manager.
void request_skip_states(xcb_connection_t* c, xcb_window_t window) {
  const xcb_atom_t state = intern(c, "_NET_WM_STATE");
  const xcb_atom_t taskbar = intern(c, "_NET_WM_STATE_SKIP_TASKBAR");
  const xcb_atom_t pager = intern(c, "_NET_WM_STATE_SKIP_PAGER");
  if (state == XCB_ATOM_NONE || taskbar == XCB_ATOM_NONE || pager == XCB_ATOM_NONE) return;
  xcb_client_message_event_t event{};
  event.response_type = XCB_CLIENT_MESSAGE;
  event.format = 32;
  event.window = window;
  event.type = state;
  event.data.data32[0] = 1;  // add
  event.data.data32[1] = taskbar;
  event.data.data32[2] = pager;
  event.data.data32[3] = 1;  // from an ordinary application
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&event));
  xcb_flush(c);
}

// Qt may replace a widget's native window (the web view does when its page is set up), so the
// request follows the widget's show events rather than one native window.
class TaskbarHint final : public QObject {
 public:
  TaskbarHint(QWidget& window, xcb_connection_t* connection) : QObject(&window), window_(window), c_(connection) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    // The show event comes before the map request; the queued call runs after it, and the
    // window manager reads the request after it has taken the window on.
    if (watched == &window_ && event->type() == QEvent::Show) {
      QMetaObject::invokeMethod(
          this, [this] { request_skip_states(c_, static_cast<xcb_window_t>(window_.winId())); }, Qt::QueuedConnection);
    }
    return false;
  }

 private:
  QWidget& window_;
  xcb_connection_t* c_;
};

}  // namespace

void keep_out_of_taskbar(QWidget& window) {
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  if (!x11 || !x11->connection()) return;
  window.installEventFilter(new TaskbarHint(window, x11->connection()));
}

bool compositing_manager_running() {
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  if (!x11 || !x11->connection()) return true;
  xcb_connection_t* c = x11->connection();
  // A compositing manager owns the selection _NET_WM_CM_S<screen> while it runs.
  int screen = 0;
  if (const char* display = std::getenv("DISPLAY")) {
    std::string_view d(display);
    if (auto dot = d.rfind('.'); dot != std::string_view::npos && dot > d.rfind(':')) screen = std::atoi(display + dot + 1);
  }
  const xcb_atom_t selection = intern(c, "_NET_WM_CM_S" + std::to_string(screen));
  if (selection == XCB_ATOM_NONE) return false;
  std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> reply(
      xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr), &std::free);
  return reply && reply->owner != XCB_WINDOW_NONE;
}

}  // namespace shell
