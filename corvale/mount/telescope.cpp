/*
 * Keeps at most one driver, made by the factory from an address. ConnectTelescope runs a fixed
 * chain of steps: drop the old driver, pick an address, create the driver, connect it, read its
 * name, then ask CanPulseGuide. One status carries the first failure, so each step runs only after
 * all earlier steps succeeded. `valid_` gates Driver(), so after Release every caller that goes
 * through Driver() sees null.
 */
#include "corvale/mount/telescope.h"

namespace corvale {

namespace {

constexpr const char* kCannotConnect =
    "Cannot connect to ascom telescope.\nPlease ensure telescope is connected or choose a "
    "different one.";
constexpr const char* kNoPulseGuide =
    "This telescope does not support PulseGuide.  It cannot be used with Corvale.";

}  // namespace

Telescope::Telescope(TelescopeDriverFactory factory, Prompt& prompt, LogSink& log)
    : factory_(std::move(factory)), prompt_(prompt), log_(log) {}

// Destroys the driver without writing Connected = false. Callers that need a clean disconnect call
// DisconnectDriver first, as ConnectTelescope does. The address and name strings are kept.
void Telescope::Release() {
    driver_.reset();
    valid_ = false;
}

void Telescope::DisconnectDriver() {
    TelescopeDriver* driver = Driver();
    if (driver == nullptr) {
        return;
    }
    // A failed Connected read is treated like "not connected": nothing is written and nothing is
    // shown.
    const auto connected = driver->Connected();
    if (!connected.Ok() || !connected.value) {
        return;
    }
    const DriverStatus status = driver->SetConnected(false);
    if (!status.Ok()) {
        prompt_.Show(PromptKind::kWarning,
                     "Error disconnecting telescope\n" + status.Description());
    }
}

// `ok` is false on all three failures. A nullopt (the chooser cannot be shown) and an empty string
// (nothing chosen) each get their own warning.
std::string Telescope::ChooseDriver(TelescopeChooser* chooser, bool& ok) {
    ok = false;
    if (chooser == nullptr) {
        prompt_.Show(PromptKind::kWarning, "Cannot create chooser");
        return {};
    }
    const auto chosen = chooser->Choose();
    if (!chosen) {
        prompt_.Show(PromptKind::kWarning, "Cannot open chooser with empty string");
        return {};
    }
    if (chosen->empty()) {
        prompt_.Show(PromptKind::kWarning, "Chooser returned empty string");
        return {};
    }
    ok = true;
    return *chosen;
}

bool Telescope::ConnectTelescope(const std::string& progId, bool useChooser,
                                 TelescopeChooser* chooser) {
    DisconnectDriver();
    Release();

    std::string address = progId;
    // An empty progId opens the chooser even when useChooser is false. A chooser failure returns
    // before any driver is made, leaving the object released.
    if (useChooser || address.empty()) {
        bool chosen = false;
        address = ChooseDriver(chooser, chosen);
        if (!chosen) {
            return false;
        }
    }

    std::string error;
    // Without a factory, `driver_` is null and the failure's description is the still-empty
    // `error` text.
    driver_ = factory_ ? factory_(address, &error) : nullptr;
    DriverStatus status = driver_ ? DriverStatus::Success() : DriverStatus::Failure(error);
    // `linked` records whether SetConnected(true) succeeded, so the failure path below undoes the
    // connection only when one was made.
    bool linked = false;
    if (status.Ok()) {
        valid_ = true;
        status = driver_->SetConnected(true);
        linked = status.Ok();
    }
    if (status.Ok()) {
        driverProgId_ = address;
        auto name = driver_->Name();
        status = name.status;
        driverName_ = name.Ok() ? name.value : std::string();
    }
    // Default-constructed here; its value is read only after every step succeeded and it was
    // filled in.
    DriverReply<bool> canPulseGuide;
    if (status.Ok()) {
        canPulseGuide = driver_->CanPulseGuide();
        status = canPulseGuide.status;
    }
    if (!status.Ok()) {
        log_.Write("Telescope driver error: " + status.Description());
        prompt_.Show(PromptKind::kWarning, kCannotConnect);
        if (linked) {
            driver_->SetConnected(false);
        }
        Release();
        return false;
    }
    // Here the link is known to exist, so the driver is disconnected unconditionally before
    // release.
    if (!canPulseGuide.value) {
        prompt_.Show(PromptKind::kWarning, kNoPulseGuide);
        driver_->SetConnected(false);
        Release();
        return false;
    }
    return true;
}

bool Telescope::IsConnected() {
    TelescopeDriver* driver = Driver();
    if (driver == nullptr) {
        return false;
    }
    const auto connected = driver->Connected();
    if (connected.Ok()) {
        return connected.value;
    }
    // The warning is keyed "ConnectionError" in this object's OncePerRun, so repeated failures
    // only log after the first box.
    log_.Write("Caught error asking get_Connected");
    const std::string& description = connected.status.Description();
    boxes_.Show(prompt_, "ConnectionError", PromptKind::kWarning,
                "ASCOM Connection Error: " + (description.empty() ? "Unknown" : description));
    return false;
}

}  // namespace corvale
