#pragma once

#include <string>
#include <string_view>

namespace corvale {

// Appends `text` to the file at `path` (created when missing) with its own open, write and
// close. A text that cannot be written whole (full disk, size limit) is cut off again, so a
// regular file never ends in half a line. Returns 0, or the errno of the failure.
int AppendWhole(const std::string& path, std::string_view text);

}  // namespace corvale
