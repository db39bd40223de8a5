/*
 * Assembles requests and builds replies. add_data feeds the head parser until the head is
 * complete, copies out and checks its fields, then collects the body in a buffer until the
 * declared length is reached. Bytes beyond that stay in the buffer for take_remaining, whose
 * result can be fed to the next request. A reply is written straight into one byte vector, so the
 * order of calls is the order on the wire: status line, headers, then finish.
 */
#include "proto/http.hpp"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <memory>
#include <utility>

#include "util/utf8.hpp"

namespace tidewheel::proto {
namespace {

// Independent of the locale; bytes outside A to Z are left alone.
std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace

std::optional<std::uint64_t> parse_content_length(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, so nothing wraps. With value 1844674407370955161 a digit of 5 just
    // reaches the 64-bit maximum, and a 6 is refused.
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

Result<void> HttpRequest::add_data(ByteSpan bytes) {
  if (complete_) return ok();

  if (!headers_complete_) {
    // Parse first; the 64 KiB limit applies to the head alone, so a small complete
    // head followed by a large body in one piece is accepted.
    const std::size_t room = kMaxHeadBytes - parser_.head_length();
    // The parser never gets more than the room left, so its head length stays within the limit and
    // the subtraction above cannot wrap.
    const ByteSpan head_part = bytes.first(std::min(bytes.size(), room));
    const auto step = parser_.feed(head_part);
    if (step.status == HeadParser::Status::Error) {
      parse_error_ = std::string(parser_.error());
      return Err{invalid_request_error(*parse_error_)};
    }
    if (step.status == HeadParser::Status::Incomplete) {
      // A head of exactly 64 KiB that is still unfinished is tolerated until one more byte
      // arrives.
      if (bytes.size() > room) return Err{invalid_request_error("request headers exceed 64 KiB")};
      return ok();
    }

    const RequestHead& head = parser_.head();
    method_ = head.method;
    url_ = util::utf8_lossy(head.target);
    version_ = head.version;
    std::size_t length_fields = 0;
    for (const auto& field : head.headers) {
      std::string name = ascii_lower(field.name);
      // Counted here because the map keeps only one entry per name and would hide a duplicate.
      if (name == "content-length") ++length_fields;
      headers_.insert_or_assign(std::move(name), util::utf8_lossy(field.value));
    }
    // A length that does not parse, or two of them, leaves the end of the body
    // unknown: reading on would take the body's bytes for the next request.
    if (length_fields > 1) return Err{invalid_request_error("duplicate Content-Length")};
    if (const auto it = headers_.find("content-length"); it != headers_.end()) {
      content_length_ = parse_content_length(it->second);
      if (!content_length_) return Err{invalid_request_error("invalid Content-Length")};
      if (*content_length_ > kMaxBodyBytes) return Err{invalid_request_error("request body exceeds 32 MiB")};
    }
    // Set only after the checks. A request rejected by them stays rejected: on the next call the
    // parser reports Complete again and the same checks fail.
    headers_complete_ = true;
    bytes = bytes.subspan(step.consumed);
  }

  // Without a declared length the request is complete at once, and everything buffered belongs to
  // the next one.
  const std::uint64_t length = content_length_.value_or(0);
  // Grow towards the declared length and never past it, so that a large body is
  // held once at its own size; the declared length alone allocates nothing.
  const std::size_t needed = buffer_.size() + bytes.size();
  // Doubling keeps many small pieces cheap. With length 1000, capacity 100 and 150 bytes needed it
  // asks for 200; at capacity 800 it asks for 1000, not 1600.
  if (needed > buffer_.capacity() && buffer_.size() < length) {
    buffer_.reserve(static_cast<std::size_t>(
        std::min<std::uint64_t>(length, std::max<std::uint64_t>(needed, 2 * std::uint64_t{buffer_.capacity()}))));
  }
  buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());

  if (buffer_.size() < length) return ok();
  // With a length of 0 the body stays unset rather than empty.
  if (length > 0) {
    // The body keeps the buffer itself; only what follows it is copied out.
    const auto body_end = buffer_.begin() + static_cast<std::ptrdiff_t>(length);
    Bytes rest(body_end, buffer_.end());
    buffer_.erase(body_end, buffer_.end());
    body_ = std::move(buffer_);
    buffer_ = std::move(rest);
  }
  complete_ = true;
  return ok();
}

std::uint64_t HttpRequest::body_bytes_missing() const noexcept {
  if (!headers_complete_ || complete_) return 0;
  // Cannot wrap: while the request is incomplete, the buffer is shorter than the declared length.
  return content_length_.value_or(0) - buffer_.size();
}

std::optional<std::string> HttpRequest::header(std::string_view name) const {
  const auto it = headers_.find(ascii_lower(name));
  if (it == headers_.end()) return std::nullopt;
  return it->second;
}

Bytes HttpRequest::take_remaining() {
  if (!complete_) return {};
  // Leaves the buffer empty, so a second call returns nothing.
  return std::exchange(buffer_, Bytes{});
}

HttpResponse::HttpResponse(std::string_view protocol, std::uint16_t status, std::string_view reason)
    : status_(status) {
  bytes_.reserve(1024);
  append(protocol);
  append(" ");
  append(std::to_string(status));
  append(" ");
  append(reason);
  append("\r\n");
}

void HttpResponse::append(std::string_view text) { bytes_.insert(bytes_.end(), text.begin(), text.end()); }

void HttpResponse::add_header(std::string_view name, std::string_view value) {
  append(name);
  append(": ");
  append(value);
  append("\r\n");
}

// Must be called before finish, because it adds a header.
std::optional<Bytes> HttpResponse::set_plist_body(plist_t dict) {
  if (dict == nullptr) return std::nullopt;
  char* data = nullptr;
  std::uint32_t length = 0;
  plist_to_bin(dict, &data, &length);
  if (data == nullptr) return std::nullopt;
  // The library allocated the data, so its own function frees it on every way out; the result is a
  // copy.
  const std::unique_ptr<char, void (*)(char*)> owned(data, plist_to_bin_free);
  add_header("Content-Type", "application/x-apple-binary-plist");
  return Bytes(reinterpret_cast<const std::uint8_t*>(data), reinterpret_cast<const std::uint8_t*>(data) + length);
}

void HttpResponse::finish(ByteSpan body) {
  if (!body.empty()) {
    append("Content-Length: ");
    append(std::to_string(body.size()));
    append("\r\n");
  }
  // This empty line closes the head, so no header may be added afterwards.
  append("\r\n");
  bytes_.insert(bytes_.end(), body.begin(), body.end());
  finished_ = true;
}

}  // namespace tidewheel::proto
