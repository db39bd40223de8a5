// MdnsService: the live DNS-SD registrations of one receiver, through the system's
// DNS-SD service. Releasing a registration withdraws it.
#pragma once

#include <memory>
#include <string>

#include "tidewheel/net/mdns.hpp"
#include "tidewheel/result.hpp"

namespace tidewheel::net {

class MdnsRegistration;

class MdnsService {
 public:
  MdnsService();
  ~MdnsService();  // withdraws RAOP, then AirPlay
  MdnsService(MdnsService&&) noexcept;
  MdnsService& operator=(MdnsService&&) noexcept;

  // Each replaces the slot's registration; the earlier one is withdrawn first, so
  // the name is free when the new one is announced, and announced again when the
  // new one fails: the slot is then left as it was. The error is a text.
  Result<void> register_raop(const AirPlayServiceInfo& info);
  Result<void> register_airplay(const AirPlayServiceInfo& info);
  void unregister_raop();
  void unregister_airplay();

  bool has_raop() const noexcept { return raop_ != nullptr; }
  bool has_airplay() const noexcept { return airplay_ != nullptr; }

 private:
  std::unique_ptr<MdnsRegistration> raop_;
  std::unique_ptr<MdnsRegistration> airplay_;
};

}  // namespace tidewheel::net
