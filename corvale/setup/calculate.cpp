/*
 * Applies a setup: Calculate forces three setup fields, derives values from the setup and
 * wavelength, moves into the output folder and, when a mount is attached, pushes
 * MountSettingsFrom's settings to it, warns about MinMove and exchanges guide rates.
 */
#include "corvale/setup/calculate.h"

#include "corvale/setup/exchange_guide_rates.h"
#include "platform/c_format.h"

namespace corvale {

MountSettings MountSettingsFrom(const SetupData& setup, const SetupSessionValues& session,
                                const DerivedValues& derived) {
    MountSettings m;
    m.RARate = setup.RARate;
    m.DecRate = setup.DecRate;
    m.NSReversed = setup.NSReversed;
    m.EWReversed = setup.EWReversed;
    m.ViewParity = setup.ViewParity;
    m.BlockN = setup.BlockNCorr;
    m.BlockS = setup.BlockSCorr;
    // BlockEW comes from the session values, unlike BlockN and BlockS, which come from the setup.
    m.BlockEW = session.BlockEWCorr;
    m.Declination = setup.Declination;
    m.MinMove = setup.MinMove;
    m.MaxMove = setup.MaxMove;
    m.DitherSigma = derived.DitherSigma;
    m.DitherMaxRadius = derived.DitherMaxRadius;
    return m;
}

DerivedValues Calculate(SetupData& setup, const SetupSessionValues& session,
                        const CalculateContext& context) {
    DebugLog& log = context.log;
    log.Write("Doing calculate");
    setup.AdvancedView = true;
    setup.GuideMode = 1;
    setup.FramesPerSecond = 60;

    const DerivedValues derived = ComputeDerivedValues(setup, session.Wavelength);

    log.Write("Setting current directory in calculate to outputdir:");
    log.Write(setup.OutputDir);
    context.workingDirectory.Change(setup.OutputDir);
    log.Write("DirSet");
    log.Write(FormatC("scopesetup calculate currentdir is now %s",
                      context.workingDirectory.Current().c_str()));

    // Without a mount the derived values are still returned; only the mount steps and the MinMove
    // warning are skipped.
    if (context.mount == nullptr) {
        log.Write("Finished Calculate");
        return derived;
    }
    context.mount->ApplySetup(MountSettingsFrom(setup, session, derived));
    // The negated comparison warns when MinMove equals or exceeds MaxMove, e.g. 0.5 and 0.5.
    if (!(setup.MinMove < setup.MaxMove)) {
        context.prompt.Show(PromptKind::kWarning,
                            "MinMove should be much less than MaxMove.  Please change.");
    }
    ExchangeGuideRates(*context.mount, setup, log, context.prompt);
    return derived;
}

}  // namespace corvale
