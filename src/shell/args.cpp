/*
 * Reads single arguments out of a command call's JSON and words the rejections. Each decoder gets
 * its value through require, then checks the type before converting, so a mismatch ends in
 * ArgumentError and not in an exception of the JSON library.
 */
#include "shell/args.h"

#include "shell/command.h"

namespace shell {

std::string not_found_text(const std::string& command) { return "Command " + command + " not found"; }

std::string argument_error_text(const std::string& command, const std::string& key, const std::string& reason) {
  return "invalid args `" + key + "` for command `" + command + "`: " + reason;
}

namespace {
// A key that is present with null passes here and is left to the caller's type check. The
// reference points into `args`, so it must not outlive it.
const nlohmann::json& require(const nlohmann::json& args, const std::string& command, const std::string& key) {
  if (!args.is_object()) throw ArgumentError(argument_error_text(command, key, "arguments must be an object"));
  auto it = args.find(key);
  if (it == args.end()) throw ArgumentError(argument_error_text(command, key, "command " + command + " missing required key " + key));
  return *it;
}
}  // namespace

std::string arg_string(const nlohmann::json& args, const std::string& command, const std::string& key) {
  const auto& v = require(args, command, key);
  if (!v.is_string()) throw ArgumentError(argument_error_text(command, key, "invalid type: expected a string"));
  return v.get<std::string>();
}

std::uint64_t arg_index(const nlohmann::json& args, const std::string& command, const std::string& key) {
  const auto& v = require(args, command, key);
  // nlohmann keeps 1.0 as a float and -1 as a signed integer, so only an unsigned integer passes.
  if (!v.is_number_unsigned()) {
    throw ArgumentError(argument_error_text(command, key, "invalid type: expected a non-negative integer"));
  }
  return v.get<std::uint64_t>();
}

ChannelSender arg_channel(const CommandCall& call, const std::string& key) {
  const auto& v = require(call.args, call.name, key);
  auto id = v.is_object() ? v.find("__quorvaleChannel") : v.end();
  // The order matters: `id` is dereferenced only once it is known to point at a member. The bound
  // keeps the cast below exact: 4294967296 is refused instead of becoming channel 0.
  if (!v.is_object() || id == v.end() || !id->is_number_unsigned() || id->get<std::uint64_t>() > UINT32_MAX ||
      !call.open_channel) {
    throw ArgumentError(argument_error_text(call.name, key, "invalid type: expected a channel"));
  }
  return call.open_channel(static_cast<std::uint32_t>(id->get<std::uint64_t>()));
}

}  // namespace shell
