#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "corvale/mount/cached_reading.h"
#include "corvale/mount/driver_factory.h"
#include "corvale/mount/guide_pulse.h"
#include "corvale/mount/mount_broadcast.h"
#include "corvale/mount/telescope.h"
#include "corvale/mount/telescope_chooser.h"
#include "corvale/setup/mount_link.h"
#include "corvale/setup/mount_settings.h"
#include "corvale/setup/setup_data.h"
#include "platform/clock.h"
#include "platform/log_sink.h"
#include "platform/once_per_run.h"
#include "platform/prompt.h"
#include "platform/scheduler.h"

namespace corvale {

// What the ScopeMover works with; all of it outlives the ScopeMover.
struct ScopeMoverContext {
    const Clock& clock;
    Scheduler& scheduler;  // timer 9 and every wait
    Prompt& prompt;
    LogSink& log;  // the debug log
    TelescopeDriverFactory drivers;
    TelescopeChooser* chooser = nullptr;  // none: "Cannot create chooser"
    MountBroadcast* broadcast = nullptr;  // none yet: "gen setup not ready"
};

// Image speeds of the calibration during guide pulses, pixels per second (booked by the pulse
// request).
struct PulseImageRates {
    float EWRate = 0;
    float NSRate = 0;
};

// The one object through which the program moves the mount: it owns the telescope driver
// object and the bookkeeping of the pulses, turns corrections into guide pulses (with the
// reversal flags), runs the continuous move of calibration on timer 9, the jog buttons and the
// pulse request of other programs, connects the telescope from the setup and exchanges guide
// rates and declination with it for Calculate. Every wait goes through the scheduler. Runs on
// the event thread only.
class ScopeMover final : public MountLink {
public:
    static constexpr std::uint32_t kUnusableWaitMs = 1500;
    static constexpr std::uint32_t kBusyPollMs = 50;
    static constexpr int kBusyPollCount = 40;
    static constexpr std::uint32_t kStopMoveWaitMs = 500;
    static constexpr std::uint32_t kAsyncTestWaitMs = 300;
    static constexpr int kAsyncTestPulseMs = 1000;

    explicit ScopeMover(const ScopeMoverContext& context);
    ~ScopeMover() override;
    ScopeMover(const ScopeMover&) = delete;
    ScopeMover& operator=(const ScopeMover&) = delete;

    // --- Settings copied by Calculate (ApplySetup) ---
    bool NSReversed = false;
    bool EWReversed = false;
    bool BlockN = false;
    bool BlockS = false;
    bool BlockEW = false;
    float MinMove = 30;      // ms
    float MaxMove = 900;     // ms
    MountSettings Settings;  // the whole of the last ApplySetup

    // --- Pulse bookkeeping (kept by the correction law, read by the logs) ---
    int EWPulse = 0;
    int NSPulse = 0;
    int NSBacklashPulse = 0;
    double ETot = 0;  // pixels
    double NTot = 0;
    float CorW = 0;  // pixels
    float CorN = 0;
    float QVCorW = 0;
    float QVCorN = 0;

    // Pulses the driver took since the mover was made, by axis: how many and how long in all.
    struct SentPulseTotals {
        int eastWestCount = 0;
        int northSouthCount = 0;
        std::int64_t eastWestMs = 0;
        std::int64_t northSouthMs = 0;
    };
    const SentPulseTotals& SentPulses() const { return sentPulses_; }

    // --- Continuous move ---
    int MovePulseMs = 500;
    int MovePulseCount = 0;
    bool Moving = false;
    int MoveDirection = kGuideNorth;  // sent direction
    float MoveStartTime = 0;          // guide-loop seconds
    std::int64_t MoveStartClock = 0;  // process clock, ms
    std::uint32_t LogStartMs = 0;     // logging start tick, for the move's "GUIDE" datagrams
    int CalibrationStateWord = 0;     // status flags of those datagrams

    // --- Telescope facts ---
    bool AsyncPulseGuide = false;
    bool AsyncPulseGuideTested = false;
    bool PulseGuideOnly = false;
    bool VerbosePulseLog = false;

    // --- Guide position (set by a setup load) ---
    float GuideX = 100;
    float GuideY = 100;
    float StartGuideX = 100;
    float StartGuideY = 100;

    void SetBroadcast(MountBroadcast* broadcast) { broadcast_ = broadcast; }

