/*
 * Turns the JSON configuration text into an AppConfig and stops with a ConfigError at the first
 * missing or mistyped value it checks. parse_app_config walks the document from the top and hands
 * its values to small typed readers, which take a `where` text so that the message names the
 * place. Required keys go through field, optional switches through flag with a fallback. The
 * result is built in a local, so a caller gets a complete configuration or an exception, not a
 * partial one.
 */
#include "shell/app_config.h"

#include <cstdint>

namespace shell {

namespace {

using json = nlohmann::ordered_json;

// find gives end() on a value that is not an object, so a parent of the wrong type is reported as
// a missing key: with "app": 5 the message is app: missing "windows".
const json& field(const json& obj, const char* key, const std::string& where) {
  auto it = obj.find(key);
  if (it == obj.end()) throw ConfigError(where + ": missing \"" + key + "\"");
  return *it;
}

std::string text(const json& obj, const char* key, const std::string& where) {
  const auto& v = field(obj, key, where);
  if (!v.is_string()) throw ConfigError(where + ": \"" + key + "\" must be a string");
  return v.get<std::string>();
}

// Only an absent key takes the fallback; a key that is present but null is refused like any other
// non-boolean.
bool flag(const json& obj, const char* key, bool fallback, const std::string& where) {
  auto it = obj.find(key);
  if (it == obj.end()) return fallback;
  if (!it->is_boolean()) throw ConfigError(where + ": \"" + key + "\" must be true or false");
  return it->get<bool>();
}

Size size_of(const json& obj, const char* w, const char* h, const std::string& where) {
  const auto& wv = field(obj, w, where);
  const auto& hv = field(obj, h, where);
  constexpr std::uint64_t kLargest = 100000;  // far beyond any screen; keeps int arithmetic safe
  for (const auto* v : {&wv, &hv}) {
    // The parser stores -1 as signed and 800.0 as a float, so both fail the first test. The range
    // is checked on the 64-bit value, before the casts below narrow it to int.
    if (!v->is_number_unsigned() || v->get<std::uint64_t>() == 0 || v->get<std::uint64_t>() > kLargest) {
      throw ConfigError(where + ": \"" + w + "\" and \"" + h + "\" must be positive integers up to 100000");
    }
  }
  return {static_cast<int>(wv.get<std::uint64_t>()), static_cast<int>(hv.get<std::uint64_t>())};
}

std::vector<std::string> texts(const json& v, const std::string& where) {
  if (!v.is_array()) throw ConfigError(where + " must be a list of strings");
  std::vector<std::string> out;
  for (const auto& item : v) {
    if (!item.is_string()) throw ConfigError(where + " must be a list of strings");
    out.push_back(item.get<std::string>());
  }
  return out;
}

WindowConfig window_of(const json& w) {
  WindowConfig c;
  if (!w.is_object()) throw ConfigError("windows: every entry must be an object");
  // Read first, so that every later error of this entry can name its window.
  c.label = text(w, "label", "window");
  const std::string where = "window \"" + c.label + "\"";
  c.page = text(w, "url", where);
  c.title = text(w, "title", where);
  c.size = size_of(w, "width", "height", where);
  // Either key alone leads into size_of, which needs both, so half a minimum size is an error and
  // not a limit in one direction.
  if (w.contains("minWidth") || w.contains("minHeight")) c.min_size = size_of(w, "minWidth", "minHeight", where);
  // These fallbacks decide, not the defaults in WindowConfig: without "center" a window gets false
  // here although the struct starts with true.
  c.center = flag(w, "center", false, where);
  c.visible = flag(w, "visible", true, where);
  c.resizable = flag(w, "resizable", true, where);
  c.decorations = flag(w, "decorations", true, where);
  c.always_on_top = flag(w, "alwaysOnTop", false, where);
  c.skip_taskbar = flag(w, "skipTaskbar", false, where);
  c.focus = flag(w, "focus", true, where);
  c.transparent = flag(w, "transparent", false, where);
  return c;
}

}  // namespace

// The pointer goes into `windows`, so it lasts only until that vector changes or the configuration
// is destroyed.
const WindowConfig* AppConfig::window(std::string_view label) const {
  for (const auto& w : windows)
    if (w.label == label) return &w;
  return nullptr;
}

AppConfig parse_app_config(std::string_view json_text) {
  json doc;
  try {
    doc = json::parse(json_text);
  } catch (const json::parse_error& e) {
    throw ConfigError(std::string("configuration is not valid JSON: ") + e.what());
  }
  if (!doc.is_object()) throw ConfigError("configuration must be an object");

  AppConfig c;
  c.product_name = text(doc, "productName", "configuration");
  c.version = text(doc, "version", "configuration");
  c.identifier = text(doc, "identifier", "configuration");
  c.service_origin = text(doc, "serviceOrigin", "configuration");

  const auto& app = field(doc, "app", "configuration");
  const auto& windows = field(app, "windows", "app");
  if (!windows.is_array() || windows.empty()) throw ConfigError("app: \"windows\" must be a non-empty list");
  for (const auto& w : windows) {
    auto wc = window_of(w);
    // Checked before the push, so the lookup sees only earlier entries; unique labels keep
    // window() unambiguous.
    if (c.window(wc.label)) throw ConfigError("windows: label \"" + wc.label + "\" is used twice");
    c.windows.push_back(std::move(wc));
  }

  const auto& security = field(app, "security", "app");
  const auto& csp = field(security, "csp", "security");
  if (!csp.is_object() || csp.empty()) throw ConfigError("security: \"csp\" must be a non-empty object");
  // ordered_json iterates in document order, which is how the directives keep the order they were
  // written in.
  for (const auto& [name, sources] : csp.items()) {
    c.content_security_policy.emplace_back(name, texts(sources, "csp \"" + name + "\""));
  }

  // Optional, but once "updater" is there both of its keys are required; without it the endpoints
  // and the key stay empty.
  if (auto plugins = doc.find("plugins"); plugins != doc.end()) {
    if (auto up = plugins->find("updater"); up != plugins->end()) {
      c.updater.endpoints = texts(field(*up, "endpoints", "updater"), "updater \"endpoints\"");
      c.updater.pubkey = text(*up, "pubkey", "updater");
    }
  }

  if (auto perms = doc.find("permissions"); perms != doc.end()) {
    if (!perms->is_array()) throw ConfigError("\"permissions\" must be a list");
    for (const auto& p : *perms) {
      PermissionSet set;
      set.identifier = text(p, "identifier", "permission set");
      set.windows = texts(field(p, "windows", set.identifier), set.identifier + " \"windows\"");
      set.commands = texts(field(p, "permissions", set.identifier), set.identifier + " \"permissions\"");
      c.permissions.push_back(std::move(set));
    }
  }
  return c;
}

}  // namespace shell
