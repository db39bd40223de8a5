// HTTP and RTSP messages of the control connection: HttpRequest assembles one
// request from bytes as they arrive; HttpResponse builds the bytes of one reply.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <plist/plist.h>

#include "proto/head_parser.hpp"
#include "tidewheel/bytes.hpp"
#include "tidewheel/result.hpp"

namespace tidewheel::proto {

class HttpRequest {
 public:
  static constexpr std::size_t kMaxHeadBytes = 65536;
  static constexpr std::uint64_t kMaxBodyBytes = 33554432;
  static constexpr std::size_t kMaxHeaders = 64;

  HttpRequest() : parser_(kMaxHeaders) {}

  // Feeds bytes. Fails with ProtocolError::InvalidRequest on a malformed head, a
  // head over 64 KiB, a Content-Length that is not a plain unsigned number, two
  // Content-Length fields or a Content-Length over 32 MiB. Bytes given after the
  // request is complete are ignored.
  Result<void> add_data(ByteSpan bytes);

  // Case-insensitive lookup; a repeated header yields its last value.
  std::optional<std::string> header(std::string_view name) const;

  const std::optional<std::string>& method() const noexcept { return method_; }
  const std::optional<std::string>& url() const noexcept { return url_; }
  const std::optional<std::string>& version() const noexcept { return version_; }
  const std::map<std::string, std::string>& headers() const noexcept { return headers_; }
  const std::optional<std::uint64_t>& content_length() const noexcept { return content_length_; }
  const std::optional<Bytes>& body() const noexcept { return body_; }
  const std::optional<std::string>& parse_error() const noexcept { return parse_error_; }
  bool complete() const noexcept { return complete_; }
  bool headers_complete() const noexcept { return headers_complete_; }

  // Bytes buffered after the head (body and what follows it).
  std::size_t buffered() const noexcept { return buffer_.size(); }
  // Body bytes still to come once the head is parsed; 0 before and once complete.
  std::uint64_t body_bytes_missing() const noexcept;
  // Once complete: the bytes that followed the request (after the first
  // Content-Length bytes; all of them when there was no Content-Length). They
  // belong to the next request.
  Bytes take_remaining();

 private:
  HeadParser parser_;
  Bytes buffer_;
  bool complete_ = false;
  bool headers_complete_ = false;
  std::optional<std::string> method_;
  std::optional<std::string> url_;
  std::optional<std::string> version_;
  std::map<std::string, std::string> headers_;
  std::optional<std::uint64_t> content_length_;
  std::optional<Bytes> body_;
  std::optional<std::string> parse_error_;
};

// An unsigned decimal number: optional leading "+", one or more ASCII digits,
// nothing else, no overflow.
std::optional<std::uint64_t> parse_content_length(std::string_view text);

class HttpResponse {
 public:
  // Status line: protocol, blank, status, blank, reason, CR LF.
  HttpResponse(std::string_view protocol, std::uint16_t status, std::string_view reason);

  // Appends "name: value" CR LF; no checking, no merging.
  void add_header(std::string_view name, std::string_view value);

  // Serializes a dictionary as a binary property list. On success adds the
  // binary-plist Content-Type and returns the bytes for finish(); on failure adds
  // nothing and returns nothing. The dictionary stays the caller's.
  std::optional<Bytes> set_plist_body(plist_t dict);

  // Ends the head; a non-empty body adds Content-Length and the body.
  void finish(ByteSpan body = {});
  void finish(const Bytes& body) { finish(ByteSpan(body)); }
  void finish(const std::optional<Bytes>& body) { finish(body ? ByteSpan(*body) : ByteSpan()); }

  const Bytes& bytes() const noexcept { return bytes_; }
  std::uint16_t status() const noexcept { return status_; }
  bool finished() const noexcept { return finished_; }
  bool close_after_write() const noexcept { return close_after_write_; }
  void set_close_after_write(bool value) noexcept { close_after_write_ = value; }

 private:
  void append(std::string_view text);

  Bytes bytes_;
  std::uint16_t status_;
  bool finished_ = false;
  bool close_after_write_ = false;
};

}  // namespace tidewheel::proto
