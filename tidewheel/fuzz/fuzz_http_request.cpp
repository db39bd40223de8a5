// Request assembly from arbitrary bytes, fed in pieces whose sizes the input picks,
// with follow-up requests assembled from the bytes each complete request leaves.
// Whatever the pieces, the outcome must equal that of feeding everything at once.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "proto/http.hpp"

namespace {

using tidewheel::ByteSpan;
using tidewheel::Bytes;
using tidewheel::proto::HttpRequest;

struct Outcome {
  std::vector<std::string> requests;  // method, url, body of each complete request
  std::string error;                  // text of the failure that ended assembly
  bool operator==(const Outcome&) const = default;
};

std::string describe(const HttpRequest& r) {
  std::string out = r.method().value_or("") + ' ' + r.url().value_or("") + ' ';
  if (r.content_length() && *r.content_length() > 0 && (!r.body() || r.body()->size() != *r.content_length())) {
    std::abort();  // a complete request always holds exactly Content-Length bytes of body
  }
  if (r.body()) out.append(r.body()->begin(), r.body()->end());
  return out;
}

// Feeds the pieces like the connection task: after each complete request the
// remaining bytes start the next one.
Outcome assemble(const std::vector<ByteSpan>& pieces) {
  Outcome outcome;
  HttpRequest request;
  for (ByteSpan piece : pieces) {
    auto added = request.add_data(piece);
    while (added && request.complete()) {
      outcome.requests.push_back(describe(request));
      Bytes rest = request.take_remaining();
      request = HttpRequest{};
      if (rest.empty() || outcome.requests.size() > 64) break;
      added = request.add_data(rest);
    }
    if (!added) {
      outcome.error = added.error().to_string();
      return outcome;
    }
    if (outcome.requests.size() > 64) return outcome;
  }
  return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::uint8_t pattern = data[0];
  const ByteSpan input(data + 1, size - 1);

  std::vector<ByteSpan> pieces;
  std::size_t pos = 0;
  std::size_t step = 0;
  while (pos < input.size()) {
    // Piece sizes from 1 to 16, cycling through the bits of the first byte.
    const std::size_t length = std::min<std::size_t>(input.size() - pos, 1 + ((pattern >> (step % 5)) & 15));
    pieces.push_back(input.subspan(pos, length));
    pos += length;
    ++step;
  }
  const Outcome split = assemble(pieces);
  const Outcome whole = assemble({input});
  if (!(split == whole)) std::abort();
  return 0;
}