    // The driver object exists (a connection was attempted) / exists and is valid.
    bool HasTelescope() const { return telescope_ != nullptr; }
    bool IsUsable() const { return telescope_ != nullptr && telescope_->Valid(); }
    Telescope* GetTelescope() { return telescope_.get(); }

    // --- Pulses ---

    // One PulseGuide call; a failure shows "Error during PulseGuide" once per run of failures.
    void SendPulse(int direction, int ms);

    // False without a usable driver; a failed read shows "Error querying is pulseguiding" once
    // per program run and answers false.
    bool IsPulseGuiding();

    // A pair of correction pulses (West/North positive), each preceded by its "GUIDE" datagram
    // when a sender is given. Waits 1500 ms instead when the driver is not usable.
    void DispatchCorrection(int ewMs, int nsMs, MountBroadcast* sender, std::uint32_t referenceMs,
                            int statusFlags);

    // The continuous move: StartMove starts timer 9 (1.5 pulse lengths), MoveStep sends one
    // pulse per event, StopMove ends it and returns the pulse time sent, in seconds.
    void StartMove(LogicalMove kind);
    void MoveStep();
    double StopMove();

    // One jog of `seconds` (1, or 0.2 with Ctrl) from the setup dialog.
    void Jog(LogicalMove kind, double seconds);

    // A pulse asked for by another program: direction as given (no reversal), booked into
    // ETot/NTot with the calibration's image speeds. Returns 1.
    int PulseRequest(int direction, int ms, const PulseImageRates& rates);

    // --- Connection ---

    // Connects the telescope at `progId` (interactive: through the chooser), tests whether it
    // can report its position, records the result in the setup (ASCOMScopeName, Declination,
    // ConnectToASCOM) and announces the mount's name. True when connected. Afterwards the
    // dialog shows Declination read-only unless PulseGuideOnly.
    bool ConnectFromSetup(SetupData& setup, const std::string& progId, bool interactive);

    // The "Disconnect" button.
    void Disconnect(SetupData& setup);

    // Finds out with a one-second East pulse whether PulseGuide returns before the pulse ends.
    void TestAsyncPulseGuide();

    // Position reads: the mount's value when connected and not pulse-guide-only, otherwise (or
    // on failure) the fallback.
    double ReadDeclination(double fallback);
    double ReadRightAscension(double fallback);
    bool ReadPierSideWest(bool westPierSide);

    // For the guide log's header: the mount's sidereal time (hours), altitude and azimuth
    // (degrees); nullopt when not connected or when the mount cannot tell.
    std::optional<double> ReadSiderealTime();
    std::optional<double> ReadAltitude();
    std::optional<double> ReadAzimuth();

    // The same, asked at most every 30 s (session tick), positions falling back to 0.
    double CachedDeclination();
    double CachedRightAscension();
    bool CachedPierSideWest(bool westPierSide);

    // --- MountLink (Calculate) ---
    void ApplySetup(const MountSettings& settings) override;
    void SetGuidePosition(float x, float y) override;
    bool TelescopeValid() const override { return IsUsable(); }
    bool IsConnected() override;
    std::optional<bool> CanSetGuideRates() override;
    bool SetGuideRateRightAscension(double degreesPerSecond) override;
    bool SetGuideRateDeclination(double degreesPerSecond) override;
    std::optional<double> GuideRateRightAscension() override;
    std::optional<double> GuideRateDeclination() override;
    std::optional<double> Declination() override;

private:
    TelescopeDriver* UsableDriver();
    bool WaitWhilePulseGuiding();
    void SendCorrectionPair(int ewMs, int nsMs, MountBroadcast* sender, std::uint32_t referenceMs,
                            int statusFlags);
    void CheckPulseGuideOnly(SetupData& setup);

    const Clock& clock_;
    Scheduler& scheduler_;
    Prompt& prompt_;
    LogSink& log_;
    TelescopeDriverFactory drivers_;
    TelescopeChooser* chooser_;
    MountBroadcast* broadcast_;
    std::unique_ptr<Telescope> telescope_;
    OncePerRun boxes_;
    SentPulseTotals sentPulses_;
    CachedReading<double> cachedDeclination_;
    CachedReading<double> cachedRightAscension_;
    CachedReading<bool> cachedPierSideWest_;
};

}  // namespace corvale
