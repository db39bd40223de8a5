// The RTP audio stream of an AirPlay 1 style session: packets over UDP (data,
// resends on the control socket, the timing exchange) or RTSP-interleaved
// frames over one TCP connection, through the reorder ring, down-mixed and
// resampled to the application's output, delivered as the ring releases them.
// No playout clock: audio goes out the moment the ring lets it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>

#include <asio/any_io_executor.hpp>
#include <asio/ip/address.hpp>
#include <asio/ip/tcp.hpp>

#include "raop/audio_payload.hpp"
#include "raop/rtp_ring.hpp"
#include "raop/stream_control.hpp"
#include "tidewheel/raop/types.hpp"
#include "tidewheel/result.hpp"

namespace tidewheel::raop {

struct RtpStreamConfig {
  std::string remote;  // the session description's connection line, for the log
  std::string rtpmap;
  std::optional<std::string> fmtp;
  AudioOutputConfig output;
  asio::ip::tcp::endpoint sender_addr;  // the control connection's peer
  asio::ip::address local_ip;           // where the sender reached us
  std::optional<RtpKey> encryption;
};

// The sender's address bytes from an SDP connection address ("IP6 " skipped):
// 4 or 16 bytes, empty when it is not an address.
Bytes remote_addr_bytes(std::string_view text);

class RaopRtpStream final : public RaopRtp {
 public:
  struct Ports {
    std::uint16_t control = 0;
    std::uint16_t timing = 0;
    std::uint16_t data = 0;
  };

  // None when the ring cannot be built (codec unsupported or malformed).
  static std::unique_ptr<RaopRtpStream> create(asio::any_io_executor executor,
                                               std::shared_ptr<const AudioHandler> handler, RtpStreamConfig config);
  ~RaopRtpStream() override;

  Result<Ports> start(bool use_udp, std::uint16_t control_rport, std::uint16_t timing_rport);
  void flush(std::int32_t seq) override;
  void stop() override;

  std::uint32_t sample_rate() const noexcept { return sample_rate_; }
  std::uint8_t channels() const noexcept { return channels_; }
  const Ports& ports() const noexcept { return ports_; }

  struct Core;
  struct Task;

 private:
  RaopRtpStream(asio::any_io_executor executor, std::shared_ptr<const AudioHandler> handler, RtpStreamConfig config,
                RaopBuffer ring);
  void end_task();

  asio::any_io_executor executor_;
  std::shared_ptr<const AudioHandler> handler_;
  RtpStreamConfig config_;
  std::uint32_t sample_rate_ = 0;
  std::uint8_t channels_ = 0;
  std::shared_ptr<Core> core_;
  std::function<void()> stop_task_;
  std::function<void()> apply_flush_;
  std::uint16_t control_rport_ = 0;
  Ports ports_;
};

}  // namespace tidewheel::raop
