/*
 * Decides from the parsed parts of an address; port() gives -1 when none is written.
 */
#include "shell/app_origin.h"

#include "shell/scheme_handler.h"

namespace shell {

bool is_app_origin(const QUrl& url) {
  return url.isValid() && url.scheme() == QLatin1String(kAssetScheme) && url.host() == QLatin1String("localhost") &&
         url.port() == -1 && url.userInfo().isEmpty();
}

}  // namespace shell
