/*
 * Runs the mount part of Calculate. When the telescope is valid and connected, it writes the setup
 * guide rates and adopts what the driver reports back. Then it asks IsConnected again, reads the
 * declination and puts rates outside 0.05..5 back to 0.5. The setup holds rates as fractions of
 * sidereal and the mount as degrees per second, converted both ways by guide_rate_units. Each
 * failure is logged and the steps after it still run.
 */
#include "corvale/setup/exchange_guide_rates.h"

#include <cmath>

#include "corvale/setup/guide_rate_units.h"
#include "platform/c_format.h"
#include "platform/numeric_cast.h"

namespace corvale {

namespace {

constexpr float kLowestRate = 0.05f;
constexpr float kHighestRate = 5.0f;
constexpr float kFallbackRate = 0.5f;

// Both bounds are inclusive. NaN fails both comparisons and so counts as unusable.
bool RateUsable(float rate) {
    return rate >= kLowestRate && rate <= kHighestRate;
}

// Writes both rates and reads them back; the setup changes only when every call worked.
bool WriteAndReadBackRates(MountLink& mount, SetupData& setup) {
    // The || stops at the first failed write, so a refused RA rate means the declination rate is
    // not sent. The setup is left unchanged on any failure.
    if (!mount.SetGuideRateRightAscension(GuideRateToDegreesPerSecond(setup.RARate)) ||
        !mount.SetGuideRateDeclination(GuideRateToDegreesPerSecond(setup.DecRate))) {
        return false;
    }
    const auto ra = mount.GuideRateRightAscension();
    const auto dec = mount.GuideRateDeclination();
    if (!ra || !dec || !std::isfinite(*ra) || !std::isfinite(*dec)) {
        return false;
    }
    // The setup keeps what the driver reports, not what was sent. The fabs in the conversion turns
    // a driver's negative rate positive, so -0.002089°/s comes back as 0.5.
    setup.RARate = SaturateToFloat(GuideRateFromDegreesPerSecond(*ra));
    setup.DecRate = SaturateToFloat(GuideRateFromDegreesPerSecond(*dec));
    return true;
}

void PushRatesToMount(MountLink& mount, SetupData& setup, DebugLog& log) {
    log.Write("Calculate: GuideByASCOM ASCOMTelescopeValid IsConnected");
    const auto canSet = mount.CanSetGuideRates();
    // nullopt means the query itself failed. It is logged with the same text as a failed write.
    if (!canSet) {
        log.Write("Catch error setting ASCOM guide set rates");
        return;
    }
    if (!*canSet) {
        log.Write("Cannot set guide rates in ASCOM so leaving unchanged");
        return;
    }
    log.Write(FormatC("CanSetGuideRates: will try to set to %f %f",
                      static_cast<double>(setup.RARate), static_cast<double>(setup.DecRate)));
    if (!WriteAndReadBackRates(mount, setup)) {
        log.Write("Catch error setting ASCOM guide set rates");
        return;
    }
    log.Write(FormatC("CanSetGuideRates: new rates %f %f", static_cast<double>(setup.RARate),
                      static_cast<double>(setup.DecRate)));
}

void ReadDeclinationAndCheckRates(MountLink& mount, SetupData& setup, DebugLog& log,
                                  Prompt& prompt) {
    log.Write("Is Connected");
    const auto declination = mount.Declination();
    if (!declination || !std::isfinite(*declination)) {
        log.Write("Catch in ASCOM dec read");
    } else if (*declination != 0.0) {
        setup.Declination = SaturateToFloat(*declination);
    }
    log.Write(FormatC("ASCOM Dec. read as %f", static_cast<double>(setup.Declination)));
    log.Write(FormatC("Guide rates currently %f %f", static_cast<double>(setup.RARate),
                      static_cast<double>(setup.DecRate)));
    // After a successful push these are the read-back rates, so a driver that stored an odd rate
    // is caught here.
    if (RateUsable(setup.RARate) && RateUsable(setup.DecRate)) {
        return;
    }
    prompt.Show(PromptKind::kWarning,
                "ASCOM guide rates are near zero or above 5.  Make sure initial guide rates in "
                "setup dialog are correct.  Setting them to 0.5");
    // Both rates go to 0.5, even if only one was out of range. The setup takes 0.5 even when the
    // mount refuses the writes below.
    setup.RARate = kFallbackRate;
    setup.DecRate = kFallbackRate;
    if (!mount.SetGuideRateRightAscension(GuideRateToDegreesPerSecond(kFallbackRate)) ||
        !mount.SetGuideRateDeclination(GuideRateToDegreesPerSecond(kFallbackRate))) {
        log.Write("Could not set ASCOM guide rates");
    }
}

// Without a mount to check them, rates outside 0.05..5 are refused too: a zero or negative
// rate would later become an image speed of zero that corrections are divided by.
void RefuseUnusableRates(SetupData& setup, Prompt& prompt) {
    if (RateUsable(setup.RARate) && RateUsable(setup.DecRate)) {
        return;
    }
    prompt.Show(PromptKind::kWarning,
                FormatC("Guide rates must be between 0.05 and 5 times the sidereal rate "
                        "(RA %.3f, Dec %.3f).  A rate outside that range is set to 0.5",
                        static_cast<double>(setup.RARate), static_cast<double>(setup.DecRate)));
    // Unlike the connected path, only the offending rate is reset.
    if (!RateUsable(setup.RARate)) {
        setup.RARate = kFallbackRate;
    }
    if (!RateUsable(setup.DecRate)) {
        setup.DecRate = kFallbackRate;
    }
}

}  // namespace

void ExchangeGuideRates(MountLink& mount, SetupData& setup, DebugLog& log, Prompt& prompt) {
    const bool valid = mount.TelescopeValid();
    // IsConnected is asked only when a driver exists.
    const bool connected = valid && mount.IsConnected();
    if (connected) {
        PushRatesToMount(mount, setup, log);
    } else {
        log.Write("Check failed");
        log.Write(valid ? "Calculate: GuideByASCOM ASCOMTelescopeValid IsNotConnected"
                        : "Calculate: GuideByASCOM ASCOMTelescopeNotValid");
    }
    log.Write("Check connected");
    // Asked again instead of reusing `connected`. The push and the declination read therefore each
    // depend on their own answer.
    if (mount.IsConnected()) {
        ReadDeclinationAndCheckRates(mount, setup, log, prompt);
    } else {
        log.Write("CalcASCOMNotConn so can't do dec and guide rate read");
        RefuseUnusableRates(setup, prompt);
    }
    log.Write("Finished Calculate");
}

}  // namespace corvale
