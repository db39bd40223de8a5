#include "annotation/overlay.h"

#include "shell/main_thread.h"
#include "shell/url_text.h"
#include "shell/shell.h"
#include "shell/web_window.h"
#include "shell/x11_window_state.h"

#include <QGuiApplication>
#include <QScreen>

#include <cmath>

namespace annotation {

namespace {

constexpr const char* kLabel = "annotation";
constexpr const char* kInvalidOwner = "Invalid annotation owner";
constexpr const char* kMonitorUnavailable = "Monitor unavailable";
constexpr const char* kNoCompositor =
    "Drawing over the screen needs a compositing manager, and none is running on this desktop";
constexpr std::size_t kMaxOwnerBytes = 80;

struct Monitor {
  QRect logical;  // what Qt places windows with
  std::uint32_t width;
  std::uint32_t height;
};

// Both the list command and the open command read this, so an index from one is valid for the
// other while the monitor set stays the same.
std::vector<Monitor> monitors() {
  std::vector<Monitor> out;
  for (QScreen* s : QGuiApplication::screens()) {
    const QRect g = s->geometry();
    const double dpr = s->devicePixelRatio();
    out.push_back({g, static_cast<std::uint32_t>(std::lround(g.width() * dpr)),
                   static_cast<std::uint32_t>(std::lround(g.height() * dpr))});
  }
  return out;
}

}  // namespace

bool valid_owner(const std::string& owner) {
  if (owner.size() > kMaxOwnerBytes) return false;
  for (unsigned char c : owner) {
    // Any byte of a multi-byte character is >= 0x80 and fails here, as a non-ASCII letter should.
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-')) return false;
  }
  return true;
}

std::string overlay_page(const std::string& owner) { return "index.html?annotation=" + owner; }

bool url_has_owner(const std::string& url, const std::string& owner) {
  std::string_view query(url);
  query = query.substr(0, query.find('#'));  // a "?" in the fragment starts no query
  auto q = query.find('?');
  if (q == std::string_view::npos) return false;
  query.remove_prefix(q + 1);
  while (!query.empty()) {
    auto amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
    if (pair.empty()) continue;
    auto eq = pair.find('=');
    const std::string name = shell::percent_decode(pair.substr(0, eq), true);
    const std::string value = eq == std::string_view::npos ? "" : shell::percent_decode(pair.substr(eq + 1), true);
    if (name == "annotation" && value == owner) return true;
  }
  return false;
}

shell::Answer annotation_monitors() {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  std::uint64_t index = 0;
  for (const auto& m : monitors()) {
    list.push_back({{"index", index++}, {"width", m.width}, {"height", m.height}});
  }
  return shell::ok(std::move(list));
}

shell::Answer show_annotation(shell::Shell& shell) {
  if (auto* w = shell.windows().find(kLabel)) w->show_and_focus();
  return shell::ok();
}

shell::Answer close_annotation(shell::Shell& shell, const std::string& owner) {
  auto* w = shell.windows().find(kLabel);
  if (!w) return shell::ok();
  // A late close for an earlier overlay must never take down a newer one.
  if (!url_has_owner(w->url().toString(QUrl::FullyEncoded).toStdString(), owner)) return shell::ok();
  // The overlay may be closing itself from inside its own call: its label is free at once, and
  // the window, its page and the bridge still on the stack go once the call has returned.
  shell.windows().take(kLabel);
  w->hide();
  w->deleteLater();
  return shell::ok();
}

shell::Answer open_annotation(shell::Shell& shell, std::uint64_t monitor_index, const std::string& owner) {
  if (!valid_owner(owner)) return shell::fail(kInvalidOwner);
  auto answer = shell::call_on_main<shell::Answer>([&]() -> shell::Answer {
    const auto list = monitors();
    if (monitor_index >= list.size()) return shell::fail(kMonitorUnavailable);
    // Without one the "transparent" overlay is an opaque black sheet over the whole monitor.
    if (!shell::compositing_manager_running()) return shell::fail(kNoCompositor);
    const Monitor& m = list[monitor_index];
    delete shell.windows().find(kLabel);  // forced: no close request to the old page

    shell::WindowConfig config;
    config.label = kLabel;
    config.title = shell.config().product_name;
    config.size = {m.logical.width(), m.logical.height()};
    config.center = false;
    config.visible = false;
    config.resizable = false;
    config.decorations = false;
    config.always_on_top = true;
    config.skip_taskbar = true;
    config.transparent = true;
    // Keeping the overlay out of screen captures has no counterpart on this platform: the
    // capture path of a share decides what it records.
    std::string error;
    auto* w = shell.create_window(config, overlay_page(owner), &error);
    if (!w) return shell::fail(error);
    // Shown by the page once it is ready; the keyboard stays with main unless the page asks.
    w->setAttribute(Qt::WA_ShowWithoutActivating);
    w->move(m.logical.topLeft());
    w->setFixedSize(m.logical.size());
    return shell::ok();
  });
  return answer ? *answer : shell::fail("the application is shutting down");
}

}  // namespace annotation
