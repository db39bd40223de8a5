#pragma once
// The content security policy a served page carries: the configured directives, with the
// script hashes and this load's nonce added to script-src.

#include "shell/app_config.h"

#include <span>
#include <string>
#include <string_view>

namespace shell {

// Placeholder in page text that each load replaces with its nonce (style and script tags).
inline constexpr std::string_view kNoncePlaceholder = "__QUORVALE_NONCE__";

std::string new_nonce();

std::string page_policy(const std::vector<PolicyDirective>& directives, std::span<const std::string_view> global_hashes,
                        std::span<const std::string_view> page_hashes, std::string_view nonce);

// Fills the nonce placeholders and puts the policy first in <head>: custom-scheme replies in this
// engine cannot carry response headers, and a meta policy only covers what comes after it.
std::string prepare_page(std::string_view html, std::string_view policy, std::string_view nonce);

}  // namespace shell
