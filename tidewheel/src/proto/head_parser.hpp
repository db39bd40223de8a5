// Strict, incremental parser of one request head: request line and header fields.
// It accepts exactly HTTP/1.0, HTTP/1.1 and RTSP/1.0 as the version and rewrites
// nothing. Lines end with CR LF or a bare LF; a CR must be followed by LF. Bytes are fed in pieces as they arrive; each byte is looked at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tidewheel::proto {

struct HeaderField {
  std::string name;   // as sent
  std::string value;  // raw bytes, surrounding blanks removed
};

struct RequestHead {
  std::string method;
  std::string target;
  std::string version;
  std::vector<HeaderField> headers;
};

// The parser's error texts; fixed, and part of the 400 path's log.
namespace head_error {
inline constexpr std::string_view kMethod = "invalid method token";
inline constexpr std::string_view kTarget = "invalid request target";
inline constexpr std::string_view kVersion = "invalid protocol version";
inline constexpr std::string_view kHeaderName = "invalid header name";
inline constexpr std::string_view kHeaderValue = "invalid header value";
inline constexpr std::string_view kLineEnding = "invalid line ending";
inline constexpr std::string_view kTooManyHeaders = "too many headers";
}  // namespace head_error

class HeadParser {
 public:
  enum class Status { Incomplete, Complete, Error };
  struct Step {
    Status status;
    std::size_t consumed;  // bytes of this input that belong to the head (all of them unless Complete)
  };

  explicit HeadParser(std::size_t max_headers = 64) : max_headers_(max_headers) {}

  Step feed(std::span<const std::uint8_t> bytes);

  const RequestHead& head() const noexcept { return head_; }
  std::string_view error() const noexcept { return error_; }
  // Bytes of head taken so far (the whole head once complete).
  std::size_t head_length() const noexcept { return total_; }

 private:
  enum class State {
    Start, StartLf, Method, Target, Version, RequestLineLf,
    LineStart, Name, ValueStart, Value, HeaderLf, FinalLf, Done, Failed,
  };
  Step fail(std::string_view text, std::size_t consumed);

  std::size_t max_headers_;
  State state_ = State::Start;
  RequestHead head_;
  std::string_view error_;
  std::size_t total_ = 0;
};

}  // namespace tidewheel::proto
