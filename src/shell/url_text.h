#pragma once
// Decoding of the text of addresses. A "%" that does not start two hex digits stays as it is.

#include <string>
#include <string_view>

namespace shell {

// With `plus_is_space`, "+" is a space, as in form-encoded query pairs.
std::string percent_decode(std::string_view in, bool plus_is_space = false);

}  // namespace shell
