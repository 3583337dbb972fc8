#pragma once

#include <functional>
#include <string_view>

namespace starsift {

// Receives the engine's diagnostic trace texts. Discards them unless a sink is set, and then
// formats nothing, so tracing costs a branch per text on the frame path.
class Trace {
public:
    using Sink = std::function<void(std::string_view)>;

    void SetSink(Sink sink) { sink_ = std::move(sink); }
    bool Enabled() const { return static_cast<bool>(sink_); }

    void operator()(const char* format, ...) const __attribute__((format(printf, 2, 3)));

private:
    Sink sink_;
};

}  // namespace starsift
