/*
 * Turns the library's error values into text. Each error class wraps a variant of small structs,
 * and its method visits that variant to build a line from the active alternative. TidewheelError
 * sits on top: it names the group and appends the text of the inner error, so the final message
 * grows from the inside out. CryptoError also has a debug form, which shows the alternative's name
 * and its quoted payload.
 */
#include "tidewheel/error.hpp"

#include <string>

namespace tidewheel {
namespace {

// Merges several lambdas into one callable, so that std::visit picks the branch by the
// alternative's type. An alternative that no branch accepts is a compile error, so adding one to a
// variant forces an update here.
template <typename... Fs>
struct Overloaded : Fs... {
  using Fs::operator()...;
};
// Lets Overloaded{...} deduce its bases from the lambdas, whose types cannot be written out.
template <typename... Fs>
Overloaded(Fs...) -> Overloaded<Fs...>;

// Debug form of a text payload: quoted, with quotes and backslashes escaped.
std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    // The backslash goes in before the character it protects: a"b becomes "a\"b". Other
    // characters, line breaks included, pass through unchanged.
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
  return out;
}

}  // namespace

// std::visit needs the same return type from every branch, so each one has to yield a std::string;
// a bare literal in one of them would not compile.
std::string ServerError::to_string() const {
  return std::visit(
      Overloaded{
          [](const MaxClients& e) { return "max clients reached (" + std::to_string(e.count) + ")"; },
          [](const InvalidHardwareAddress& e) {
            return "invalid hardware address length: " + std::to_string(e.length);
          },
          [](const InvalidPasswordLength& e) {
            return "invalid password length: " + std::to_string(e.length);
          },
          [](const InvalidConfig& e) { return "invalid server configuration: " + std::string(e.message); },
      },
      value);
}

std::string CryptoError::to_string() const {
  return std::visit(Overloaded{
                        [](const RsaKey& e) { return "RSA key error: " + e.message; },
                        [](const RsaDecrypt&) { return std::string("RSA decryption failed"); },
                        [](const PairingHandshake& e) { return "pairing handshake failed: " + e.message; },
                        [](const PairingVerify&) { return std::string("pairing verification failed"); },
                        [](const Aes& e) { return "AES error: " + e.message; },
                    },
                    value);
}

std::string CryptoError::debug_string() const {
  return std::visit(Overloaded{
                        [](const RsaKey& e) { return "RsaKey(" + quoted(e.message) + ")"; },
                        [](const RsaDecrypt&) { return std::string("RsaDecrypt"); },
                        [](const PairingHandshake& e) { return "PairingHandshake(" + quoted(e.message) + ")"; },
                        [](const PairingVerify&) { return std::string("PairingVerify"); },
                        [](const Aes& e) { return "Aes(" + quoted(e.message) + ")"; },
                    },
                    value);
}

// The Io text comes from the error code's own category, so its wording can differ between systems.
std::string NetworkError::to_string() const {
  return std::visit(Overloaded{
                        [](const Io& e) { return "I/O error: " + e.code.message(); },
                        [](const Mdns& e) { return "mDNS registration failed: " + e.message; },
                        [](const Bind& e) { return "bind failed on port " + std::to_string(e.port); },
                    },
                    value);
}

std::string ProtocolError::to_string() const {
  return std::visit(Overloaded{
                        [](const InvalidRequest& e) { return "invalid RTSP request: " + e.message; },
                        [](const Sdp& e) { return "SDP parse error: " + e.message; },
                        [](const Plist& e) { return "plist parse error: " + e.message; },
                        [](const IncompleteRequest&) { return std::string("incomplete request"); },
                    },
                    value);
}

// The single alternative is still visited, so a second one cannot be added without giving it a
// text.
std::string CodecError::to_string() const {
  return std::visit(
      Overloaded{[](const UnsupportedFormat& e) { return "unsupported format: " + e.message; }}, value);
}

// Prefixes add up: a Bind error for port 7000 reads "network error: bind failed on port 7000".
std::string TidewheelError::to_string() const {
  return std::visit(Overloaded{
                        [](const ServerError& e) { return "server error: " + e.to_string(); },
                        [](const CryptoError& e) { return "crypto error: " + e.to_string(); },
                        [](const NetworkError& e) { return "network error: " + e.to_string(); },
                        [](const ProtocolError& e) { return "protocol error: " + e.to_string(); },
                        [](const CodecError& e) { return "codec error: " + e.to_string(); },
                    },
                    value_);
}

}  // namespace tidewheel
