#pragma once

#include <string>
#include <string_view>

namespace corvale {

// Replaces the file at `path` with `content` so that a failure (unwritable folder, full disk)
// leaves the previous file exactly as it was: the content goes to a temporary file beside it,
// which is flushed to disk and then renamed over the old one. A symbolic link is followed, and
// an existing file keeps its permissions. On failure returns false and, when `error` is given,
// a short reason.
bool ReplaceFileContents(const std::string& path, std::string_view content,
                         std::string* error = nullptr);

}  // namespace corvale
