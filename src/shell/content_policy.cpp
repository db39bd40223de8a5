/*
 * Builds the policy text for a page and writes it into the page's HTML. One nonce from new_nonce
 * has to go to both page_policy and prepare_page within a load: the browser compares the nonce in
 * the policy with the one on each tag, and refuses inline code when they differ.
 */
#include "shell/content_policy.h"

#include <openssl/rand.h>

#include <QByteArray>

#include <array>
#include <stdexcept>

namespace shell {

std::string new_nonce() {
  // 16 random bytes become 24 base64 characters.
  std::array<unsigned char, 16> bytes{};
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) throw std::runtime_error("no randomness for nonce");
  return QByteArray(reinterpret_cast<const char*>(bytes.data()), bytes.size()).toBase64().toStdString();
}

std::string page_policy(const std::vector<PolicyDirective>& directives, std::span<const std::string_view> global_hashes,
                        std::span<const std::string_view> page_hashes, std::string_view nonce) {
  std::string out;
  for (const auto& [name, sources] : directives) {
    if (!out.empty()) out += "; ";
    out += name;
    for (const auto& s : sources) out += " " + s;
    // Hashes and nonce are added to this directive alone, after its configured sources, as in
    // "default-src 'self'; script-src 'self' 'nonce-...'".
    if (name == "script-src") {
      for (auto h : global_hashes) (out += " ") += h;
      for (auto h : page_hashes) (out += " ") += h;
      out += " 'nonce-";
      out += nonce;
      out += "'";
    }
  }
  return out;
}

namespace {
// The value sits between double quotes, so those must be escaped; the single quotes of CSP
// keywords can stay.
std::string html_attribute_escape(std::string_view v) {
  std::string out;
  for (char c : v) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return out;
}

// Position just after the opening <head ...> tag, or npos.
std::size_t after_head_tag(std::string_view html) {
  for (std::size_t pos = 0; (pos = html.find('<', pos)) != std::string_view::npos; ++pos) {
    auto tag = html.substr(pos + 1, 5);
    // Setting bit 0x20 lower-cases an ASCII letter, so <HEAD> matches as well. The fifth character
    // keeps <header> from being taken for <head>.
    if (tag.size() == 5 && (tag[0] | 0x20) == 'h' && (tag[1] | 0x20) == 'e' && (tag[2] | 0x20) == 'a' &&
        (tag[3] | 0x20) == 'd' && (tag[4] == '>' || tag[4] == ' ' || tag[4] == '\n' || tag[4] == '\t')) {
      auto end = html.find('>', pos);
      return end == std::string_view::npos ? end : end + 1;
    }
  }
  return std::string_view::npos;
}
}  // namespace

std::string prepare_page(std::string_view html, std::string_view policy, std::string_view nonce) {
  std::string page;
  page.reserve(html.size() + policy.size() + 96);
  for (std::size_t pos = 0;;) {
    auto hit = html.find(kNoncePlaceholder, pos);
    page.append(html.substr(pos, hit == std::string_view::npos ? std::string_view::npos : hit - pos));
    if (hit == std::string_view::npos) break;
    page.append(nonce);
    // Resuming behind the placeholder means the inserted nonce is not scanned again.
    pos = hit + kNoncePlaceholder.size();
  }
  const std::string meta =
      "<meta http-equiv=\"Content-Security-Policy\" content=\"" + html_attribute_escape(policy) + "\">";
  // Searched in the filled page, not in html, because the replacements have shifted the offsets.
  auto at = after_head_tag(page);
  if (at == std::string::npos) {
    // A page without <head>: the policy still has to come before any script.
    auto html_tag = page.find("<html");
    // An <html tag that is never closed also gives the start of the page, as npos + 1 wraps to 0.
    at = html_tag == std::string::npos ? 0 : page.find('>', html_tag) + 1;
  }
  page.insert(at, meta);
  return page;
}

}  // namespace shell
