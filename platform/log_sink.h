#pragma once

#include <string_view>

namespace corvale {

// Where diagnostic texts go (the debug log in the program). Lets the seams write to the log
// without depending on it.
class LogSink {
public:
    virtual ~LogSink() = default;
    virtual void Write(std::string_view text) = 0;
};

}  // namespace corvale
