/*
 * Parses a request head one byte at a time with a state machine. feed switches on the current
 * state, appends accepted bytes to the head and moves on, so input may be split at any point, even
 * between CR and LF. Complete and Error are final: later calls consume nothing and give the same
 * status. The running total of consumed bytes lets the caller limit the size of the head.
 */
#include "proto/head_parser.hpp"

#include <array>

namespace tidewheel::proto {
namespace {

// token characters of RFC 9110
constexpr std::array<bool, 256> make_tchar() {
  std::array<bool, 256> t{};
  for (int c = '0'; c <= '9'; ++c) t[c] = true;
  for (int c = 'a'; c <= 'z'; ++c) t[c] = true;
  for (int c = 'A'; c <= 'Z'; ++c) t[c] = true;
  // The cast keeps the index non-negative where char is signed.
  for (char c : std::string_view("!#$%&'*+-.^_`|~")) t[static_cast<unsigned char>(c)] = true;
  return t;
}
constexpr auto kTchar = make_tchar();

// Blanks, control characters and DEL are refused; bytes from 0x80 up pass, so raw UTF-8 is let
// through undecoded.
bool is_target_byte(std::uint8_t c) { return (c >= 0x21 && c <= 0x7E) || c >= 0x80; }
bool is_value_byte(std::uint8_t c) { return c == '\t' || (c >= 0x20 && c <= 0x7E) || c >= 0x80; }

constexpr std::array<std::string_view, 3> kVersions = {"HTTP/1.0", "HTTP/1.1", "RTSP/1.0"};

// Tests whether the text so far can still become an accepted version: "RTSP/1" passes, "RTSP/2"
// fails at its last character.
bool version_prefix_ok(const std::string& v) {
  for (auto candidate : kVersions) {
    if (v.size() <= candidate.size() && candidate.substr(0, v.size()) == v) return true;
  }
  return false;
}

void trim_trailing_blanks(std::string& s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
}

}  // namespace

// The consumed count includes the offending byte. Only a view of the text is stored, so it must
// outlive the parser, as the head_error constants do.
HeadParser::Step HeadParser::fail(std::string_view text, std::size_t consumed) {
  state_ = State::Failed;
  error_ = text;
  total_ += consumed;
  return {Status::Error, consumed};
}

HeadParser::Step HeadParser::feed(std::span<const std::uint8_t> bytes) {
  if (state_ == State::Done) return {Status::Complete, 0};
  if (state_ == State::Failed) return {Status::Error, 0};

  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const std::uint8_t c = bytes[i];
    const char ch = static_cast<char>(c);
    switch (state_) {
      case State::Start:
        // Empty lines before the request line are ignored (a CRLF left after a body).
        if (c == '\r') {
          state_ = State::StartLf;
        } else if (c == '\n') {
          // a bare LF ends a line as well, as in common HTTP parsers
        } else if (kTchar[c]) {
          head_.method += ch;
          state_ = State::Method;
        } else {
          return fail(head_error::kMethod, i + 1);
        }
        break;
      case State::StartLf:
        if (c != '\n') return fail(head_error::kLineEnding, i + 1);
        state_ = State::Start;
        break;
      case State::Method:
        if (c == ' ') {
          state_ = State::Target;
        } else if (kTchar[c]) {
          head_.method += ch;
        } else {
          return fail(head_error::kMethod, i + 1);
        }
        break;
      case State::Target:
        // A blank ends only a non-empty target. A second blank after the method therefore falls
        // through to the byte test and fails.
        if (c == ' ' && !head_.target.empty()) {
          state_ = State::Version;
        } else if (is_target_byte(c)) {
          head_.target += ch;
        } else {
          return fail(head_error::kTarget, i + 1);
        }
        break;
      case State::Version:
        // All accepted versions are 8 characters long. A line end that comes earlier is appended
        // like any other byte and then fails the prefix test.
        if (c == '\r' && head_.version.size() == 8) {
          state_ = State::RequestLineLf;
        } else if (c == '\n' && head_.version.size() == 8) {
          state_ = State::LineStart;
        } else {
          head_.version += ch;
          if (head_.version.size() > 8 || !version_prefix_ok(head_.version)) return fail(head_error::kVersion, i + 1);
        }
        break;
      case State::RequestLineLf:
      case State::HeaderLf:
        if (c != '\n') return fail(head_error::kLineEnding, i + 1);
        state_ = State::LineStart;
        break;
      // Every line after the request line begins here: an empty one ends the head, a token
      // character opens a new field.
      case State::LineStart:
        if (c == '\r') {
          state_ = State::FinalLf;
        } else if (c == '\n') {
          state_ = State::Done;
          total_ += i + 1;
          // Bytes after this LF are not consumed; they belong to the body or the next request.
          return {Status::Complete, i + 1};
        } else if (kTchar[c]) {
          // Tested before the field is added, so with a limit of 64 the 65th field fails at its
          // first name character.
          if (head_.headers.size() >= max_headers_) return fail(head_error::kTooManyHeaders, i + 1);
          head_.headers.push_back({std::string(1, ch), {}});
          state_ = State::Name;
        } else {
          return fail(head_error::kHeaderName, i + 1);  // also a folded (continued) line
        }
        break;
      case State::Name:
        // A blank before the colon is not a token character, so "Name : x" is refused.
        if (c == ':') {
          state_ = State::ValueStart;
        } else if (kTchar[c]) {
          head_.headers.back().name += ch;
        } else {
          return fail(head_error::kHeaderName, i + 1);
        }
        break;
      case State::ValueStart:
      case State::Value:
        if (c == '\r') {
          // Blanks are stored as they arrive, since only the line end shows whether they were
          // trailing; inner ones stay.
          trim_trailing_blanks(head_.headers.back().value);
          state_ = State::HeaderLf;
        } else if (c == '\n') {
          trim_trailing_blanks(head_.headers.back().value);
          state_ = State::LineStart;
        } else if (state_ == State::ValueStart && (c == ' ' || c == '\t')) {
          // leading blanks are not part of the value
        } else if (is_value_byte(c)) {
          head_.headers.back().value += ch;
          // Leaving ValueStart at the first non-blank byte makes later blanks part of the value.
          state_ = State::Value;
        } else {
          return fail(head_error::kHeaderValue, i + 1);
        }
        break;
      case State::FinalLf:
        if (c != '\n') return fail(head_error::kLineEnding, i + 1);
        state_ = State::Done;
        total_ += i + 1;
        return {Status::Complete, i + 1};
      case State::Done:
      case State::Failed:
        break;  // unreachable: handled before the loop
    }
  }
  // The other exits add their own count, so each consumed byte is counted once.
  total_ += bytes.size();
  return {Status::Incomplete, bytes.size()};
}

}  // namespace tidewheel::proto
