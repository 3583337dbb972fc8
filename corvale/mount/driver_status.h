#pragma once

#include <string>
#include <utility>

namespace corvale {

// Outcome of one telescope member call: success, or a failure with the error's description
// (as a late-bound call reports it). Never thrown.
class DriverStatus {
public:
    static DriverStatus Success() { return DriverStatus(true, {}); }
    static DriverStatus Failure(std::string description) {
        return DriverStatus(false, std::move(description));
    }

    bool Ok() const { return ok_; }
    const std::string& Description() const { return description_; }

private:
    DriverStatus(bool ok, std::string description)
        : ok_(ok), description_(std::move(description)) {}

    bool ok_ = true;
    std::string description_;
};

// A member's value, or the failure that kept it.
template <typename T>
struct DriverReply {
    T value{};
    DriverStatus status = DriverStatus::Success();

    bool Ok() const { return status.Ok(); }

    static DriverReply Of(T v) {
        DriverReply reply;
        reply.value = std::move(v);
        return reply;
    }
    static DriverReply Failure(std::string description) {
        DriverReply reply;
        reply.status = DriverStatus::Failure(std::move(description));
        return reply;
    }
    static DriverReply Failure(const DriverStatus& status) {
        DriverReply reply;
        reply.status = status;
        return reply;
    }
};

}  // namespace corvale
