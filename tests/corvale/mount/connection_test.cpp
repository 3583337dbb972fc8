// Connecting the telescope from the setup, the pulse-guide-only test, the asynchrony test, the
// position reads and the guide-rate exchange of Calculate.

#include <gtest/gtest.h>

#include "corvale/mount/scope_mover.h"
#include "corvale/setup/debug_log.h"
#include "corvale/setup/exchange_guide_rates.h"
#include "corvale/setup/guide_rate_units.h"
#include "tests/corvale/mount/mover_fixture.h"

namespace corvale::test {
namespace {

using Texts = std::vector<std::string>;

// The exact text of the box for connection failures, compared whole against the recorded prompts.
const char* const kCannotConnect =
    "Cannot connect to ascom telescope.\nPlease ensure telescope is connected or choose a "
    "different one.";

class ConnectionTest : public MoverFixture {};

TEST_F(ConnectionTest, ConnectsTheSimulatorAndRecordsItInTheSetup) {
    // Set away from the simulator's 20, so that the later 20 can only come from the mount.
    setup.Declination = 55;
    ASSERT_TRUE(mover.ConnectFromSetup(setup, "sim://", false));
    // The order of these lines is part of what is checked: validity first, then the
    // pulse-guide-only probe, then side of pier.
    EXPECT_EQ(log.lines,
              (Texts{"connecting to ascom telescope sim:// chooser 0", "ASCOM telescope is valid",
                     "Check if pulseguide only", "Now check side of pier",
                     "Mount is not pulseguide only", "Connected to ascom telescope"}));
    EXPECT_TRUE(prompt.Texts().empty());
    EXPECT_EQ(setup.ASCOMScopeName, "sim://");
    EXPECT_TRUE(setup.ConnectToASCOM);
    EXPECT_FLOAT_EQ(setup.Declination, 20);
    EXPECT_FALSE(mover.PulseGuideOnly);
    EXPECT_EQ(broadcast.names, Texts{"Corvale Simulated Mount"});
    EXPECT_TRUE(mover.IsConnected());

    mover.Disconnect(setup);
    EXPECT_FALSE(setup.ConnectToASCOM);
    EXPECT_FALSE(mover.IsConnected());
    // IsUsable stays true after Disconnect, while IsConnected turns false.
    EXPECT_TRUE(mover.IsUsable());  // the driver object stays
}

// Each case makes some fake members fail (member name to error text) or report a given position.
// The case then checks where the probe gives up, whether the mount counts as pulse-guide-only, and
// what Declination the setup ends with.
TEST_F(ConnectionTest, MountsThatCannotReportPositionArePulseGuideOnly) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> failures;
        double declination, rightAscension;
        std::vector<std::string> expectedLog;  // between "Check if pulseguide only" and the end
        bool pulseGuideOnly;
        float setupDeclination;
    };
    // Dec 0 alone is not enough. Only Dec 0 with RA 0, or with RA unreadable, marks the mount
    // pulse-guide-only. A mount on the equator at RA 3 passes and writes its 0 into the setup. A
    // failing SideOfPier comes after Dec has already been copied as 42.
    const Case cases[] = {
        {"no declination",
         {{"Declination", "not implemented"}},
         42,
         7,
         {"Cannot query dec. so it is pulseguide only.", "Now check side of pier",
          "Mount is pulseguide only"},
         true,
         55},
        {"zero position",
         {},
         0,
         0,
         {"No error querying dec. but value is 0 so check ra ",
          "both ra and dec are 0 so it is pulseguide only", "Now check side of pier",
          "Mount is pulseguide only"},
         true,
         55},
        {"zero declination, no ra",
         {{"RightAscension", "x"}},
         0,
         0,
         {"No error querying dec. but value is 0 so check ra ",
          "Cannot query ra so it is pulseguide only", "Now check side of pier",
          "Mount is pulseguide only"},
         true,
         55},
        {"on the equator",
         {},
         0,
         3,
         {"No error querying dec. but value is 0 so check ra ", "Now check side of pier",
          "Mount is not pulseguide only"},
         false,
         0},
        {"no pier side",
         {{"SideOfPier", "x"}},
         42,
         7,
         {"Now check side of pier", "Cannot query side of pier - so it is pulseguide only.",
          "Mount is pulseguide only"},
         true,
         42},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture's mover and fake are reused across cases, so the log, the failures and the
        // setup's Declination are reset each time.
        log.lines.clear();
        fake->failures = c.failures;
        fake->declination = c.declination;
        fake->rightAscension = c.rightAscension;
        setup.Declination = 55;
        ASSERT_TRUE(mover.ConnectFromSetup(setup, "fake://", false));
        const auto start =
            std::find(log.lines.begin(), log.lines.end(), "Check if pulseguide only");
        ASSERT_NE(start, log.lines.end());
        // Drops the marker line itself and the final log line, which leaves only the probe's own
        // lines.
        EXPECT_EQ(Texts(start + 1, log.lines.end() - 1), c.expectedLog);
        EXPECT_EQ(mover.PulseGuideOnly, c.pulseGuideOnly);
        EXPECT_FLOAT_EQ(setup.Declination, c.setupDeclination);
    }
    // Pulse-guide-only: the setup's values stay in charge.
    EXPECT_DOUBLE_EQ(mover.ReadDeclination(12.5), 12.5);
    EXPECT_TRUE(mover.ReadPierSideWest(true));
}

