#pragma once
// Decoding of command arguments. Every decoder throws ArgumentError, whose text is the
// shell's argument rejection naming the key and the command.

#include "shell/command.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <stdexcept>
#include <string>

namespace shell {

class ArgumentError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

std::string arg_string(const nlohmann::json& args, const std::string& command, const std::string& key);
// A non-negative integer that fits a machine word; -1, 1.5, "1" and true are all refused.
std::uint64_t arg_index(const nlohmann::json& args, const std::string& command, const std::string& key);

// A per-call message channel the page made and passed as this argument.
ChannelSender arg_channel(const CommandCall& call, const std::string& key);

}  // namespace shell
