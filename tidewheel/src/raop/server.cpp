/*
 * Checks the settings gathered by the builder, turns them into a receiver and runs it. A
 * successful build puts identity, keys and handlers into one RaopShared, which the HTTP server
 * holds as its callbacks and the accessors here read back. Starting binds the port first and
 * announces the receiver over mDNS afterwards, because the announcement carries the port really
 * bound. Stopping goes the other way round, withdrawing the announcement before the HTTP server.
 */
#include "tidewheel/raop/server.hpp"

#include <algorithm>

#include <asio/this_coro.hpp>
#include <fmt/format.h>

#include "crypto/ed25519.hpp"
#include "crypto/hash.hpp"
#include "net/mdns_service.hpp"
#include "net/ptp.hpp"
#include "net/server.hpp"
#include "raop/shared.hpp"
#include "tidewheel/config.hpp"
#include "util/random.hpp"

namespace tidewheel::raop {
namespace {

TidewheelError invalid_config(std::string_view message) {
  return ServerError{ServerError::InvalidConfig{message}};
}

// Joins the enum values as decimal numbers in list order, so values 0 and 1 give "0,1". An unset
// option takes the defaults, while a list that was set but is empty is an error.
template <typename T>
Result<std::string> advertisement_text(const std::optional<std::vector<T>>& values, std::vector<T> defaults,
                                       std::string_view empty_message, std::string_view duplicate_message) {
  const std::vector<T> list = values ? *values : std::move(defaults);
  if (list.empty()) return Err{invalid_config(empty_message)};
  std::string text;
  for (std::size_t i = 0; i < list.size(); ++i) {
    // Searches only the entries before i. For i = 0 that range is empty and find returns its end,
    // so the first entry never counts as a duplicate.
    if (std::find(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(i), list[i]) !=
        list.begin() + static_cast<std::ptrdiff_t>(i)) {
      return Err{invalid_config(duplicate_message)};
    }
    if (i) text += ',';
    text += std::to_string(static_cast<unsigned>(list[i]));
  }
  return text;
}

// Derives the identifier from the hardware address alone, so a fixed address gives the same
// identifier on every build. The first 16 bytes of the SHA-256 digest are laid out as a UUID.
std::string public_identifier_of(ByteSpan hardware_address) {
  const auto digest = crypto::sha256(hardware_address);
  std::array<std::uint8_t, 16> id{};
  std::copy_n(digest.begin(), 16, id.begin());
  // Sets the UUID version nibble to 4 and, in byte 8, the two variant bits to binary 10: 0xAB
  // becomes 0x4B here, and 0xFF becomes 0xBF there.
  id[6] = (id[6] & 0x0F) | 0x40;
  id[8] = (id[8] & 0x3F) | 0x80;
  std::string out;
  for (std::size_t i = 0; i < id.size(); ++i) {
    // Hyphens before these bytes give the 8-4-4-4-12 grouping of hex digits.
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += fmt::format("{:02x}", id[i]);
  }
  return out;
}

std::string device_id_of(ByteSpan hardware_address) {
  std::string out;
  for (std::size_t i = 0; i < hardware_address.size(); ++i) {
    if (i) out += ':';
    out += fmt::format("{:02x}", hardware_address[i]);
  }
  return out;
}

}  // namespace

struct RaopServer::Impl {
  // http is built from the member, not the parameter, which has been moved from by then. Members
  // are initialised in declaration order, so shared has to stay declared before http.
  explicit Impl(std::shared_ptr<RaopShared> s) : shared(std::move(s)), http(shared) {}
  std::shared_ptr<RaopShared> shared;
  net::HttpServer http;
  Ap1Advertisement ap1;
  AirPlayMode mode = AirPlayMode::AirPlay2;
  bool pin_set = false;
  // Empty until a start has registered every service it needs, and again after a stop.
  std::optional<net::MdnsService> services;
};

// Setters work on an rvalue builder and hand it on by move, so calls chain on a temporary while a
// named builder needs std::move. They only store the value; build does the checking.
#define TIDEWHEEL_SETTER(setting, type)                          \
  RaopServerBuilder RaopServerBuilder::setting(type value) && { \
    setting##_ = std::move(value);                               \
    return std::move(*this);                                     \
  }
TIDEWHEEL_SETTER(name, std::string)
TIDEWHEEL_SETTER(bind_addrs, std::vector<asio::ip::address>)
TIDEWHEEL_SETTER(port, std::uint16_t)
TIDEWHEEL_SETTER(try_next_ports, bool)
TIDEWHEEL_SETTER(hardware_address, Bytes)
TIDEWHEEL_SETTER(password, std::string)
TIDEWHEEL_SETTER(ap1_codecs, std::vector<Ap1Codec>)
TIDEWHEEL_SETTER(ap1_encryption, std::vector<Ap1Encryption>)
TIDEWHEEL_SETTER(pin, std::string)
TIDEWHEEL_SETTER(output_sample_rate, std::uint32_t)
TIDEWHEEL_SETTER(max_connections, std::size_t)
TIDEWHEEL_SETTER(connection_deadlines, ConnectionDeadlines)
TIDEWHEEL_SETTER(pairing_store, std::shared_ptr<PairingStore>)
TIDEWHEEL_SETTER(video_handler, std::shared_ptr<VideoHandler>)
TIDEWHEEL_SETTER(max_channels, std::uint8_t)
TIDEWHEEL_SETTER(mode, AirPlayMode)
#undef TIDEWHEEL_SETTER

Result<RaopServer> RaopServerBuilder::build(std::shared_ptr<AudioHandler> audio_handler) && {
  RaopServerBuilder b = std::move(*this);
  if (b.max_connections_ == 0) return Err{ServerError{ServerError::MaxClients{0}}};
  // The limit counts bytes, not characters: 64 pass, 65 are refused.
  if (b.password_ && b.password_->size() > 64) {
    return Err{ServerError{ServerError::InvalidPasswordLength{b.password_->size()}}};
  }
  if (b.mode_ == AirPlayMode::AirPlay2 && (b.ap1_codecs_ || b.ap1_encryption_)) {
    return Err{invalid_config("AP1 advertisement options require AirPlayMode::AirPlay1")};
  }
  // Runs in AirPlay 2 mode too, where both options are known to be unset by now and the defaults
  // go through.
  auto codecs = advertisement_text(b.ap1_codecs_, std::vector<Ap1Codec>{Ap1Codec::Pcm, Ap1Codec::Alac},
                                   "AP1 codec advertisement cannot be empty",
                                   "AP1 codec advertisement contains duplicates");
  if (!codecs) return Err{std::move(codecs).error()};
  auto encryption = advertisement_text(b.ap1_encryption_, std::vector<Ap1Encryption>{Ap1Encryption::None},
                                       "AP1 encryption advertisement cannot be empty",
                                       "AP1 encryption advertisement contains duplicates");
  if (!encryption) return Err{std::move(encryption).error()};

  auto rsa_key = config::receiver_rsa_key();
  if (!rsa_key) return Err{std::move(rsa_key).error()};
  auto legacy = crypto::Pairing::generate();
  if (!legacy) return Err{std::move(legacy).error()};

  Bytes hardware_address;
  if (b.hardware_address_) {
    if (b.hardware_address_->size() != 6) {
      return Err{ServerError{ServerError::InvalidHardwareAddress{b.hardware_address_->size()}}};
    }
    hardware_address = *b.hardware_address_;
  } else {
    // Without a configured address each build draws a new one, and the device id and public
    // identifier change with it.
    const auto random = util::random_array<6>();
    hardware_address.assign(random.begin(), random.end());
    // Locally administered, unicast.
    hardware_address[0] = static_cast<std::uint8_t>((hardware_address[0] & 0xFC) | 0x02);
  }

  auto store = b.pairing_store_ ? b.pairing_store_ : std::make_shared<MemoryPairingStore>();
  IdentitySeed seed;
  // A seed is generated and saved only when the store has none, so a store that keeps it gives the
  // receiver the same public key on later builds.
  if (auto loaded = store->load_identity()) {
    seed = *loaded;
  } else {
    seed = IdentitySeed(util::random_array<32>());
    store->save_identity(seed);
  }

  auto shared = std::make_shared<RaopShared>(std::move(*legacy));
  shared->hardware_address = hardware_address;
  // An empty password ends up the same as no password, since service_info tests only for
  // emptiness.
  shared->password = b.password_.value_or("");
  shared->public_identifier = public_identifier_of(hardware_address);
  shared->device_id = device_id_of(hardware_address);
  shared->name = b.name_;
  shared->pin = b.pin_;
  shared->output_sample_rate = b.output_sample_rate_;
  shared->max_channels = b.max_channels_;
  shared->rsa_key = std::move(*rsa_key);
  shared->audio_handler = std::move(audio_handler);
  shared->pairing_store = std::move(store);
  shared->video_handler = std::move(b.video_handler_);
  shared->identity_seed = seed;

  auto impl = std::make_unique<RaopServer::Impl>(shared);
  impl->http.bind_addrs = b.bind_addrs_;
  impl->http.port = b.port_;
  impl->http.try_next_ports = b.try_next_ports_;
  impl->http.max_connections = b.max_connections_;
  // Filled by position, so the order must follow the fields of net::ConnectionDeadlines.
  impl->http.deadlines = net::ConnectionDeadlines{b.connection_deadlines_.first_request,
                                                  b.connection_deadlines_.request, b.connection_deadlines_.session};
  impl->ap1 = Ap1Advertisement{std::move(*codecs), std::move(*encryption)};
  impl->mode = b.mode_;
  impl->pin_set = b.pin_.has_value();
  return RaopServer(std::move(impl));
}

RaopServer::RaopServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
RaopServer::RaopServer(RaopServer&&) noexcept = default;
RaopServer& RaopServer::operator=(RaopServer&&) noexcept = default;
RaopServer::~RaopServer() {
  // A moved-from server has no Impl and nothing to stop.
  if (impl_) stop_now();
}

Result<void> RaopServer::start_on(const asio::any_io_executor& executor) {
  // Each connection is handed the executor when it opens (conn_init); nothing
  // shared is rewritten here while connections of an earlier start read it.
  auto bound = impl_->http.start_on(executor);
  // Nothing is announced unless the bind succeeded; service_info below needs the bound port, which
  // can differ from the requested one when try_next_ports is set.
  if (!bound) return Err{std::move(bound).error()};

  if (impl_->mode == AirPlayMode::AirPlay2) net::ptp::spawn_ptp_sink(executor);

  if (!net::ptp::env_is_set("CI")) {
    const auto info = service_info();
    // The earlier registrations go first: announcing the same names while they
    // are still live would collide with ourselves.
    impl_->services.reset();
    // Registered through a local object and stored only once all registrations succeeded, so after
    // a failure impl_->services stays empty.
    net::MdnsService services;
    auto raop = services.register_raop(info);
    if (!raop) return Err{std::move(raop).error()};
    if (impl_->mode == AirPlayMode::AirPlay2) {
      auto airplay = services.register_airplay(info);
      if (!airplay) return Err{std::move(airplay).error()};
    }
    impl_->services = std::move(services);
  }
  return ok();
}

// Runs the server on the executor of the coroutine that awaits it.
asio::awaitable<Result<void>> RaopServer::start() { co_return start_on(co_await asio::this_coro::executor); }

// Withdraws the announcement first, so that senders are not pointed at a port that no longer
// answers. On a repeated call services is already empty and only the HTTP stop runs again.
void RaopServer::stop_now() {
  if (impl_->services) {
    impl_->services->unregister_raop();
    impl_->services->unregister_airplay();
    impl_->services.reset();
  }
  impl_->http.stop();
}

// The work is synchronous, but as a coroutine it does nothing until it is awaited.
asio::awaitable<void> RaopServer::stop() {
  stop_now();
  co_return;
}

// A snapshot for one registration: the port is meaningful only after the bind, and the pairing
// state is the one at the time of the call.
net::AirPlayServiceInfo RaopServer::service_info() const {
  const RaopShared& s = *impl_->shared;
  const bool password_set = !s.password.empty();
  if (impl_->mode == AirPlayMode::AirPlay1) {
    return net::AirPlayServiceInfo::new_with_ap1_advertisement(s.name, impl_->http.bound_port(), s.hardware_address,
                                                               password_set, impl_->ap1);
  }
  // The Ed25519 public key in hex, 64 digits for 32 bytes; it stays empty if no key can be made
  // from the seed.
  std::string pk;
  if (auto key = crypto::Ed25519Key::from_seed(s.identity_seed.span())) {
    for (auto byte : key->public_key()) pk += fmt::format("{:02x}", byte);
  }
  return net::AirPlayServiceInfo::new_airplay2(s.name, impl_->http.bound_port(), s.hardware_address, password_set,
                                               pk, s.public_identifier, impl_->pin_set,
                                               s.pairing_store->has_any_pairing());
}

// The caller becomes a co-owner, so the state can outlive the server.
std::shared_ptr<RaopShared> shared_state_of(const RaopServer& server) { return server.impl_->shared; }

const std::string& RaopServer::name() const { return impl_->shared->name; }
const Bytes& RaopServer::hardware_address() const { return impl_->shared->hardware_address; }
const std::string& RaopServer::device_id() const { return impl_->shared->device_id; }
const std::string& RaopServer::public_identifier() const { return impl_->shared->public_identifier; }
AirPlayMode RaopServer::mode() const { return impl_->mode; }
std::uint16_t RaopServer::bound_port() const { return impl_->http.bound_port(); }
bool RaopServer::running() const { return impl_->http.running(); }

}  // namespace tidewheel::raop
