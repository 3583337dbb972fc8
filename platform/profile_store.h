#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvale {

// The per-user settings store (recent files, monitor settings): named sections holding text
// values. Values are single lines.
class ProfileStore {
public:
    virtual ~ProfileStore() = default;

    virtual std::optional<std::string> Read(std::string_view section,
                                            std::string_view key) const = 0;

    // Stores a value; false when it cannot be kept (a value with a line break, or the store
    // cannot be written).
    virtual bool Write(std::string_view section, std::string_view key, std::string_view value) = 0;

    virtual bool Remove(std::string_view section, std::string_view key) = 0;
};

}  // namespace corvale
