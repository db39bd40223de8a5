#include "shell/app_icon.h"

#include <QImage>
#include <QPixmap>

namespace shell {

QIcon app_icon() {
  // The installed theme icon would do on a desktop that has it, but the compiled-in one is there
  // for every run, also one straight from the build tree.
  QIcon icon;
  for (const IconPng& png : embedded_icon_pngs()) {
    QImage image;
    if (image.loadFromData(png.data, static_cast<int>(png.size), "PNG")) icon.addPixmap(QPixmap::fromImage(image));
  }
  return icon;
}

}  // namespace shell
