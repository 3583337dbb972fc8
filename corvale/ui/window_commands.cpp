/*
 * Keeps the window's copy of the engine's mode flag word, in SessionState, along with its own view
 * and exclusive-mode states, and turns window choices into engine calls. Each command first
 * updates the copy or the setup values, then sends through an EngineLease. When the lease holds no
 * engine, the send is skipped. Combo selections parse the entry text into SetupData, recompute the
 * stack length where needed, and resend the stacking values.
 */
#include "corvale/ui/window_commands.h"

#include "platform/c_format.h"
#include "starsift/engine/mode_flags.h"

namespace corvale {

namespace {

namespace Flag = starsift::ModeFlags;

// Returns 0 for a value outside the enum, so setting or clearing it leaves the flags as they were.
std::uint32_t BitOf(ViewToggle toggle) {
    switch (toggle) {
        case ViewToggle::kEnhance:
            return Flag::Enhance;
        case ViewToggle::kCrosshair:
            return Flag::Crosshair;
        case ViewToggle::kCleanView:
            return Flag::CleanView;
        case ViewToggle::kBigView:
            return Flag::BigView;
        case ViewToggle::kGuideView:
            return Flag::GuideView;
        case ViewToggle::kSeeingView:
            return Flag::SeeingView;
        case ViewToggle::kLPDiff:
            return Flag::LPDiff;
        case ViewToggle::kDrizzle:
            return Flag::Drizzle;
    }
    return 0;
}

}  // namespace

// The lease is held only for the call. When it is empty, nothing is sent.
void WindowCommands::Send(auto call) {
    EngineLease engine(context_.engine);
    if (engine) {
        call(engine.Get());
    }
}

void WindowCommands::SendModeFlags() {
    // The whole word is sent, not only the bit that changed.
    Send([&](starsift::IStarsift& e) { e.SetModeFlags(Flags()); });
}

void WindowCommands::SendStacking() {
    const SetupData& setup = context_.setup;
    Send([&](starsift::IStarsift& e) {
        // The frame count is nFramesToStack_ as it is now, so callers that change its inputs
        // recompute it first.
        e.SetStacking(nFramesToStack_, setup.AcceptFraction, setup.BkgThreshold,
                      static_cast<float>(context_.state.FrameRate));
    });
}

bool WindowCommands::ToggleView(ViewToggle toggle) {
    // The state flips before the engine is checked, so it changes even when there is no engine and
    // no flags are changed.
    bool& on = views_[static_cast<int>(toggle)];
    on = !on;
    const std::uint32_t bit = BitOf(toggle);
    // The seeing view changes its flags even without an engine; SendModeFlags then simply skips
    // the send.
    if (toggle == ViewToggle::kSeeingView) {
        // Switching the seeing view off leaves the seeing calculation running.
        if (on) {
            // Turning the view on also turns on the seeing calculation and stores that in the
            // setup.
            Flags() |= Flag::SeeingView | Flag::CalcSeeing;
            context_.setup.CalcSeeing = true;
        } else {
            Flags() &= ~Flag::SeeingView;
        }
        SendModeFlags();
        return on;
    }
    EngineLease engine(context_.engine);
    if (!engine) {
        return on;
    }
    if (on) {
        Flags() |= bit;
    } else {
        Flags() &= ~bit;
    }
    engine->SetModeFlags(Flags());
    // Toggling drizzle either way restarts the dither timer at the current process clock.
    if (toggle == ViewToggle::kDrizzle) {
        context_.state.LastDitherClock = context_.clock.ProcessClockMs();
        context_.log.Write("Reset dither timer");
    }
    return on;
}

void WindowCommands::ToggleExclusive(ExclusiveMode mode) {
    // The three sources exclude one another: the ExclusiveSources bits are cleared, then at most
    // one is set.
    bool& simulate = exclusive_[static_cast<int>(ExclusiveMode::kSimulate)];
    bool& integrate = exclusive_[static_cast<int>(ExclusiveMode::kIntegrate)];
    bool& lockStack = exclusive_[static_cast<int>(ExclusiveMode::kLockStack60)];
    EngineLease engine(context_.engine);
    if (mode == ExclusiveMode::kSimulate) {
        // Simulate changes nothing at all while there is no engine.
        if (!engine) {
            return;
        }
        simulate = !simulate;
        integrate = false;
        lockStack = false;
        Flags() &= ~Flag::ExclusiveSources;
        if (simulate) {
            Flags() |= Flag::Simulate;
        }
    } else {
        bool& own = mode == ExclusiveMode::kIntegrate ? integrate : lockStack;
        // Integrate and LockStack60 flip their own state before the engine check, so that state
        // changes even without an engine while the flags stay.
        own = !own;
        if (!engine) {
            return;
        }
        simulate = false;
        (mode == ExclusiveMode::kIntegrate ? lockStack : integrate) = false;
        Flags() &= ~Flag::ExclusiveSources;
        if (own) {
            Flags() |= mode == ExclusiveMode::kIntegrate ? Flag::Integrate : Flag::LockStack60;
        }
    }
    engine->SetModeFlags(Flags());
}

void WindowCommands::SetField(std::uint32_t mask, int shift, int value) {
    EngineLease engine(context_.engine);
    if (!engine) {
        return;
    }
    // Other fields keep their bits. Bits of value that fall outside the mask after the shift are
    // dropped, so a value too large for its field is cut down rather than spilling into the next
    // field.
    Flags() = (Flags() & ~mask) | ((static_cast<std::uint32_t>(value) << shift) & mask);
    engine->SetModeFlags(Flags());
}

void WindowCommands::SetStackMode(int mode) {
    // The index is stored even when there is no engine to take the flags.
    stackModeIndex_ = mode;
    SetField(Flag::StackMode, 6, mode);
}

void WindowCommands::SetColourMap(int value) {
    SetField(Flag::ColourMap, 0, value);
}

void WindowCommands::SetIsoLines(int value) {
    SetField(Flag::IsoLines, 2, value);
}

void WindowCommands::SetGamma(int value) {
    SetField(Flag::Gamma, 4, value);
}

void WindowCommands::SetCalcSeeing(bool on) {
    if (on) {
        Flags() |= Flag::CalcSeeing;
    } else {
        Flags() &= ~Flag::CalcSeeing;
    }
    SendModeFlags();
    // The setup keeps the choice even when there is no engine to send it to.
    context_.setup.CalcSeeing = on;
}

void WindowCommands::RecomputeStackLength() {
    // The frame count comes from the setup's stack time and the session frame rate.
    nFramesToStack_ = StackLength(context_.setup.StackTime, context_.state.FrameRate);
}

void WindowCommands::SelectStackTime(std::string_view entry) {
    // An entry that does not parse keeps the old value but still causes a recompute and a resend.
    if (const auto value = ReadDecimalEntry(entry)) {
        context_.setup.StackTime = static_cast<float>(*value);
    }
    RecomputeStackLength();
    SendStacking();
}

void WindowCommands::SelectAcceptFraction(std::string_view entry) {
    if (const auto value = ReadDecimalEntry(entry)) {
        context_.setup.AcceptFraction = static_cast<float>(*value);
    }
    RecomputeStackLength();
    SendStacking();
}

void WindowCommands::SelectGuidePeriod(std::string_view entry) {
    if (const auto value = ReadDecimalEntry(entry)) {
        context_.setup.GuidePeriod = static_cast<float>(*value);
    }
    RecomputeStackLength();
    SendStacking();
}

void WindowCommands::SelectStarThreshold(std::string_view entry) {
    if (const auto value = ReadWholeEntry(entry)) {
        context_.setup.BkgThreshold = *value;
    }
    // The threshold does not change the stack length; the current values are logged and resent.
    context_.log.Write(FormatC("Setting nframestostack, accepfrac, thresh %d %f %d",
                               nFramesToStack_, static_cast<double>(context_.setup.AcceptFraction),
                               context_.setup.BkgThreshold));
    SendStacking();
}

void WindowCommands::SelectLockRadius(std::string_view entry) {
    if (const auto value = ReadWholeEntry(entry)) {
        context_.setup.LockRadius = *value;
        // The setup and the session both get the radius. The engine gets the session radius, which
        // is the old one if the entry does not parse.
        sessionLockRadius_ = *value;
    }
    context_.log.Write(FormatC("Change Lock Select LockRadius %d", context_.setup.LockRadius));
    Send([&](starsift::IStarsift& e) { e.SetLockRadius(sessionLockRadius_); });
}

ComboSelection WindowCommands::UpdateCombos() {
    SetupData& setup = context_.setup;
    const ComboSelection selection = SelectCombos(setup);
    // Read after SelectCombos, so the session radius is the snapped value.
    sessionLockRadius_ = setup.LockRadius;
    context_.log.Write(FormatC("UpdateCombos LockRadius Threshold LockSelect Threshold %d %d %d %d",
                               setup.LockRadius, setup.BkgThreshold, setup.LockRadius,
                               setup.BkgThreshold));
    return selection;
}

void WindowCommands::MoveUpperSlider(int position) {
    // The engine gets the negated position: the top position, -256, is sent as 256.
    Send([&](starsift::IStarsift& e) { e.SetDisplayHigh(-position); });
}

void WindowCommands::MoveLowerSlider(int position) {
    Send([&](starsift::IStarsift& e) { e.SetDisplayLow(-position); });
}

void WindowCommands::ResetDisplayRange() {
    Send([&](starsift::IStarsift& e) {
        // Full range, 256 at the top and 0 at the bottom.
        e.SetDisplayHigh(kSliderRange);
        e.SetDisplayLow(0);
    });
}

}  // namespace corvale
