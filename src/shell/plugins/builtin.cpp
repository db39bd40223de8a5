/*
 * Turns command names sent by a page into calls on the event bus, on the calling window and on the
 * application's configuration. Each handler compares the name with the ones it knows, answers
 * through the call and returns true, also when the answer is a failure. It returns false, with
 * nothing answered, when the name is not its own. The window and application handlers use the
 * shell pointer stored by init, so init must run before them.
 */
#include "shell/plugins/builtin.h"

#include "shell/args.h"
#include "shell/web_window.h"

#include <QWindow>

namespace shell {

bool EventPlugin::handle(const std::string& command, CommandCall& call) {
  if (command == "listen") {
    auto event = arg_string(call.args, call.name, "event");
    auto handler = arg_channel(call, "handler");
    // The listener is filed under the caller's own label, which is what a targeted emit is matched
    // against; the page cannot name another window here.
    auto id = bus_.listen(std::move(event), call.window_label, std::move(handler));
    call.respond(id ? ok(*id)
                    : fail("too many event listeners: a page may hold at most " + std::to_string(kMaxListenersPerPage)));
    return true;
  }
  if (command == "unlisten") {
    auto event = arg_string(call.args, call.name, "event");
    auto id = arg_index(call.args, call.name, "eventId");
    bus_.unlisten(event, id);
    call.respond(ok());
    return true;
  }
  if (command == "emit" || command == "emit_to") {
    // Stays empty for a plain emit, which then reaches the listeners in every window, the sender's
    // included.
    std::optional<std::string> target;
    if (command == "emit_to") target = arg_string(call.args, call.name, "target");
    auto event = arg_string(call.args, call.name, "event");
    if (reserved_event_name(event)) {
      call.respond(fail("event `" + event + "` is sent by the application only"));
      return true;
    }
    // Remains null when the page sends no payload, so listeners still get a payload field.
    nlohmann::json payload;
    if (auto it = call.args.find("payload"); it != call.args.end()) payload = std::move(*it);
    bus_.publish(event, payload, target);
    call.respond(ok());
    return true;
  }
  return false;
}

bool WindowPlugin::init(Shell& shell) {
  shell_ = &shell;
  return true;
}

bool WindowPlugin::handle(const std::string& command, CommandCall& call) {
  // Looked up afresh for each call, since the window may have closed after the page sent it.
  WebWindow* w = shell_->windows().find(call.window_label);
  if (!w) {
    call.respond(fail("window not found"));
    return true;
  }
  using Query = bool (*)(WebWindow&);
  // Yes-or-no questions share one table: a new one needs only a row, as the loop below calls the
  // function and answers with its result. A window counts as resizable unless its minimum and
  // maximum sizes are equal.
  static const std::pair<const char*, Query> queries[] = {
      {"is_maximized", [](WebWindow& x) { return x.isMaximized(); }},
      {"is_minimized", [](WebWindow& x) { return x.isMinimized(); }},
      {"is_visible", [](WebWindow& x) { return x.isVisible(); }},
      {"is_focused", [](WebWindow& x) { return x.isActiveWindow(); }},
      {"is_fullscreen", [](WebWindow& x) { return x.isFullScreen(); }},
      {"is_decorated", [](WebWindow& x) { return !(x.windowFlags() & Qt::FramelessWindowHint); }},
      {"is_always_on_top", [](WebWindow& x) { return bool(x.windowFlags() & Qt::WindowStaysOnTopHint); }},
      {"is_resizable", [](WebWindow& x) { return x.minimumSize() != x.maximumSize(); }},
  };
  for (const auto& [name, query] : queries) {
    if (command == name) {
      call.respond(ok(query(*w)));
      return true;
    }
  }
  if (command == "title") {
    call.respond(ok(w->windowTitle().toStdString()));
    return true;
  }
  if (command == "scale_factor") {
    call.respond(ok(w->devicePixelRatioF()));
    return true;
  }
  if (command == "inner_size" || command == "outer_size") {
    // Qt measures in device-independent pixels, while the page is given physical ones, cut to
    // whole numbers: a width of 801 at a ratio of 1.5 is 1201.5 and is answered as 1201. The outer
    // size includes the window frame.
    const double dpr = w->devicePixelRatioF();
    const QSize s = command == "inner_size" ? w->size() : w->frameGeometry().size();
    call.respond(ok({{"width", static_cast<int>(s.width() * dpr)}, {"height", static_cast<int>(s.height() * dpr)}}));
    return true;
  }

  // Controls. Each answers once the request is made; the window system carries it out.
  if (command == "minimize") {
    w->showMinimized();
  } else if (command == "unminimize") {
    // Clears only the minimized bit, so a window that was maximized before comes back maximized;
    // showNormal would lose that.
    w->setWindowState(w->windowState() & ~Qt::WindowMinimized);
  } else if (command == "maximize") {
    w->showMaximized();
  } else if (command == "unmaximize") {
    w->showNormal();
  } else if (command == "toggle_maximize" || command == "internal_toggle_maximize") {
    w->isMaximized() ? w->showNormal() : w->showMaximized();
  } else if (command == "show") {
    w->show();
  } else if (command == "set_focus") {
    // Raising changes the stacking order, and activating asks for keyboard focus; neither does the
    // other's work on every platform.
    w->raise();
    w->activateWindow();
  } else if (command == "close") {
    w->close();
  } else if (command == "start_dragging") {
    // The handle is null until the window has a native counterpart. From here the window system
    // follows the pointer itself, so the page sends no further moves.
    if (QWindow* h = w->windowHandle()) h->startSystemMove();
  } else if (command == "start_resize_dragging") {
    // Names are matched exactly, case included. A corner combines two edges: "NorthEast" becomes
    // top and right, so both sides follow the pointer.
    static const std::pair<const char*, Qt::Edges> edges[] = {
        {"North", Qt::TopEdge},    {"South", Qt::BottomEdge},
        {"East", Qt::RightEdge},   {"West", Qt::LeftEdge},
        {"NorthWest", Qt::TopEdge | Qt::LeftEdge},     {"NorthEast", Qt::TopEdge | Qt::RightEdge},
        {"SouthWest", Qt::BottomEdge | Qt::LeftEdge},  {"SouthEast", Qt::BottomEdge | Qt::RightEdge},
    };
    const auto direction = arg_string(call.args, call.name, "value");
    auto it = std::find_if(std::begin(edges), std::end(edges), [&](const auto& e) { return direction == e.first; });
    if (it == std::end(edges)) {
      call.respond(fail("unknown resize direction \"" + direction + "\""));
      return true;
    }
    if (QWindow* h = w->windowHandle()) h->startSystemResize(it->second);
  } else {
    // Leaves before the shared answer below, so an unknown command is not reported as done.
    return false;
  }
  call.respond(ok());
  return true;
}

bool AppPlugin::init(Shell& shell) {
  shell_ = &shell;
  return true;
}

bool AppPlugin::handle(const std::string& command, CommandCall& call) {
  const auto& c = shell_->config();
  if (command == "name") call.respond(ok(c.product_name));
  else if (command == "version") call.respond(ok(c.version));
  else if (command == "identifier") call.respond(ok(c.identifier));
  else if (command == "shell_version") call.respond(ok(QT_VERSION_STR));
  else return false;
  return true;
}

}  // namespace shell