TEST_F(ConnectionTest, RefusedDrivers) {
    struct Case {
        const char* name;
        std::string address;
        std::map<std::string, std::string> failures;
        bool canPulseGuide;
        Texts boxes;
    };
    // Each case fails at a different step, from address parsing to the PulseGuide capability
    // check. Only the last one gets its own message.
    const Case cases[] = {
        {"no address", "None", {}, true, {kCannotConnect}},
        {"link fails", "fake://", {{"SetConnected", "no answer"}}, true, {kCannotConnect}},
        {"name fails", "fake://", {{"Name", "no answer"}}, true, {kCannotConnect}},
        {"nothing at the address", "indi://127.0.0.1:1/X", {}, true, {kCannotConnect}},
        {"no pulse guiding",
         "fake://",
         {},
         false,
         {"This telescope does not support PulseGuide.  It cannot be used with Corvale."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        prompt.Clear();
        log.lines.clear();
        fake->failures = c.failures;
        fake->canPulseGuide = c.canPulseGuide;
        // Starts each case disconnected, so the check below shows that a refused driver is not
        // left connected.
        fake->connected = false;
        setup.ConnectToASCOM = false;
        EXPECT_FALSE(mover.ConnectFromSetup(setup, c.address, false));
        EXPECT_EQ(prompt.Texts(), c.boxes);
        EXPECT_TRUE(log.Has("Error connecting to ascom mount"));
        // After a refusal the mover has no driver at all, which differs from Disconnect.
        EXPECT_FALSE(mover.IsUsable());
        EXPECT_FALSE(fake->connected);
        EXPECT_FALSE(setup.ConnectToASCOM);
    }
}

TEST_F(ConnectionTest, TheChooserGivesTheAddress) {
    struct Case {
        const char* name;
        bool haveChooser;
        std::optional<std::string> answer;
        Texts boxes;
        bool connected;
    };
    // A missing chooser, a chooser that cannot open (no answer) and an empty answer each leave the
    // stored address alone. A real answer replaces it.
    const Case cases[] = {
        {"no chooser", false, std::nullopt, {"Cannot create chooser"}, false},
        {"cannot open", true, std::nullopt, {"Cannot open chooser with empty string"}, false},
        {"nothing chosen", true, std::string(), {"Chooser returned empty string"}, false},
        {"chosen", true, std::string("fake://"), {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedChooser chooser(c.answer);
        ScopeMover interactive(ScopeMoverContext{clock, scheduler, prompt, log, Factory(),
                                                 c.haveChooser ? &chooser : nullptr, &broadcast});
        prompt.Clear();
        log.lines.clear();
        SetupData chosenSetup;
        chosenSetup.ASCOMScopeName = "sim://";
        // The third argument is true, so the chooser is asked even though an address is stored.
        EXPECT_EQ(interactive.ConnectFromSetup(chosenSetup, chosenSetup.ASCOMScopeName, true),
                  c.connected);
        EXPECT_EQ(prompt.Texts(), c.boxes);
        EXPECT_EQ(chosenSetup.ASCOMScopeName, c.connected ? "fake://" : "sim://");
        EXPECT_EQ(log.Has("chooser name is Fake Mount"), c.connected);
    }
    // An empty stored address asks the chooser even when not interactive.
    ScopeMover noChooser(
        ScopeMoverContext{clock, scheduler, prompt, log, Factory(), nullptr, &broadcast});
    prompt.Clear();
    // With an empty stored address, the chooser path is taken even though the third argument is
    // false.
    EXPECT_FALSE(noChooser.ConnectFromSetup(setup, "", false));
    EXPECT_EQ(prompt.Texts(), Texts{"Cannot create chooser"});
}

TEST_F(ConnectionTest, ANewConnectionFirstLetsGoOfTheOldOne) {
    ASSERT_TRUE(Connect("fake://"));
    fake->calls.clear();
    ASSERT_TRUE(Connect("fake://"));
    ASSERT_GE(fake->calls.size(), 3u);
    // The old link is first asked if it is connected and then released. Only after that does the
    // new driver connect.
    EXPECT_EQ(Texts(fake->calls.begin(), fake->calls.begin() + 3),
              (Texts{"Connected", "SetConnected", "SetConnected"}));
    // The factory made a second driver object instead of reusing the first.
    EXPECT_EQ(fake->created, 2);

    // A failing disconnect is told, and the new connection still goes ahead.
    fake->failures["SetConnected"] = "busy";
    // The same failure also hits the new driver's SetConnected, so this call still returns false
    // once the disconnect error has been shown.
    EXPECT_FALSE(mover.ConnectFromSetup(setup, "fake://", false));
    EXPECT_EQ(prompt.Texts().front(), "Error disconnecting telescope\nbusy");
}

TEST_F(ConnectionTest, ConnectionQuestionsThatFailAreShownOncePerRun) {
    ASSERT_TRUE(Connect("fake://"));
    fake->failures["Connected"] = "socket closed";
    EXPECT_FALSE(mover.IsConnected());
    EXPECT_FALSE(mover.IsConnected());
    // The box appears once, while the log below records both failed queries.
    EXPECT_EQ(prompt.Texts(), Texts{"ASCOM Connection Error: socket closed"});
    EXPECT_EQ(std::count(log.lines.begin(), log.lines.end(), "Caught error asking get_Connected"),
              2);

    // A connection that does not hold: "ASCOM connection failed.  Please try again."
    ScopeMover other(ScopeMoverContext{clock, scheduler, prompt, log, Factory(), nullptr, nullptr});
    prompt.Clear();
    // An empty error text is shown as "Unknown".
    fake->failures["Connected"] = "";
    EXPECT_FALSE(other.ConnectFromSetup(setup, "fake://", false));
    // Connecting succeeds, but the check for Connected that follows fails, so both boxes appear
    // and the driver is dropped.
    EXPECT_EQ(prompt.Texts(), (Texts{"ASCOM Connection Error: Unknown",
                                     "ASCOM connection failed.  Please try again."}));
    EXPECT_FALSE(other.IsUsable());

    // Connected, but nothing to broadcast the name with yet.
    fake->failures.clear();
    prompt.Clear();
    EXPECT_TRUE(other.ConnectFromSetup(setup, "fake://", false));
    // This mover has no broadcast target, so the name cannot be sent, yet the connection still
    // stands.
    EXPECT_EQ(prompt.Texts(), Texts{"gen setup not ready"});
}

TEST_F(ConnectionTest, AsynchronyTest) {
    mover.TestAsyncPulseGuide();
    // With no telescope, the default of async is kept and the test is still marked as done.
    EXPECT_EQ(log.lines, (Texts{"By default assume pulseguide is async",
                                "Test ascom mount async with short pulse",
                                "no ascom connection so cannot check pulseguide async"}));
    EXPECT_TRUE(mover.AsyncPulseGuide);
    EXPECT_TRUE(mover.AsyncPulseGuideTested);

    ASSERT_TRUE(Connect("sim://"));
    const double raBefore = simMount.RightAscension().value;
    mover.TestAsyncPulseGuide();
    EXPECT_EQ(log.lines, (Texts{"By default assume pulseguide is async",
                                "Test ascom mount async with short pulse", "send pulse",
                                "check pulse", "Tested ASCOM pulseguide and it appears to be async",
                                "Final result is async"}));
    // The mover waits 300 ms of the fixture clock before checking whether the pulse is still
    // running.
    EXPECT_EQ(clock.ElapsedMs(), 300u);
    clock.Advance(1000);
    EXPECT_GT(simMount.RightAscension().value, raBefore);  // one second East

    log.lines.clear();
    simMount.FailMember(sim::SimMember::kIsPulseGuiding, "busy");
    mover.TestAsyncPulseGuide();
    // An error while checking keeps the async default.
    EXPECT_EQ(Texts(log.lines.end() - 2, log.lines.end()),
              (Texts{"Could not determine ascom pulseguide sync.  Caught error.",
                     "Final result is async"}));
}

class SynchronousMountTest : public MoverFixture {
protected:
    static sim::SimMountOptions Synchronous() {
        sim::SimMountOptions options = SimOptions();
        // The simulator's PulseGuide blocks until the pulse is over.
        options.synchronousPulses = true;
        return options;
    }
    SynchronousMountTest() : MoverFixture(Synchronous()) {}
};

TEST_F(SynchronousMountTest, ABlockingPulseIsRecognised) {
    ASSERT_TRUE(Connect("sim://"));
    mover.TestAsyncPulseGuide();
    EXPECT_FALSE(mover.AsyncPulseGuide);
    EXPECT_TRUE(log.Has("Tested ASCOM pulseguide and it appears to be synchronous"));
    EXPECT_EQ(log.lines.back(), "Final result is synchronous");
    // 1300 = 300 ms of checking plus a 1000 ms test pulse that now runs inside the PulseGuide call
    // itself.
    EXPECT_EQ(clock.ElapsedMs(), 1300u);
}

TEST_F(ConnectionTest, PositionReadsFallBackAndCachesRefreshAfterThirtySeconds) {
    EXPECT_DOUBLE_EQ(mover.ReadDeclination(-5), -5);  // no telescope
    EXPECT_FALSE(mover.ReadPierSideWest(false));
    // Values without a fallback argument come back empty when there is no telescope.
    EXPECT_FALSE(mover.ReadSiderealTime().has_value());
    ASSERT_TRUE(Connect("fake://"));
    // The fake reports sidereal time 1, altitude 45, Dec 42 and RA 7.
    EXPECT_EQ(mover.ReadSiderealTime(), 1.0);
    EXPECT_EQ(mover.ReadAltitude(), 45.0);
    fake->failures["Azimuth"] = "x";
    EXPECT_FALSE(mover.ReadAzimuth().has_value());
    EXPECT_DOUBLE_EQ(mover.ReadDeclination(-5), 42);
    EXPECT_DOUBLE_EQ(mover.ReadRightAscension(-5), 7);
    fake->sideOfPier = 1;
    EXPECT_TRUE(mover.ReadPierSideWest(false));
    fake->failures["SideOfPier"] = "x";
    // When SideOfPier fails, the argument is returned as the answer.
    EXPECT_TRUE(mover.ReadPierSideWest(true));
    EXPECT_FALSE(mover.ReadPierSideWest(false));
    fake->failures["Declination"] = "x";
    EXPECT_DOUBLE_EQ(mover.ReadDeclination(-5), -5);
    fake->failures.clear();

    EXPECT_DOUBLE_EQ(mover.CachedDeclination(), 42);
    fake->declination = 43;
    clock.Advance(30000);
    // At exactly 30000 ms the cache still holds 42. It refreshes only once more than 30000 ms have
    // passed.
    EXPECT_DOUBLE_EQ(mover.CachedDeclination(), 42);
    clock.Advance(1);
    EXPECT_DOUBLE_EQ(mover.CachedDeclination(), 43);
    EXPECT_DOUBLE_EQ(mover.CachedRightAscension(), 7);

    fake->connected = false;
    EXPECT_DOUBLE_EQ(mover.CachedRightAscension(), 7);
    clock.Advance(30001);
    // After the refresh a disconnected mount gives 0, not the old 7.
    EXPECT_DOUBLE_EQ(mover.CachedRightAscension(), 0);
}

class GuideRateExchangeTest : public MoverFixture {
protected:
    GuideRateExchangeTest() : debugLog("", clock) {}
    DebugLog debugLog;
};

TEST_F(GuideRateExchangeTest, RatesGoToTheMountAndComeBack) {
    ASSERT_TRUE(Connect("sim://"));
    // Default settings, so the exchange runs on the mover's default settings rather than values
    // left from an earlier test.
    mover.ApplySetup(MountSettings{});
    setup.RARate = 0.9f;
    setup.DecRate = 0.75f;
    ExchangeGuideRates(mover, setup, debugLog, prompt);
    // The setup's 0.9 is written as 0.9 × sidereal degrees per second, read back as 0.9, and Dec
    // 20 is taken from the mount.
    EXPECT_NEAR(simMount.GuideRateRightAscension().value, 0.9 * kSiderealDegreesPerSecond, 1e-9);
    EXPECT_NEAR(setup.RARate, 0.9f, 1e-6);
    EXPECT_NEAR(setup.DecRate, 0.75f, 1e-6);
    EXPECT_FLOAT_EQ(setup.Declination, 20);
    EXPECT_TRUE(prompt.Texts().empty());
}

TEST_F(GuideRateExchangeTest, AMountThatKeepsItsOwnRatesIsReadBack) {
    ASSERT_TRUE(Connect("fake://"));
    fake->keepsOwnRates = true;
    fake->raRate = 0.0021;
    // The fake ignores writes and reports these values. 0.0021 / 0.004178 ≈ 0.5026 for both, so
    // the sign of the Dec rate does not carry into the setup.
    fake->decRate = -0.0021;  // drivers differ in sign
    setup.RARate = 0.9f;
    setup.DecRate = 0.9f;
    ExchangeGuideRates(mover, setup, debugLog, prompt);
    EXPECT_NEAR(setup.RARate, 0.5026, 1e-4);
    EXPECT_NEAR(setup.DecRate, 0.5026, 1e-4);
    EXPECT_FLOAT_EQ(setup.Declination, 42);

    // A mount that refuses the write leaves the setup's rates.
    fake->failures["SetGuideRateRightAscension"] = "read only";
    setup.RARate = 0.9f;
    ExchangeGuideRates(mover, setup, debugLog, prompt);
    EXPECT_FLOAT_EQ(setup.RARate, 0.9f);
    EXPECT_TRUE(prompt.Texts().empty());
}

TEST_F(GuideRateExchangeTest, ZeroRatesNeverSurvive) {
    // Connected: the mount reports 0 and the rates fall back to 0.5 on both sides.
    ASSERT_TRUE(Connect("sim://"));
    ASSERT_TRUE(simMount.SetGuideRateDeclination(0).Ok());
    ASSERT_TRUE(simMount.SetGuideRateRightAscension(0).Ok());
    // CanSetGuideRates fails here, yet the 0.5 fallback still ends up on the mount, as checked
    // below.
    simMount.FailMember(sim::SimMember::kCanSetGuideRates, "x");  // the setup's 0 stays
    setup.RARate = 0;
    setup.DecRate = 0.5f;
    ExchangeGuideRates(mover, setup, debugLog, prompt);
    EXPECT_FLOAT_EQ(setup.RARate, 0.5f);
    EXPECT_FLOAT_EQ(setup.DecRate, 0.5f);
    EXPECT_NEAR(simMount.GuideRateRightAscension().value, 0.5 * kSiderealDegreesPerSecond, 1e-12);
    // A single box reports the fallback.
    ASSERT_EQ(prompt.Texts().size(), 1u);

    // Not connected: refused with a message, only the offending rate changes.
    prompt.Clear();
    mover.Disconnect(setup);
    setup.RARate = 0.8f;
    setup.DecRate = -1;
    // RA 0.8 is inside 0.05–5 and stays. Dec -1 is outside and becomes 0.5. The message prints
    // both rates with three decimals.
    ExchangeGuideRates(mover, setup, debugLog, prompt);
    EXPECT_FLOAT_EQ(setup.RARate, 0.8f);
    EXPECT_FLOAT_EQ(setup.DecRate, 0.5f);
    EXPECT_EQ(prompt.Texts(),
              Texts{"Guide rates must be between 0.05 and 5 times the sidereal rate (RA 0.800, "
                    "Dec -1.000).  A rate outside that range is set to 0.5"});
}

TEST_F(ConnectionTest, ApplySetupAndGuidePosition) {
    MountSettings settings;
    settings.NSReversed = true;
    settings.BlockEW = true;
    settings.MinMove = 12;
    settings.MaxMove = 1200;
    settings.Declination = 33;
    // ApplySetup copies the settings into the mover. The unset EWReversed stays false.
    mover.ApplySetup(settings);
    EXPECT_TRUE(mover.NSReversed);
    EXPECT_FALSE(mover.EWReversed);
    EXPECT_TRUE(mover.BlockEW);
    EXPECT_FLOAT_EQ(mover.MinMove, 12);
    EXPECT_FLOAT_EQ(mover.MaxMove, 1200);
    EXPECT_FLOAT_EQ(mover.Settings.Declination, 33);
    // SetGuidePosition stores x as StartGuideX and y as GuideY.
    mover.SetGuidePosition(320, 240);
    EXPECT_FLOAT_EQ(mover.StartGuideX, 320);
    EXPECT_FLOAT_EQ(mover.GuideY, 240);
}

}  // namespace
}  // namespace corvale::test
