#pragma once

#include <cstdint>
#include <functional>

namespace corvale {

// A mount reading asked at most every 30 seconds (for the session tick): between queries the
// last value is given.
template <typename T>
class CachedReading {
public:
    static constexpr std::uint32_t kRefreshMs = 30000;

    T Get(std::uint32_t nowMs, const std::function<T()>& query) {
        if (!queried_ || static_cast<std::uint32_t>(nowMs - lastQueryMs_) > kRefreshMs) {
            value_ = query();
            lastQueryMs_ = nowMs;
            queried_ = true;
        }
        return value_;
    }

private:
    T value_{};
    std::uint32_t lastQueryMs_ = 0;
    bool queried_ = false;
};

}  // namespace corvale
