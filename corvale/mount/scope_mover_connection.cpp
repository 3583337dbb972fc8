// Connecting the telescope from the setup, the pulse-guide-only and asynchrony tests, and the
// position reads with their fallbacks and caches.

#include "corvale/mount/scope_mover.h"
#include "platform/c_format.h"

namespace corvale {

// Creates the Telescope object once and reuses it, because ConnectTelescope itself drops the
// previous driver. The call returns true only when the driver finally reports itself connected. A
// valid driver also records its address into the setup and decides PulseGuideOnly.
bool ScopeMover::ConnectFromSetup(SetupData& setup, const std::string& progId, bool interactive) {
    log_.Write(FormatC("connecting to ascom telescope %s chooser %d", progId.c_str(),
                       interactive ? 1 : 0));
    if (telescope_ == nullptr) {
        telescope_ = std::make_unique<Telescope>(drivers_, prompt_, log_);
    }
    if (!telescope_->ConnectTelescope(progId, interactive, chooser_)) {
        log_.Write("Error connecting to ascom mount");
        // After ConnectTelescope's own release, Driver() is null, so DisconnectDriver returns at
        // once. The pair leaves no driver bound in every failure case.
        telescope_->DisconnectDriver();
        telescope_->Release();
        return false;
    }
    if (interactive) {
        log_.Write(FormatC("chooser name is %s", telescope_->DriverName().c_str()));
    }
    if (telescope_->Valid()) {
        log_.Write("ASCOM telescope is valid");
        setup.ASCOMScopeName = telescope_->DriverProgId();
        // Reset before the probe, because CheckPulseGuideOnly only ever sets the flag to true.
        // Without the reset, a previous mount's result would carry over.
        PulseGuideOnly = false;
        log_.Write("Check if pulseguide only");
        CheckPulseGuideOnly(setup);
    }
    if (telescope_->IsConnected()) {
        setup.ConnectToASCOM = true;
        log_.Write("Connected to ascom telescope");
        // A missing broadcast only costs the mount-name message and a warning; the connection
        // still counts as made.
        if (broadcast_ != nullptr) {
            broadcast_->SendMountName(telescope_->DriverName());
        } else {
            prompt_.Show(PromptKind::kWarning, "gen setup not ready");
        }
        return true;
    }
    prompt_.Show(PromptKind::kWarning, "ASCOM connection failed.  Please try again.");
    telescope_->Release();
    return false;
}

// Dereferences the driver unchecked, so it may run only while telescope_ is valid, as
// ConnectFromSetup ensures. Worked cases: a failed dec read gives pulse-guide only. Dec 0 with RA
// 5.2 stays positional. Dec 0 with RA 0 or a failed RA read gives pulse-guide only. A failing
// side-of-pier read alone also sets it.
void ScopeMover::CheckPulseGuideOnly(SetupData& setup) {
    TelescopeDriver& driver = *telescope_->Driver();
    const auto dec = driver.Declination();
    if (!dec.Ok()) {
        PulseGuideOnly = true;
        log_.Write("Cannot query dec. so it is pulseguide only.");
    }
    // A declination of exactly 0 is a real possible position, so RA is asked to tell a real zero
    // from a mount that reports nothing.
    if (!PulseGuideOnly && dec.value == 0) {
        log_.Write("No error querying dec. but value is 0 so check ra ");
        const auto ra = driver.RightAscension();
        if (!ra.Ok()) {
            PulseGuideOnly = true;
            log_.Write("Cannot query ra so it is pulseguide only");
        } else if (ra.value == 0) {
            PulseGuideOnly = true;
            log_.Write("both ra and dec are 0 so it is pulseguide only");
        }
    }
    // A mount that turns out to report no position must not overwrite the setup's declination
    // with its 0.
    if (!PulseGuideOnly) {
        setup.Declination = static_cast<float>(dec.value);
    }
    log_.Write("Now check side of pier");
    // Checked even when the position reads passed. By then setup.Declination may already hold the
    // mount's value.
    if (!driver.SideOfPier().Ok()) {
        PulseGuideOnly = true;
        log_.Write("Cannot query side of pier - so it is pulseguide only.");
    }
    log_.Write(PulseGuideOnly ? "Mount is pulseguide only" : "Mount is not pulseguide only");
}

// The setup's flag is cleared even if the write fails; the failure is only shown. The driver stays
// bound, so reconnecting goes through ConnectFromSetup again.
void ScopeMover::Disconnect(SetupData& setup) {
    if (IsConnected()) {
        const DriverStatus status = telescope_->Driver()->SetConnected(false);
        if (!status.Ok()) {
            prompt_.Show(PromptKind::kWarning,
                         "Error disconnecting telescope\n" + status.Description());
        }
    }
    setup.ConnectToASCOM = false;
}

// Sends a short east pulse, sleeps, then asks IsPulseGuiding. Still guiding after the sleep means
// PulseGuide returned before the pulse ended, which is the async case. When the test cannot run,
// the default of async stays. AsyncPulseGuideTested is left unchanged when the pulse or the query
// fails.
void ScopeMover::TestAsyncPulseGuide() {
    log_.Write("By default assume pulseguide is async");
    AsyncPulseGuide = true;
    log_.Write("Test ascom mount async with short pulse");
    const char* finalAsync = "Final result is async";
    const char* finalSync = "Final result is synchronous";
    if (!IsUsable() || !IsConnected()) {
        log_.Write("no ascom connection so cannot check pulseguide async");
        AsyncPulseGuideTested = true;
        return;
    }
    TelescopeDriver& driver = *telescope_->Driver();
    log_.Write("send pulse");
    if (driver.PulseGuide(kGuideEast, kAsyncTestPulseMs).Ok()) {
        // The sleep must end before the pulse would. Otherwise an async driver would already
        // report not guiding and be judged synchronous.
        scheduler_.Sleep(kAsyncTestWaitMs);
        log_.Write("check pulse");
        const auto guiding = driver.IsPulseGuiding();
        if (guiding.Ok()) {
            AsyncPulseGuide = guiding.value;
            log_.Write(AsyncPulseGuide
                           ? "Tested ASCOM pulseguide and it appears to be async"
                           : "Tested ASCOM pulseguide and it appears to be synchronous");
            AsyncPulseGuideTested = true;
            log_.Write(AsyncPulseGuide ? finalAsync : finalSync);
            return;
        }
    }
    log_.Write("Could not determine ascom pulseguide sync.  Caught error.");
    log_.Write(AsyncPulseGuide ? finalAsync : finalSync);
}

// Returns the fallback for a pulse-guide-only mount, a lost connection or a failed read. Jog
// passes Settings.Declination here so its log shows the configured value instead of 0.
double ScopeMover::ReadDeclination(double fallback) {
    if (PulseGuideOnly || !IsConnected()) {
        return fallback;
    }
    const auto dec = telescope_->Driver()->Declination();
    return dec.Ok() ? dec.value : fallback;
}

double ScopeMover::ReadRightAscension(double fallback) {
    if (PulseGuideOnly || !IsConnected()) {
        return fallback;
    }
    const auto ra = telescope_->Driver()->RightAscension();
    return ra.Ok() ? ra.value : fallback;
}

// Only a reported kPierWest gives true. kPierEast and kPierUnknown both give false rather than the
// fallback, which is used only when no read is made or the read fails.
bool ScopeMover::ReadPierSideWest(bool westPierSide) {
    if (PulseGuideOnly || !IsConnected()) {
        return westPierSide;
    }
    const auto side = telescope_->Driver()->SideOfPier();
    return side.Ok() ? side.value == kPierWest : westPierSide;
}

namespace {

std::optional<double> ValueOf(const DriverReply<double>& reply) {
    return reply.Ok() ? std::optional<double>(reply.value) : std::nullopt;
}

}  // namespace

// Unlike the reads above, these three do not check PulseGuideOnly. They are empty only when
// disconnected or when the driver's read fails.
std::optional<double> ScopeMover::ReadSiderealTime() {
    return IsConnected() ? ValueOf(telescope_->Driver()->SiderealTime()) : std::nullopt;
}

std::optional<double> ScopeMover::ReadAltitude() {
    return IsConnected() ? ValueOf(telescope_->Driver()->Altitude()) : std::nullopt;
}

std::optional<double> ScopeMover::ReadAzimuth() {
    return IsConnected() ? ValueOf(telescope_->Driver()->Azimuth()) : std::nullopt;
}

// The cache gets the current millisecond counter and a reader to call when it needs a fresh value.
// The reader's fallback of 0.0 means a pulse-guide-only mount reads as 0.0 here.
double ScopeMover::CachedDeclination() {
    return cachedDeclination_.Get(clock_.MillisecondCounter(),
                                  [this] { return ReadDeclination(0.0); });
}

double ScopeMover::CachedRightAscension() {
    return cachedRightAscension_.Get(clock_.MillisecondCounter(),
                                     [this] { return ReadRightAscension(0.0); });
}

// The given side is the answer of a read that is skipped or fails inside the cache's reader.
bool ScopeMover::CachedPierSideWest(bool westPierSide) {
    return cachedPierSideWest_.Get(clock_.MillisecondCounter(),
                                   [&] { return ReadPierSideWest(westPierSide); });
}

}  // namespace corvale
