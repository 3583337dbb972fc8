/*
 * Carries out each parsed remote command on the session, setup model, guide mount, telemetry hub,
 * window, mover or assistant reached through context_. Handle dispatches on the kind. Most helpers
 * first check that the optional part they need (window, mover, assistant, or an engine lease) is
 * present, and refuse with a short reason if it is not. On/off commands compare the current state
 * before acting, because the session's operations toggle rather than set.
 */
#include "corvale/telemetry/remote_control.h"

#include "corvale/telemetry/remote_command_values.h"

namespace corvale {

// Each enumerator has a case, so the final refusal is reached only for a value outside them.
RemoteOutcome RemoteControl::Handle(const RemoteCommand& command) {
    GuidingSession& session = context_.session;
    switch (command.kind) {
        case RemoteCommandKind::kLock:
            return Lock(true);
        case RemoteCommandKind::kUnLock:
            return Lock(false);
        case RemoteCommandKind::kGuide:
            return Guide(true);
        case RemoteCommandKind::kUnGuide:
            return Guide(false);
        // Dither and the meridian flip are taken without any check of their result.
        case RemoteCommandKind::kDither:
            session.Dither();
            return RemoteOutcome::Taken();
        case RemoteCommandKind::kLog:
            return Log(true);
        case RemoteCommandKind::kUnLog:
            return Log(false);
        case RemoteCommandKind::kSetShift:
            return SetShiftRates(command);
        case RemoteCommandKind::kShift:
            return Shift(true);
        case RemoteCommandKind::kUnShift:
            return Shift(false);
        case RemoteCommandKind::kMeridianFlip:
            session.MeridFlip();
            return RemoteOutcome::Taken();
        case RemoteCommandKind::kNSReversed:
            return NSReversed(true);
        case RemoteCommandKind::kNSUnReversed:
            return NSReversed(false);
        case RemoteCommandKind::kExit:
            return Exit();
        case RemoteCommandKind::kSaveImage:
            return SaveImage();
        case RemoteCommandKind::kMarkLog:
            context_.telemetry.SetMarks(command.wParam, command.lParam);
            return RemoteOutcome::Taken();
        case RemoteCommandKind::kCentroidType:
            return CentroidType(command);
        case RemoteCommandKind::kRotatorAngle:
            session.SetRotatorAngle(RotatorAngleOf(command));
            return RemoteOutcome::Taken();
        case RemoteCommandKind::kDitherRadius:
            return DitherRadius(command);
        case RemoteCommandKind::kExposure:
            return Exposure(command.wParam);
        case RemoteCommandKind::kGain:
            return Gain(command.wParam);
        case RemoteCommandKind::kReconnectCamera:
            return ReconnectCamera();
        case RemoteCommandKind::kGuideMode:
            return GuideMode(command);
        case RemoteCommandKind::kAssist:
            return Assist(command);
        case RemoteCommandKind::kPulse:
            return Pulse(command);
    }
    return RemoteOutcome::Refused("unknown command");
}

RemoteOutcome RemoteControl::Lock(bool on) {
    GuidingSession& session = context_.session;
    // ToggleLock flips the state, so it runs only when the state differs; the result is not read
    // back afterwards.
    if (session.State().Locked != on) {
        session.ToggleLock();
    }
    return RemoteOutcome::Taken();
}

RemoteOutcome RemoteControl::Guide(bool on) {
    GuidingSession& session = context_.session;
    if (session.State().Guiding == on) {
        return RemoteOutcome::Taken();
    }
    context_.log.Write("RemoteGuide - will pause");
    context_.scheduler.Sleep(kRemotePauseMs);
    // The RemoteGuideMeansXY setting picks the XY variant only when starting; stopping always uses
    // GuideCommand.
    if (on && context_.setup.Data().RemoteGuideMeansXY) {
        session.GuideXYCommand();
    } else {
        session.GuideCommand();
    }
    // The state is read again after the command, and a toggle that missed the target is refused.
    if (session.State().Guiding != on) {
        return RemoteOutcome::Refused(on ? "guiding did not start" : "guiding did not stop");
    }
    return RemoteOutcome::Taken();
}

RemoteOutcome RemoteControl::Log(bool on) {
    TelemetryHub& telemetry = context_.telemetry;
    if (telemetry.IsLogging() == on) {
        return RemoteOutcome::Taken();
    }
    // The window shows the logging state actually reached, so its display stays right even when
    // opening the logs fails.
    const bool reached = telemetry.SetLogging(on, LogSwitchOrigin::kRemote);
    if (context_.window != nullptr) {
        context_.window->ShowLogging(telemetry.IsLogging());
    }
    if (!reached) {
        return RemoteOutcome::Refused("the guide logs could not be opened");
    }
    return RemoteOutcome::Taken();
}

RemoteOutcome RemoteControl::SetShiftRates(const RemoteCommand& command) {
    // E.g. numbers 10150 and 9900 give 150 east and -100 north. The rates always go into the
    // setup's session values, and into the running session only when an engine lease is held.
    const RemoteShiftRates rates = ShiftRatesOf(command);
    SetupSessionValues& values = context_.setup.Session();
    values.ShiftRateEast = rates.east;
    values.ShiftRateNorth = rates.north;
    EngineLease engine(context_.engine);
    if (engine) {
        context_.session.ApplyShiftRates(rates.east, rates.north);
    }
    return RemoteOutcome::Taken();
}

RemoteOutcome RemoteControl::Shift(bool on) {
    // Unlike Guide, the pause and the log line come before the state check, so a repeated command
    // still waits kRemotePauseMs.
    context_.scheduler.Sleep(kRemotePauseMs);
    context_.log.Write(on ? "RemoteShift Enable" : "RemoteShift Disable");
    if (context_.guideMount.GuideState().calibration.ShiftOn == on) {
        context_.log.Write("No change to current state so ignoring");
        return RemoteOutcome::Taken();
    }
    context_.session.ToggleShift();
    return RemoteOutcome::Taken();
}

RemoteOutcome RemoteControl::NSReversed(bool on) {
    // Sets rather than toggles, so repeats do nothing; both the setup value and the mount's
    // calibration flag are written.
    context_.setup.Data().NSReversed = on;
    context_.guideMount.GuideState().calibration.NSReversed = on;
    if (context_.window != nullptr) {
        context_.window->ShowNSReversed(on);
    }
    return RemoteOutcome::Taken();
}

RemoteOutcome RemoteControl::Exit() {
    RemoteWindow* window = context_.window;
    if (window == nullptr) {
        return RemoteOutcome::Refused("no window");
    }
    // After the reply: closing tears down the channel that is answering.
    context_.scheduler.Post([window] { window->RequestClose(); });
    return RemoteOutcome::Taken();
}

RemoteOutcome RemoteControl::SaveImage() {
    if (context_.window == nullptr || !context_.window->SaveImage()) {
        return RemoteOutcome::Refused("no image to save");
    }
    return RemoteOutcome::Taken();
}

RemoteOutcome RemoteControl::CentroidType(const RemoteCommand& command) {
    // Needs an engine lease. The flags are changed in the session state through the reference and
    // then pushed to the engine, so both hold the same value; a number other than the fit value
    // keeps only its two low bits, so 6 selects 2.
    EngineLease engine(context_.engine);
    if (!engine) {
        return RemoteOutcome::Refused("no engine");
    }
    std::uint32_t& flags = context_.session.State().ModeFlags;
    flags = ModeFlagsWithCentroidType(flags, command);
    engine->SetModeFlags(flags);
    return RemoteOutcome::Taken();
}

RemoteOutcome RemoteControl::DitherRadius(const RemoteCommand& command) {
    // E.g. 40 at 1 arc-second per pixel gives 40 × 0.1 × 0.5 = 2 pixels, raised to sigma 3 and
    // radius 6; 100 gives sigma 5 and radius 10. The mount's dither state gets the values, and so
    // do the mover's settings when a mover is present.
    const RemoteDither dither =
        DitherOf(command, static_cast<float>(context_.setup.Derived().ArcSecPerPixel));
    DitherState& state = context_.guideMount.GuideState().dither;
    state.DitherSigma = dither.sigma;
    state.DitherMaxRadius = dither.maxRadius;
    if (context_.mover != nullptr) {
        context_.mover->Settings.DitherSigma = dither.sigma;
        context_.mover->Settings.DitherMaxRadius = dither.maxRadius;
    }
    return RemoteOutcome::Taken();
}

RemoteOutcome RemoteControl::Exposure(int value) {
    if (context_.window == nullptr) {
        return RemoteOutcome::Refused("no camera");
    }
    // The setup stores what the window returns, the exposure with its minimum and maximum, rather
    // than the number as it was sent.
    const std::optional<CameraExposure> exposure = context_.window->SetExposure(value);
    if (!exposure) {
        return RemoteOutcome::Refused("no camera");
    }
    context_.setup.Data().Exposure = exposure->value;
    context_.setup.Session().ExposureMin = exposure->min;
    context_.setup.Session().ExposureMax = exposure->max;
    return RemoteOutcome::Taken();
}

RemoteOutcome RemoteControl::Gain(int value) {
    if (context_.window == nullptr || !context_.window->SetGain(value)) {
        return RemoteOutcome::Refused("no camera");
    }
    context_.setup.Data().Gain = value;
    return RemoteOutcome::Taken();
}

// Taken once the assistant runs; its table goes to the debug log when it ends.
RemoteOutcome RemoteControl::Assist(const RemoteCommand& command) {
    if (context_.assistant == nullptr) {
        return RemoteOutcome::Refused("no guiding assistant");
    }
    AssistantOptions options;
    options.seconds = command.wParam;
    // Bit 1 of the second number asks to apply the recommendation and bit 2 adds the backlash
    // test; e.g. 3 asks for both.
    options.apply = (command.lParam & kAssistApplyFlag) != 0;
    options.measureBacklash = (command.lParam & kAssistBacklashFlag) != 0;
    std::string why;
    // On failure Start writes its reason into why, and that reason becomes the refusal text.
    if (!context_.assistant->Start(options, &why)) {
        return RemoteOutcome::Refused(why);
    }
    return RemoteOutcome::Taken();
}

RemoteOutcome RemoteControl::ReconnectCamera() {
    if (context_.window == nullptr || !context_.window->ReconnectCamera()) {
        return RemoteOutcome::Refused("no camera");
    }
    return RemoteOutcome::Taken();
}

RemoteOutcome RemoteControl::GuideMode(const RemoteCommand& command) {
    // A number that GuideLawFromNumber does not map is refused; a valid law replaces the session
    // option and is logged by name.
    const std::optional<GuideLaw> law = GuideLawFromNumber(command.wParam);
    if (!law) {
        return RemoteOutcome::Refused("guide mode 0 (standard) or 1 (seeing) expected");
    }
    context_.session.Options().Law = *law;
    context_.log.Write("Remote guide mode " + std::string(GuideLawName(*law)));
    return RemoteOutcome::Taken();
}

RemoteOutcome RemoteControl::Pulse(const RemoteCommand& command) {
    ScopeMover* mover = context_.mover;
    if (mover == nullptr) {
        return RemoteOutcome::Refused("no mount");
    }
    // The request books its pulse into the accumulated corrections, so a pulse that cannot
    // go out is refused rather than booked.
    if (!mover->IsUsable()) {
        return RemoteOutcome::Refused("mount not connected");
    }
    // The first number is the direction and the second the duration in ms, and the parser has
    // already refused a negative duration; the calibration's east-west and north-south rates are
    // passed along with them.
    const Calibration& calibration = context_.guideMount.GuideState().calibration;
    mover->PulseRequest(command.wParam, command.lParam,
                        PulseImageRates{calibration.EWRate, calibration.NSRate});
    return RemoteOutcome::Taken();
}

}  // namespace corvale
