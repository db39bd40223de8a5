#pragma once
// External links: the page hands a clicked `_blank` link to "plugin:shell|open", and the system's
// default handler opens it. Which addresses leave the application is decided here, natively; the
// page script only saves a round trip for links that would be refused anyway.

#include "shell/shell.h"

#include <QString>
#include <QUrl>

#include <string>

namespace shell {

// An address the system may be asked to open (http, https, mailto, tel), or why it may not. A
// mail address keeps only the fields to, cc, bcc, subject and body.
struct ExternalLink {
  bool allowed = false;
  QUrl url;             // when allowed; its scheme is in lower case
  std::string refusal;  // when not
};
ExternalLink check_external_link(const std::string& address);

// Checks the address and hands it to the system opener. Empty on success, otherwise the error text.
std::string open_external(const std::string& address);

// Injected into every application page: sends a click on a `_blank` link with one of the four
// schemes to the shell instead of opening a window of the application.
QString link_opener_script();

class LinkOpenerPlugin : public Plugin {
 public:
  std::string name() const override { return "shell"; }
  bool init(Shell& shell) override;
  // open {path: string, with?: null} -> null, or the refusal text. Only right after a click or key
  // press of the user in the calling window.
  bool handle(const std::string& command, CommandCall& call) override;

 private:
  Shell* shell_ = nullptr;
};

}  // namespace shell
