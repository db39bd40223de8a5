/*
 * Turns the JSON text of an update endpoint into a ReleaseManifest, or into an error text naming
 * the part that is unusable. Checks run from the document through the version and the optional
 * texts to this platform's entry, and the first failure ends the parse. The signature comes last
 * and takes two steps: Base64 decoding, then parsing of the decoded text.
 */
#include "shell/plugins/release_manifest.h"

#include "shell/plugins/update_version.h"

#include <QByteArray>

#include <nlohmann/json.hpp>

#include <utility>

namespace shell {

namespace {

constexpr const char* kPlatform = "linux-x86_64";

}  // namespace

std::optional<ReleaseManifest> parse_release_manifest(std::string_view json_text, std::string* error) {
  auto fail = [&](const std::string& why) -> std::optional<ReleaseManifest> {
    *error = "Not a release manifest: " + why;
    return std::nullopt;
  };
  // With exceptions turned off, malformed text gives a discarded value instead of a throw.
  const auto doc = nlohmann::json::parse(json_text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return fail("not a JSON object");

  ReleaseManifest m;
  const auto version = doc.find("version");
  if (version == doc.end() || !version->is_string() || !is_semantic_version(version->get<std::string>())) {
    return fail("`version` is not a semantic version");
  }
  m.version = version->get<std::string>();
  // An absent or null key leaves the field unset, while an empty string is kept as a value.
  for (auto [key, out] : {std::pair{"notes", &m.notes}, std::pair{"pub_date", &m.pub_date}}) {
    const auto it = doc.find(key);
    if (it == doc.end() || it->is_null()) continue;
    if (!it->is_string()) return fail(std::string("`") + key + "` is not a text");
    *out = it->get<std::string>();
  }

  const auto platforms = doc.find("platforms");
  if (platforms == doc.end() || !platforms->is_object()) return fail("no `platforms`");
  const auto platform = platforms->find(kPlatform);
  if (platform == platforms->end() || !platform->is_object()) return fail(std::string("no release for ") + kPlatform);
  const auto url = platform->find("url");
  const auto signature = platform->find("signature");
  if (url == platform->end() || !url->is_string() || signature == platform->end() || !signature->is_string()) {
    return fail("the release needs a `url` and a `signature`");
  }
  m.url = url->get<std::string>();
  if (const auto size = platform->find("size"); size != platform->end() && !size->is_null()) {
    // The parser stores only non-negative integers as unsigned, so 5 passes while -5 and 5.0 are
    // refused.
    if (!size->is_number_unsigned()) return fail("`size` is not a number of bytes");
    m.size = size->get<std::uint64_t>();
  }
  // Without this option Qt skips characters outside the alphabet, and damaged text would still
  // decode to something.
  const auto sig_file = QByteArray::fromBase64Encoding(QByteArray::fromStdString(signature->get<std::string>()),
                                                       QByteArray::AbortOnBase64DecodingErrors);
  if (!sig_file) return fail("`signature` is not Base64 text");
  std::string why;
  auto parsed = parse_update_signature(std::string_view(sig_file.decoded.constData(), sig_file.decoded.size()), &why);
  if (!parsed) return fail(why);
  m.signature = std::move(*parsed);
  return m;
}

}  // namespace shell
