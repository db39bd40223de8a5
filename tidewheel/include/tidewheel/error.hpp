// TidewheelError: the library's one error type, wrapping five error families.
// Display texts are fixed by the receiver's contract; to_string() gives them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <variant>

namespace tidewheel {

// Configuration and capacity errors of the server object.
struct ServerError {
  struct MaxClients { std::size_t count; };
  struct InvalidHardwareAddress { std::size_t length; };
  struct InvalidPasswordLength { std::size_t length; };
  struct InvalidConfig { std::string_view message; };  // always a static text

  std::variant<MaxClients, InvalidHardwareAddress, InvalidPasswordLength, InvalidConfig> value;

  std::string to_string() const;
};

// Key, pairing and cipher errors.
struct CryptoError {
  struct RsaKey { std::string message; };
  struct RsaDecrypt {};
  struct PairingHandshake { std::string message; };
  struct PairingVerify {};
  struct Aes { std::string message; };

  std::variant<RsaKey, RsaDecrypt, PairingHandshake, PairingVerify, Aes> value;

  std::string to_string() const;
  // Case name with its text in parentheses, e.g. PairingHandshake("x"); RsaDecrypt alone.
  std::string debug_string() const;
};

// Socket and service-registration errors.
struct NetworkError {
  struct Io { std::error_code code; };
  struct Mdns { std::string message; };
  struct Bind { std::uint16_t port; };

  std::variant<Io, Mdns, Bind> value;

  std::string to_string() const;
};

// Malformed or unsupported requests and bodies.
struct ProtocolError {
  struct InvalidRequest { std::string message; };
  struct Sdp { std::string message; };
  struct Plist { std::string message; };
  struct IncompleteRequest {};

  std::variant<InvalidRequest, Sdp, Plist, IncompleteRequest> value;

  std::string to_string() const;
};

struct CodecError {
  struct UnsupportedFormat { std::string message; };

  std::variant<UnsupportedFormat> value;

  std::string to_string() const;
};

class TidewheelError {
 public:
  using Value = std::variant<ServerError, CryptoError, NetworkError, ProtocolError, CodecError>;

  TidewheelError(ServerError e) : value_(std::move(e)) {}      // NOLINT(implicit)
  TidewheelError(CryptoError e) : value_(std::move(e)) {}      // NOLINT(implicit)
  TidewheelError(NetworkError e) : value_(std::move(e)) {}     // NOLINT(implicit)
  TidewheelError(ProtocolError e) : value_(std::move(e)) {}    // NOLINT(implicit)
  TidewheelError(CodecError e) : value_(std::move(e)) {}       // NOLINT(implicit)

  const Value& value() const noexcept { return value_; }

  template <typename Family>
  const Family* as() const noexcept { return std::get_if<Family>(&value_); }

  // True when this is the given case of its family, e.g. is<CryptoError::RsaDecrypt>().
  template <typename Case>
  bool is() const noexcept;

  // Display form: the family's prefix followed by the inner error's text.
  std::string to_string() const;

 private:
  Value value_;
};

namespace detail {
template <typename T, typename Variant>
struct is_alternative : std::false_type {};
template <typename T, typename... Ts>
struct is_alternative<T, std::variant<Ts...>> : std::bool_constant<(std::is_same_v<T, Ts> || ...)> {};
}  // namespace detail

template <typename Case>
bool TidewheelError::is() const noexcept {
  return std::visit(
      [](const auto& family) {
        using Inner = std::decay_t<decltype(family.value)>;
        if constexpr (detail::is_alternative<Case, Inner>::value) {
          return std::holds_alternative<Case>(family.value);
        } else {
          return false;
        }
      },
      value_);
}

// Shorthands for the errors raised most often.
inline TidewheelError pairing_handshake_error(std::string message) {
  return CryptoError{CryptoError::PairingHandshake{std::move(message)}};
}
inline TidewheelError invalid_request_error(std::string message) {
  return ProtocolError{ProtocolError::InvalidRequest{std::move(message)}};
}
inline TidewheelError io_error(std::error_code code) {
  return NetworkError{NetworkError::Io{code}};
}

}  // namespace tidewheel
