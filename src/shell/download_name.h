#pragma once
// Where a file that a page saves is written. The name is the page's choice, so it is made into a
// plain file name of the download folder first, and the file is then given a name of its own
// there: nothing the user already has is ever replaced.

#include <QString>

namespace shell {

// `suggested` as a single file name: no directories, no "..", no control characters, none of
// \ / : * ? " < > | (a run of them becomes one "_"), no leading dot or space, and short enough
// that the numbered variants below still fit the file system's limit. "download" when nothing
// is left.
QString safe_download_name(const QString& suggested);

// Creates an empty file for `name` in `folder` (an existing directory) and returns its path: the
// name itself, else "stem (1).ext", "stem (2).ext" … — the first that neither exists nor has an
// unfinished download beside it. The file is created exclusively, so two downloads started at
// once, or a file that appears meanwhile, never end up sharing a name. Empty when no file can be
// created there.
QString reserve_download_path(const QString& folder, const QString& name);

// The file the engine writes while the download runs, renamed to `path` when it is complete.
QString unfinished_download_path(const QString& path);

}  // namespace shell
