#pragma once
// The release manifest that every update endpoint serves as JSON:
//   {
//     "version": "0.2.0",                  semantic version; offered only when newer than ours
//     "notes": "What changed",             optional; shown as written
//     "pub_date": "2025-01-31T12:00:00Z",  optional; passed on as given
//     "platforms": {
//       "linux-x86_64": {
//         "url": "https://.../quorvale-0.2.0",  the new program file itself
//         "signature": "<Base64 of the signature file's text>",
//         "size": 123456789                     optional; the file's length in bytes
//       }
//     }
//   }

#include "shell/update_signature.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace shell {

struct ReleaseManifest {
  std::string version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::string url;
  UpdateSignature signature;
  std::optional<std::uint64_t> size;  // a download longer than this is refused
};

// Empty, with `error` set, when the text is not a manifest offering this platform a signed file.
std::optional<ReleaseManifest> parse_release_manifest(std::string_view json_text, std::string* error);

}  // namespace shell
