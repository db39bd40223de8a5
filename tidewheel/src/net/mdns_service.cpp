/*
 * Announces the two services of a receiver over DNS-SD and keeps each in a slot of its own. A
 * register call builds an MdnsDescription and hands it to replace(), which empties the slot, has
 * register_service() build the TXT record and make the DNS-SD call, and stores the result. The
 * returned DNSServiceRef is owned by an MdnsRegistration, so emptying a slot is what ends an
 * announcement. The description is kept beside the ref because it is needed again when a
 * replacement fails.
 */
#include "net/mdns_service.hpp"

#include <arpa/inet.h>
#include <dns_sd.h>

#include <map>
#include <optional>

#include "util/log.hpp"

namespace tidewheel::net {
namespace {

const std::shared_ptr<spdlog::logger>& logger() {
  static const auto log = tidewheel::log::get("tidewheel::net::mdns");
  return log;
}

void on_registered(DNSServiceRef, DNSServiceFlags, DNSServiceErrorType error, const char* name, const char* type,
                   const char*, void*) {
  if (error != kDNSServiceErr_NoError) {
    logger()->warn("mDNS: registration reported an error type={} name={} error={}", type ? type : "",
                   name ? name : "", static_cast<int>(error));
  }
}

TidewheelError mdns_error(std::string text) { return NetworkError{NetworkError::Mdns{std::move(text)}}; }

}  // namespace

// What was registered, so that a registration can be announced again.
struct MdnsDescription {
  // Not copied, so it must outlive the registration; both callers pass string literals.
  const char* type;
  std::string name;
  // Host byte order; register_service() converts it.
  std::uint16_t port;
  TxtRecord record;
};

class MdnsRegistration {
 public:
  MdnsRegistration(DNSServiceRef ref, MdnsDescription description)
      : ref_(ref), description_(std::move(description)) {}
  // Copying is deleted below because two owners would deallocate the same ref twice.
  ~MdnsRegistration() { DNSServiceRefDeallocate(ref_); }
  MdnsRegistration(const MdnsRegistration&) = delete;
  MdnsRegistration& operator=(const MdnsRegistration&) = delete;
  const MdnsDescription& description() const { return description_; }

 private:
  DNSServiceRef ref_;
  MdnsDescription description_;
};

namespace {

Result<std::unique_ptr<MdnsRegistration>> register_service(const MdnsDescription& description) {
  const auto& [type, name, port, record] = description;
  // The map gives one entry per key, in key order, whatever the order of the record.
  const std::map<std::string, std::string> entries(record.begin(), record.end());
  TXTRecordRef txt;
  // With no buffer given, the library allocates one as the record grows, so each way out has to
  // deallocate it.
  TXTRecordCreate(&txt, 0, nullptr);
  for (const auto& [key, value] : entries) {
    // The size is tested before the cast to 8 bits: a value of 256 bytes would otherwise be passed
    // as length 0. A refusal by the library ends in the same error.
    if (value.size() > 255 ||
        TXTRecordSetValue(&txt, key.c_str(), static_cast<std::uint8_t>(value.size()), value.data()) !=
            kDNSServiceErr_NoError) {
      TXTRecordDeallocate(&txt);
      return Err{mdns_error("TXT record entry too long: " + key)};
    }
  }
  DNSServiceRef ref = nullptr;
  // Interface 0 means all interfaces, and the null domain and host select the defaults. The port
  // is expected in network byte order.
  const DNSServiceErrorType error =
      DNSServiceRegister(&ref, 0, 0, name.c_str(), type, nullptr, nullptr, htons(port), TXTRecordGetLength(&txt),
                         TXTRecordGetBytesPtr(&txt), on_registered, nullptr);
  // The record is no longer needed once the call returns, so one deallocation ahead of the check
  // serves success and failure.
  TXTRecordDeallocate(&txt);
  if (error != kDNSServiceErr_NoError || ref == nullptr) {
    return Err{mdns_error("DNSServiceRegister error " + std::to_string(error))};
  }
  logger()->info("mDNS: {} registered name={} port={}", type, name, port);
  return std::make_unique<MdnsRegistration>(ref, description);
}

// Replaces the slot's registration. The earlier one is withdrawn first: our own
// live announcement of the same name would collide with the new one. When the new
// one fails, the earlier one is announced again, so the slot is left as it was.
Result<void> replace(std::unique_ptr<MdnsRegistration>& slot, MdnsDescription description) {
  std::optional<MdnsDescription> previous;
  // Copied before the reset, which destroys the description along with its registration.
  if (slot) previous = slot->description();
  slot.reset();
  auto registration = register_service(description);
  if (registration) {
    slot = std::move(*registration);
    return ok();
  }
  // An empty slot has nothing to restore and stays empty after a failure.
  if (previous) {
    if (auto again = register_service(*previous)) {
      slot = std::move(*again);
    } else {
      logger()->warn("mDNS: the earlier registration could not be announced again type={} name={}", previous->type,
                     previous->name);
    }
  }
  // The caller gets the error of the new registration even if the earlier one is back in place.
  return Err{std::move(registration).error()};
}

}  // namespace

MdnsService::MdnsService() = default;
// Explicit calls fix the order; the members alone would be destroyed in reverse, airplay_ first.
MdnsService::~MdnsService() {
  unregister_raop();
  unregister_airplay();
}
MdnsService::MdnsService(MdnsService&&) noexcept = default;
MdnsService& MdnsService::operator=(MdnsService&& other) noexcept {
  // Without this test a self-move would withdraw both services.
  if (this != &other) {
    unregister_raop();
    unregister_airplay();
    raop_ = std::move(other.raop_);
    airplay_ = std::move(other.airplay_);
  }
  return *this;
}

Result<void> MdnsService::register_raop(const AirPlayServiceInfo& info) {
  return replace(raop_, MdnsDescription{"_raop._tcp", info.raop_name, info.port, info.raop_txt});
}

Result<void> MdnsService::register_airplay(const AirPlayServiceInfo& info) {
  return replace(airplay_, MdnsDescription{"_airplay._tcp", info.airplay_name, info.port, info.airplay_txt});
}

void MdnsService::unregister_raop() { raop_.reset(); }
void MdnsService::unregister_airplay() { airplay_.reset(); }

}  // namespace tidewheel::net
