// Fewer output channels than the source has: a real down-mix, never samples at
// the source's channel count under a smaller announced count.
#pragma once

#include <span>
#include <vector>

namespace tidewheel::codec {

// The -3 dB weight of centre and surround channels in the stereo down-mix.
inline constexpr float kDownmixWeight = 0.707f;

// Interleaved samples at `source_channels` to interleaved samples at
// `output_channels`; a trailing partial frame is dropped. With as many output
// channels as source channels (or more) the samples pass unchanged.
//  - to stereo: 5.1 and 7.1 fold centre and surrounds in at 0.707 (the
//    low-frequency channel is left out); other layouts keep their first two
//    channels; results are clamped to [-1, 1];
//  - to mono: the mean of that stereo down-mix;
//  - to three or more: the stereo down-mix in the first two channels, silence
//    in the others.
std::vector<float> downmix(std::span<const float> samples, unsigned source_channels, unsigned output_channels);
// The same without a copy where the samples pass unchanged (then it returns `samples`
// itself); a real down-mix is written into `area`, whose memory is kept for the next call.
std::span<const float> downmix_into(std::span<const float> samples, unsigned source_channels,
                                    unsigned output_channels, std::vector<float>& area);

}  // namespace tidewheel::codec
