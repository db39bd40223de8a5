#pragma once
// The application's own origin: the one place that says whether an address belongs to it.

#include <QUrl>

namespace shell {

// Our scheme on its one host, with nothing else in the authority: no port and no user info. Any
// other address of the scheme (another host, a port) is not ours, even if the scheme handler
// would be asked for it. Path, query and fragment do not matter.
bool is_app_origin(const QUrl& url);

}  // namespace shell
