#include "shell/plugins/link_opener.h"

#include "shell/args.h"
#include "shell/clipped_text.h"

#include "shell/web_window.h"

#include <QDesktopServices>
#include <QStringList>
#include <QWebEnginePage>
#include <QWebEngineScript>

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>

namespace shell {

namespace {

constexpr std::array<std::string_view, 4> kSchemes = {"http", "https", "mailto", "tel"};

ExternalLink refuse(std::string text) { return ExternalLink{false, {}, std::move(text)}; }

// Refusals are answered to the page and logged: a page-chosen address of any length appears in
// them only as far as it is needed to recognise it.
std::string shown(const std::string& address) { return clip_text(address, kLoggedAddressChars); }

std::string refused(const std::string& address, const std::string& why) {
  return "refused to open `" + shown(address) + "`: " + why;
}

// The scheme as RFC 3986 writes it, in lower case; empty when the address has none (a relative
// reference such as "/x", "x.html" or "//host/x").
std::string scheme_of(const std::string& address) {
  const auto colon = address.find(':');
  if (colon == std::string::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(address[0]))) return {};
  std::string scheme;
  for (char c : std::string_view(address).substr(0, colon)) {
    const auto u = static_cast<unsigned char>(c);
    if (!std::isalnum(u) && c != '+' && c != '-' && c != '.') return {};
    scheme += static_cast<char>(std::tolower(u));
  }
  return scheme;
}

// A mail address keeps the fields of a message and nothing else: mail programs read fields such
// as "attach" as files of the computer to send along, which a link in a message must never choose.
QUrl plain_mail(QUrl url) {
  static constexpr std::array<std::string_view, 5> kFields = {"to", "cc", "bcc", "subject", "body"};
  if (!url.hasQuery()) return url;
  QStringList kept;
  for (const QString& pair : url.query(QUrl::FullyEncoded).split('&')) {
    const std::string name = QUrl::fromPercentEncoding(pair.section('=', 0, 0).toUtf8()).toLower().toStdString();
    if (std::find(kFields.begin(), kFields.end(), name) != kFields.end()) kept << pair;
  }
  if (kept.isEmpty()) url.setQuery(QString());
  else url.setQuery(kept.join('&'), QUrl::StrictMode);
  return url;
}

constexpr const char* kScript = R"JS(
(function () {
  'use strict';
  var external = /^(https?:\/\/|mailto:|tel:)/i;
  // Capturing, so the link is handed over whatever the page's own handlers do with the click.
  window.addEventListener('click', function (event) {
    var path = typeof event.composedPath === 'function' ? event.composedPath() : [event.target];
    var link = null;
    for (var i = 0; i < path.length; i++) {
      if (path[i] instanceof HTMLAnchorElement) { link = path[i]; break; }
    }
    if (!link || String(link.getAttribute('target') || '').toLowerCase() !== '_blank') return;
    var href = link.href;
    if (typeof href !== 'string' || !external.test(href)) return;
    var ipc = window.__QUORVALE_IPC__;
    if (!ipc) return;
    event.preventDefault();
    ipc.invoke('plugin:shell|open', { path: href }).catch(function (error) {
      console.warn('the link was not opened: ' + error);
    });
  }, true);
})();
)JS";

}  // namespace

ExternalLink check_external_link(const std::string& address) {
  if (address.empty()) return refuse("refused to open an empty address");
  // QUrl would quietly repair these; an address that needs repair is not one we hand on.
  if (std::any_of(address.begin(), address.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u <= 0x20 || u == 0x7f;
      })) {
    return refuse(refused(address, "it contains spaces or control characters"));
  }
  const std::string scheme = scheme_of(address);
  if (scheme.empty()) return refuse(refused(address, "only absolute http, https, mailto and tel addresses are opened"));
  if (std::find(kSchemes.begin(), kSchemes.end(), scheme) == kSchemes.end()) {
    return refuse(refused(address, "only http, https, mailto and tel addresses are opened"));
  }
  QUrl url(QString::fromStdString(address), QUrl::StrictMode);
  if (!url.isValid()) return refuse(refused(address, "not a valid address"));
  const bool web = scheme == "http" || scheme == "https";
  if (web ? url.host().isEmpty() : url.path().isEmpty()) {
    return refuse(refused(address, web ? "it names no host" : "it names no recipient"));
  }
  if (scheme == "mailto") url = plain_mail(url);
  return ExternalLink{true, url, {}};
}

std::string open_external(const std::string& address) {
  ExternalLink link = check_external_link(address);
  if (!link.allowed) return link.refusal;
  if (!QDesktopServices::openUrl(link.url)) return "no application could open `" + shown(address) + "`";
  return {};
}

QString link_opener_script() { return QString::fromUtf8(kScript); }

bool LinkOpenerPlugin::init(Shell& shell) {
  shell_ = &shell;
  return true;
}

bool LinkOpenerPlugin::handle(const std::string& command, CommandCall& call) {
  if (command != "open") return false;
  const std::string path = arg_string(call.args, call.name, "path");
  // Naming the program to run would let a page start anything; the system's default handler only.
  if (auto with = call.args.find("with"); with != call.args.end() && !with->is_null()) {
    call.respond(fail("refused to open `" + shown(path) + "` with a chosen program: only the default handler is used"));
    return true;
  }
  if (const ExternalLink link = check_external_link(path); !link.allowed) {
    call.respond(fail(link.refusal));
    return true;
  }
  // Only the user opens addresses outside the application, never a page on its own. The engine
  // knows whether a click or key press just happened in the window; it is asked in a world of its
  // own, where nothing of the page can stand in for the answer.
  WebWindow* window = shell_ ? shell_->windows().find(call.window_label) : nullptr;
  if (!window) {
    call.respond(fail(refused(path, "the calling window is gone")));
    return true;
  }
  window->page()->runJavaScript(
      QStringLiteral("navigator.userActivation.isActive"), QWebEngineScript::ApplicationWorld,
      [respond = call.respond, path](const QVariant& active) {
        if (!active.toBool()) {
          respond(fail(refused(path, "only a click or key press of the user opens an address")));
          return;
        }
        const std::string error = open_external(path);
        respond(error.empty() ? ok() : fail(error));
      });
  return true;
}

}  // namespace shell
