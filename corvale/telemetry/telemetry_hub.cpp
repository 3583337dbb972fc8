// The status datagrams and the shared position block.

#include "corvale/telemetry/telemetry_hub.h"

#include "common/status_datagrams.h"

namespace corvale {

// The context is copied, but its members are references and pointers, so everything they name must
// still outlive the hub.
TelemetryHub::TelemetryHub(const TelemetryHubContext& context)
    : context_(context),
      logger_(context.clock, &context.log, context.commentPrompt, context.alert),
      flexureLog_(context.clock, &context.log),
      udp_(&context.log) {}

// Before AttachSession, Guiding reports false and ModeFlags reports 0.
bool TelemetryHub::Guiding() const {
    return session_ != nullptr && session_->State().Guiding;
}

std::uint32_t TelemetryHub::ModeFlags() const {
    return session_ != nullptr ? session_->State().ModeFlags : 0;
}

double TelemetryHub::SecantOfDeclination() const {
    return LimitedSecant(context_.setup.Data().Declination);
}

// A given DatagramSink takes every datagram. Otherwise the UDP sender is reset only when the
// setup's broadcast flag, mask or port differ from its current settings, so each datagram goes to
// the address the setup holds at that moment.
void TelemetryHub::Send(std::string_view text) {
    if (context_.datagrams != nullptr) {
        context_.datagrams->SendDatagram(text);
        return;
    }
    const SetupData& data = context_.setup.Data();
    const BroadcastSettings wanted{data.DoBroadcast, data.BroadcastMask, data.BroadcastPort};
    if (!(wanted == udp_.Settings())) {
        udp_.SetSettings(wanted);
    }
    udp_.SendDatagram(text);
}

StatusFields TelemetryHub::StatusOf(const SessionSnapshot& snapshot) {
    const SetupData& data = context_.setup.Data();
    const double s = snapshot.arcsecPerPixel;
    StatusFields f;
    f.xRight = snapshot.star.x;
    // Row counts from the bottom: with CameraHeight 480, a star at y 100 gives 379.
    f.yUp = data.CameraHeight - 1.0 - snapshot.star.y;
    f.ew = snapshot.west;
    f.ns = snapshot.north;
    // The limited secant while not guiding too: a plain 1 / cos near the pole would blow the
    // field up past any datagram a receiver takes.
    f.ewDec = snapshot.west * SecantOfDeclination();
    f.intensity = snapshot.star.intensity;
    // Pixel widths become arcseconds: fwhm 2.5 px at 1.2 arcsec/px gives 3.0.
    f.fwhm = snapshot.star.fwhm * s;
    f.seeing = snapshot.star.seeing * s;
    f.guiding = snapshot.guiding;
    f.errorWest = snapshot.guideError.ew;
    f.errorNorth = snapshot.guideError.ns;
    f.locked = snapshot.locked;
    f.cameraWidth = data.CameraWidth;
    f.cameraHeight = data.CameraHeight;
    f.calibrationState = snapshot.statusFlags;
    // When the mount has no cached pier side, the session's WestPierSide decides.
    f.pierSideWest = context_.mount.CachedPierSideWest(context_.setup.Session().WestPierSide);
    f.rightAscension = context_.mount.CachedRightAscension();
    f.declination = context_.mount.CachedDeclination();
    f.calFocalLength = context_.setup.Derived().CalibratedFocalLength;
    f.pixSize = data.PixSize;
    f.arcsecPerPixel = s;
    f.engineVersion = engineVersion_;
    return f;
}

CameraFields TelemetryHub::CameraOf() const {
    const SetupData& data = context_.setup.Data();
    const SetupSessionValues& values = context_.setup.Session();
    return CameraFields{data.Exposure,      data.Gain,      values.ExposureMin,
                        values.ExposureMax, values.GainMin, values.GainMax};
}

GuideParmsFields TelemetryHub::GuideParmsOf() const {
    const SetupData& data = context_.setup.Data();
    return GuideParmsFields{data.RARate,     data.DecRate,    data.RAAgg,
                            data.DecAgg,     data.MinMove,    data.MaxMove,
                            data.DecReverse, data.NSReversed, data.EWReversed};
}

// Each status broadcast is a pair, the status fields followed by the camera's exposure and gain
// with their ranges.
void TelemetryHub::SendStatus(const SessionSnapshot& snapshot) {
    if (!Broadcasting()) {
        return;
    }
    Send(FormatStatus(StatusOf(snapshot)));
    Send(FormatCamera(CameraOf()));
}

void TelemetryHub::SendGuideParms() {
    if (Broadcasting()) {
        Send(FormatGuideParms(GuideParmsOf()));
    }
}

void TelemetryHub::SendCalInfo(const Calibration& calibration, bool parity) {
    if (!Broadcasting()) {
        return;
    }
    // Parity travels as 1 or 0.
    Send(FormatCalInfo(CalInfoFields{calibration.WAngle, parity ? 1 : 0, calibration.WestX,
                                     calibration.WestY, calibration.NorthX, calibration.NorthY}));
}

void TelemetryHub::SendCurrentCalInfo() {
    // The calibration in force comes from the guide mount, and the parity from the setup's
    // ViewParity.
    SendCalInfo(context_.guideMount.GuideState().calibration, context_.setup.Data().ViewParity);
}

void TelemetryHub::SendGuideDatagram(int ewMs, int nsMs, std::uint32_t referenceMs,
                                     int statusFlags) {
    if (!Broadcasting()) {
        return;
    }
    // The clock's current millisecond counter is passed with the caller's reference time, so the
    // datagram records when it left.
    Send(FormatGuide(MakeGuideFields(context_.clock.MillisecondCounter(), referenceMs, ewMs, nsMs,
                                     statusFlags)));
}

// Correction pulses and calibration moves both go through SendGuideDatagram, so they share one
// format and one DoBroadcast check.
void TelemetryHub::ReportGuidePulse(int ewMs, int nsMs, std::uint32_t referenceMs,
                                    int statusFlags) {
    SendGuideDatagram(ewMs, nsMs, referenceMs, statusFlags);
}

void TelemetryHub::SendGuide(int ewMs, int nsMs, std::uint32_t referenceMs, int statusFlags) {
    SendGuideDatagram(ewMs, nsMs, referenceMs, statusFlags);
}

void TelemetryHub::SendMountName(std::string_view name) {
    if (Broadcasting()) {
        Send(FormatMountName(name));
    }
}

void TelemetryHub::UpdateSharedPosition(const SessionSnapshot& snapshot) {
    SharedPositionBlock* block = context_.sharedBlock;
    // This is where CheckActivation runs each tick; an unmapped or still inactive block is neither
    // written nor read.
    if (block != nullptr && block->IsMapped() && block->CheckActivation()) {
        // A lost star has no position: the other instance keeps the last real one rather
        // than taking -1 for a star (and the creator is not woken by it).
        if (snapshot.star.HasStar()) {
            block->WriteOwn(SharedPositionBlock::Position{snapshot.star.x, snapshot.star.y});
        }
        if (snapshot.calibrated && flexure_ != nullptr) {
            // Counter milliseconds become seconds for the flexure source, e.g. 2500 ms gives 2.5.
            flexure_->Update(snapshot.counterMs / 1000.0, block->ReadOwn(), block->ReadOther());
        }
    }
    // The flexure row is written on every call, whether the block is in use or not.
    WriteFlexureRow();
}

void TelemetryHub::WriteFlexureRow() {
    // A row needs both a flexure source and an open flexure log.
    if (flexure_ == nullptr || !flexureLog_.IsOpen()) {
        return;
    }
    const FlexureReading r = flexure_->Latest();
    const MountAltAz altAz = context_.mount.ReadAltAz();
    // Besides the measured ew and ns, the row carries those plus their deltas, the deltas, the
    // smoothed deltas, and the mount's alt-az (0, 0 while it is disconnected).
    flexureLog_.WriteRow(FlexureLogRow{flexureLog_.SecondsSinceStart(), r.flexure, r.angleDeg,
                                       r.rate, r.ew, r.ns, r.ew + r.deltaEw, r.ns + r.deltaNs,
                                       r.deltaEw, r.deltaNs, r.smoothDeltaEw, r.smoothDeltaNs,
                                       altAz.altitude, altAz.azimuth});
}

}  // namespace corvale
