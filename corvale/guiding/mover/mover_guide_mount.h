#pragma once

#include <cstdint>

#include "corvale/guiding/guide_mount.h"
#include "corvale/mount/mount_broadcast.h"
#include "corvale/mount/scope_mover.h"

namespace corvale {

// The ScopeMover seen as the session's GuideMount. The mover keeps its own copies of the
// correction limits, reversal flags, pulse sums and guide position (Calculate, the log writer
// and the pulse request change them there), while the guiding state lives here; every call
// reconciles the two, field by field, taking whichever side changed since the last call
// (the mover's when both did).
class MoverGuideMount final : public GuideMount {
public:
    explicit MoverGuideMount(ScopeMover& mover);

    ScopeGuideState& GuideState() override;
    void DispatchCorrection(int ewMs, int nsMs, GuidePulseReporter* sender,
                            std::uint32_t referenceMs, int statusFlags) override;
    double ReadRightAscension(double fallbackHours) override;
    double ReadDeclination(double fallbackDegrees) override;
    bool ReadPierSideWest(bool fallbackWest) override;
    bool HasDriver() override;
    bool IsConnected() override;
    bool PulseGuideOnly() override;
    void StartMove(MoveKind kind) override;
    void MoveStep() override;
    double StopMove() override;
    void SetMoveDatagramContext(std::uint32_t logStartMs, int statusFlags) override;

    // Brings both sides to the same values.
    void Reconcile();

private:
    // The mirrored fields, as last agreed.
    struct Mirror {
        float MinMove = 0;
        float MaxMove = 0;
        bool BlockN = false;
        bool BlockS = false;
        bool BlockEW = false;
        bool NSReversed = false;
        bool EWReversed = false;
        int EWPulse = 0;
        int NSPulse = 0;
        int NSBacklashPulse = 0;
        double ETot = 0;
        double NTot = 0;
        float CorW = 0;
        float CorN = 0;
        float QVCorW = 0;
        float QVCorN = 0;
        float GuideX = 0;
        float GuideY = 0;
        float DitherSigma = 0;
        float DitherMaxRadius = 0;
    };

    // A "GUIDE" sender for the mover that hands the datagrams to the session's reporter.
    class ReporterBroadcast final : public MountBroadcast {
    public:
        GuidePulseReporter* reporter = nullptr;
        void SendGuide(int ewMs, int nsMs, std::uint32_t referenceMs, int statusFlags) override;
        void SendMountName(std::string_view) override {}
    };

    ScopeMover& mover_;
    ScopeGuideState state_;
    Mirror last_;
    ReporterBroadcast reporterBroadcast_;
};

}  // namespace corvale
