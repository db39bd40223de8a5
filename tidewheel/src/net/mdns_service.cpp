#include "net/mdns_service.hpp"

#include <arpa/inet.h>
#include <dns_sd.h>

#include <map>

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

class MdnsRegistration {
 public:
  explicit MdnsRegistration(DNSServiceRef ref) : ref_(ref) {}
  ~MdnsRegistration() { DNSServiceRefDeallocate(ref_); }
  MdnsRegistration(const MdnsRegistration&) = delete;
  MdnsRegistration& operator=(const MdnsRegistration&) = delete;

 private:
  DNSServiceRef ref_;
};

namespace {

Result<std::unique_ptr<MdnsRegistration>> register_service(const char* type, const std::string& name,
                                                           std::uint16_t port, const TxtRecord& record) {
  const std::map<std::string, std::string> entries(record.begin(), record.end());
  TXTRecordRef txt;
  TXTRecordCreate(&txt, 0, nullptr);
  for (const auto& [key, value] : entries) {
    if (value.size() > 255 ||
        TXTRecordSetValue(&txt, key.c_str(), static_cast<std::uint8_t>(value.size()), value.data()) !=
            kDNSServiceErr_NoError) {
      TXTRecordDeallocate(&txt);
      return Err{mdns_error("TXT record entry too long: " + key)};
    }
  }
  DNSServiceRef ref = nullptr;
  const DNSServiceErrorType error =
      DNSServiceRegister(&ref, 0, 0, name.c_str(), type, nullptr, nullptr, htons(port), TXTRecordGetLength(&txt),
                         TXTRecordGetBytesPtr(&txt), on_registered, nullptr);
  TXTRecordDeallocate(&txt);
  if (error != kDNSServiceErr_NoError || ref == nullptr) {
    return Err{mdns_error("DNSServiceRegister error " + std::to_string(error))};
  }
  logger()->info("mDNS: {} registered name={} port={}", type, name, port);
  return std::make_unique<MdnsRegistration>(ref);
}

}  // namespace

MdnsService::MdnsService() = default;
MdnsService::~MdnsService() {
  unregister_raop();
  unregister_airplay();
}
MdnsService::MdnsService(MdnsService&&) noexcept = default;
MdnsService& MdnsService::operator=(MdnsService&& other) noexcept {
  if (this != &other) {
    unregister_raop();
    unregister_airplay();
    raop_ = std::move(other.raop_);
    airplay_ = std::move(other.airplay_);
  }
  return *this;
}

Result<void> MdnsService::register_raop(const AirPlayServiceInfo& info) {
  unregister_raop();
  auto registration = register_service("_raop._tcp", info.raop_name, info.port, info.raop_txt);
  if (!registration) return Err{std::move(registration).error()};
  raop_ = std::move(*registration);
  return ok();
}

Result<void> MdnsService::register_airplay(const AirPlayServiceInfo& info) {
  unregister_airplay();
  auto registration = register_service("_airplay._tcp", info.airplay_name, info.port, info.airplay_txt);
  if (!registration) return Err{std::move(registration).error()};
  airplay_ = std::move(*registration);
  return ok();
}

void MdnsService::unregister_raop() { raop_.reset(); }
void MdnsService::unregister_airplay() { airplay_.reset(); }

}  // namespace tidewheel::net
