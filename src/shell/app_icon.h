#pragma once
// The application's icon as the windows carry it, from the sizes compiled into the program.

#include <QIcon>

#include <cstddef>
#include <span>

namespace shell {

struct IconPng {
  const unsigned char* data;
  std::size_t size;
};

// Generated at build time from the icon's source.
std::span<const IconPng> embedded_icon_pngs();

QIcon app_icon();

}  // namespace shell
