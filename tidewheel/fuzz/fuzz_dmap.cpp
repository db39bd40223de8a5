// DMAP bodies of SET_PARAMETER: the reader never reads past the body and only
// keeps texts that are valid UTF-8.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "tidewheel/raop/types.hpp"
#include "util/utf8.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto meta = tidewheel::raop::TrackMetadata::from_dmap({data, size});
  for (const auto* text : {&meta.title, &meta.artist, &meta.album, &meta.genre}) {
    if (*text && tidewheel::util::utf8_lossy(**text) != **text) std::abort();
  }
  return 0;
}
