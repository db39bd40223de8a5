#pragma once
// The application configuration as the shell uses it. It is fixed at build time (a JSON document
// compiled into the executable) and turned into these records once at start.

#include <nlohmann/json.hpp>

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace shell {

class ConfigError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct Size {
  int width = 0;
  int height = 0;
};

struct WindowConfig {
  std::string label;
  std::string page;  // path of the page in the asset scheme, e.g. "index.html"
  std::string title;
  Size size;
  std::optional<Size> min_size;
  bool center = true;
  bool visible = true;
  bool resizable = true;
  bool decorations = true;
  bool always_on_top = false;
  bool skip_taskbar = false;
  bool focus = true;
  bool transparent = false;
};

// Directive name and its sources, in the order they are written.
using PolicyDirective = std::pair<std::string, std::vector<std::string>>;

struct UpdaterConfig {
  std::vector<std::string> endpoints;
  std::string pubkey;  // Base64 of the two-line key file; empty switches the updater off
};

struct PermissionSet {
  std::string identifier;
  std::vector<std::string> windows;
  std::vector<std::string> commands;  // "plugin:<service>|<command>"
};

struct AppConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::string service_origin;
  std::vector<WindowConfig> windows;
  std::vector<PolicyDirective> content_security_policy;
  UpdaterConfig updater;
  std::vector<PermissionSet> permissions;

  const WindowConfig* window(std::string_view label) const;
};

// Throws ConfigError with a message that names what is wrong.
AppConfig parse_app_config(std::string_view json_text);

// The configuration compiled into this executable.
std::string_view embedded_app_config_json();

}  // namespace shell
