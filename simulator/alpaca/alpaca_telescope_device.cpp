/*
 * Serves the telescope device's Alpaca requests. Handle looks the member up in the shared table by
 * path and verb and reads its parameters. It then checks the connection and calls the member's
 * handler with the mount and the device's own state, all under the lock shared with the sky's
 * other devices. PulseGuide is split off before that lock is taken, so a synchronous pulse can be
 * waited out with the lock released and other devices can reach the mount meanwhile.
 */
#include "simulator/alpaca/alpaca_telescope_device.h"

#include <chrono>
#include <thread>

#include "simulator/alpaca/alpaca_telescope_members.h"

namespace corvale::sim {

AlpacaTelescopeDevice::AlpacaTelescopeDevice(SimMount& mount, std::mutex& mountLock,
                                             int deviceNumber, PulseWait wait)
    : mount_(mount), lock_(mountLock), deviceNumber_(deviceNumber), wait_(std::move(wait)) {
    // An empty wait gets the real-time sleep, so wait_ is always callable when PulseGuide runs.
    if (!wait_) {
        wait_ = [](std::int64_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
    }
}

std::string AlpacaTelescopeDevice::DeviceName() const {
    std::lock_guard<std::mutex> guard(lock_);
    return mount_.Options().name;
}

std::string AlpacaTelescopeDevice::UniqueId() const {
    return "6a3f1c52-corvale-simulated-telescope-" + std::to_string(deviceNumber_);
}

void AlpacaTelescopeDevice::SetFocalLength(double metres) {
    std::lock_guard<std::mutex> guard(lock_);
    state_.focalLengthMetres = metres;
}

AlpacaResponse AlpacaTelescopeDevice::Handle(const AlpacaRequest& request) {
    const AlpacaTelescopeMember* member = FindAlpacaTelescopeMember(request.member, request.isPut);
    if (member == nullptr) {
        // Looking the member up under the other verb separates a GET of a PUT-only member ("takes
        // PUT") and a PUT of a read-only member ("cannot be written") from a name that is unknown.
        const bool other = FindAlpacaTelescopeMember(request.member, !request.isPut) != nullptr;
        return AlpacaResponse::BadRequest(
            "Telescope member " + request.member +
            (other ? (request.isPut ? " cannot be written" : " takes PUT") : " is unknown"));
    }
    AlpacaMemberArgs args;
    if (auto bad = ReadAlpacaMemberArgs(*member, request, args)) {
        return *bad;
    }
    // Parameters are already checked here but the connection is not: PulseGuide is kFree in the
    // table, and any refusal comes back as the mount's own error.
    if (request.isPut && request.member == "pulseguide") {
        return PulseGuide(args);
    }
    std::lock_guard<std::mutex> guard(lock_);
    if (member->needsConnection && !mount_.Connected().value) {
        return AlpacaResponse::Error(kSimNotConnected, "Not connected");
    }
    if (member->handler == nullptr) {
        return AlpacaResponse::Error(kSimNotImplemented,
                                     std::string(member->name) + " is not implemented");
    }
    AlpacaTelescopeContext context{mount_, state_};
    return member->handler(context, args);
}

AlpacaResponse AlpacaTelescopeDevice::PulseGuide(const AlpacaMemberArgs& args) {
    // These indexes hold because ReadAlpacaMemberArgs has already pushed Direction and then
    // Duration into numbers, both read as Int32.
    const int direction = static_cast<int>(args.numbers[0]);
    const int durationMs = static_cast<int>(args.numbers[1]);
    std::int64_t waitMs = 0;
    {
        std::lock_guard<std::mutex> guard(lock_);
        const SimError error = mount_.PulseGuide(direction, durationMs);
        if (!error.Ok()) {
            return AlpacaFromSimError(error);
        }
        if (mount_.Options().synchronousPulses) {
            waitMs = mount_.PulseRemainingMs();
        }
    }
    if (waitMs > 0) {
        wait_(waitMs);
    }
    return AlpacaResponse::Done();
}

}  // namespace corvale::sim
