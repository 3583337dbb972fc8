#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "corvale/mount/driver_factory.h"
#include "corvale/mount/mount_broadcast.h"
#include "corvale/mount/telescope_chooser.h"
#include "corvale/mount/telescope_driver.h"
#include "platform/log_sink.h"

namespace corvale::test {

// Keeps every line written.
class RecordingLog final : public LogSink {
public:
    // Stores the text as given, one entry per call, in call order.
    void Write(std::string_view text) override { lines.emplace_back(text); }
    // Exact whole-line match only, so "Return" would not find "Return PulseGuide"; an empty log
    // gives false.
    bool Has(std::string_view text) const {
        for (const auto& line : lines) {
            if (line == text) {
                return true;
            }
        }
        return false;
    }
    // Public so tests may clear it or read its last entry directly.
    std::vector<std::string> lines;
};

// What a fake telescope answers, shared by every driver the fake factory makes; any member
// named in `failures` fails with the given description.
struct FakeTelescopeState {
    bool connected = false;
    std::string name = "Fake Mount";
    bool canPulseGuide = true;
    bool canSetGuideRates = true;
    bool keepsOwnRates = false;  // accepts rate writes but keeps what it has
    bool pulseGuiding = false;
    double raRate = 0.0020890370815687740;
    double decRate = 0.0020890370815687740;
    double declination = 42;
    double rightAscension = 7;
    int sideOfPier = 0;
    // Keyed by the member name that FakeDriver passes to Read or Write, e.g. "PulseGuide"; a match
    // makes that call fail with the mapped text and leaves the state untouched.
    std::map<std::string, std::string> failures;
    std::vector<std::pair<int, int>> pulses;  // direction, ms
    // Every member name called, in order, failed calls included.
    std::vector<std::string> calls;
    int created = 0;
};

// TelescopeDriver whose every member goes through Read or Write, so each call is logged in calls
// and can be made to fail by name; SiderealTime, Altitude and Azimuth answer fixed values that no
// state field changes.
class FakeDriver final : public TelescopeDriver {
public:
    // Holds the shared state rather than a copy, so the test steers every driver made from the
    // same factory.
    explicit FakeDriver(std::shared_ptr<FakeTelescopeState> state) : s_(std::move(state)) {}

    DriverReply<bool> Connected() override { return Read("Connected", s_->connected); }
    DriverStatus SetConnected(bool connected) override {
        return Write("SetConnected", [&] { s_->connected = connected; });
    }
    DriverReply<std::string> Name() override { return Read("Name", s_->name); }
    DriverReply<bool> CanPulseGuide() override { return Read("CanPulseGuide", s_->canPulseGuide); }
    DriverStatus PulseGuide(int direction, int durationMs) override {
        return Write("PulseGuide", [&] { s_->pulses.emplace_back(direction, durationMs); });
    }
    DriverReply<bool> IsPulseGuiding() override { return Read("IsPulseGuiding", s_->pulseGuiding); }
    DriverReply<bool> CanSetGuideRates() override {
        return Read("CanSetGuideRates", s_->canSetGuideRates);
    }
    DriverReply<double> GuideRateRightAscension() override {
        return Read("GuideRateRightAscension", s_->raRate);
    }
    // With keepsOwnRates set the write still reports success while the stored rate stays, so only
    // a read back shows the rate was not taken.
    DriverStatus SetGuideRateRightAscension(double v) override {
        return Write("SetGuideRateRightAscension",
                     [&] { s_->raRate = s_->keepsOwnRates ? s_->raRate : v; });
    }
    DriverReply<double> GuideRateDeclination() override {
        return Read("GuideRateDeclination", s_->decRate);
    }
    DriverStatus SetGuideRateDeclination(double v) override {
        return Write("SetGuideRateDeclination",
                     [&] { s_->decRate = s_->keepsOwnRates ? s_->decRate : v; });
    }
    DriverReply<double> Declination() override { return Read("Declination", s_->declination); }
    DriverReply<double> RightAscension() override {
        return Read("RightAscension", s_->rightAscension);
    }
    DriverReply<int> SideOfPier() override { return Read("SideOfPier", s_->sideOfPier); }
    DriverReply<double> SiderealTime() override { return Read("SiderealTime", 1.0); }
    DriverReply<double> Altitude() override { return Read("Altitude", 45.0); }
    DriverReply<double> Azimuth() override { return Read("Azimuth", 180.0); }

private:
    // Records the call before checking failures, so a failed read still shows up in calls.
    template <typename T>
    DriverReply<T> Read(const std::string& member, T value) {
        s_->calls.push_back(member);
        const auto failure = s_->failures.find(member);
        if (failure != s_->failures.end()) {
            return DriverReply<T>::Failure(failure->second);
        }
        return DriverReply<T>::Of(value);
    }
    // Same order as Read: record, then fail by name, and only on success run apply, so a failing
    // PulseGuide adds nothing to pulses and a failing SetConnected leaves connected unchanged.
    template <typename F>
    DriverStatus Write(const std::string& member, F apply) {
        s_->calls.push_back(member);
        const auto failure = s_->failures.find(member);
        if (failure != s_->failures.end()) {
            return DriverStatus::Failure(failure->second);
        }
        apply();
        return DriverStatus::Success();
    }

    std::shared_ptr<FakeTelescopeState> s_;
};

// Makes fake drivers for the address "fake://", real ones otherwise.
inline TelescopeDriverFactory FakeFactory(std::shared_ptr<FakeTelescopeState> state,
                                          TelescopeDriverFactory others = {}) {
    // The state and the fallback are captured by value, so the factory keeps the state alive after
    // the caller's pointer is gone.
    return [state, others](const std::string& address,
                           std::string* error) -> std::unique_ptr<TelescopeDriver> {
        if (address == "fake://") {
            ++state->created;
            return std::make_unique<FakeDriver>(state);
        }
        // Other addresses go to the fallback with the same error pointer; with no fallback the
        // error text is written through that pointer, so it must not be null here.
        if (others) {
            return others(address, error);
        }
        *error = "no such driver";
        return nullptr;
    };
}

// One SendGuide call as RecordingBroadcast recorded it; the defaulted == lets tests compare whole
// vectors, e.g. against {250, 0, 77, 128}.
struct GuideDatagram {
    int ewMs;
    int nsMs;
    std::uint32_t referenceMs;
    int statusFlags;
    bool operator==(const GuideDatagram&) const = default;
};

class RecordingBroadcast final : public MountBroadcast {
public:
    // Keeps each call in order with its arguments unchanged.
    void SendGuide(int ewMs, int nsMs, std::uint32_t referenceMs, int statusFlags) override {
        guides.push_back({ewMs, nsMs, referenceMs, statusFlags});
    }
    void SendMountName(std::string_view name) override { names.emplace_back(name); }
    std::vector<GuideDatagram> guides;
    std::vector<std::string> names;
};

// TelescopeChooser that returns the optional given at construction on every call, an empty one
// included.
class ScriptedChooser final : public TelescopeChooser {
public:
    explicit ScriptedChooser(std::optional<std::string> answer) : answer_(std::move(answer)) {}
    std::optional<std::string> Choose() override { return answer_; }

private:
    std::optional<std::string> answer_;
};

}  // namespace corvale::test
