/*
 * Drives SimMount with a VirtualClock so that guiding, errors and history are exact functions of
 * virtual time. The fixture starts the clock at a fixed Unix time, and Make returns a connected
 * mount. Pulses run asynchronously: PulseGuide returns at once, and the offsets in Pointing grow
 * as the clock advances. The tests cover guide rates and direction reversals, declination
 * backlash, periodic error and drift, past pointing from PointingAt, sync, driver-style error
 * codes and reduced capabilities. A separate test checks sidereal time and the
 * equatorial-to-horizontal conversion in sky_math.
 */
#include "simulator/sim_mount.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/virtual_clock.h"
#include "simulator/sky_math.h"

namespace corvale::sim {
namespace {

// Multiplying by 3600 gives about 15.04 arc-seconds per second, and the default guide rate the
// tests expect is half of that.
constexpr double kSidereal = 0.004178074163137548;  // degrees per second
// 2024-03-20 00:00 UTC
constexpr std::int64_t kStartUnixMs = 1710892800000;

class SimMountTest : public ::testing::Test {
protected:
    SimMountTest() : clock_(VirtualClock::Start{0, kStartUnixMs, 0}) {}

    // Options leave raHours as NaN unless it is set, and the default-target test shows that this
    // aims one hour west of the meridian. Make replaces NaN with 5 h so the expected RA values
    // stay fixed. It also connects the mount, because every member except Name fails with
    // kSimNotConnected before that.
    SimMount Make(SimMountOptions options = {}) {
        options.raHours = std::isnan(options.raHours) ? 5.0 : options.raHours;
        SimMount mount(clock_, options);
        EXPECT_TRUE(mount.SetConnected(true).Ok());
        return mount;
    }

    // Offsets in arc-seconds after a pulse of `ms` in `direction` has run out.
    static SimPointing AfterPulse(SimMount& mount, VirtualClock& clock, int direction, int ms) {
        EXPECT_TRUE(mount.PulseGuide(direction, ms).Ok());
        // The cast keeps a negative int from reaching Advance as a huge unsigned value only when
        // ms is non-negative, which every caller here ensures.
        clock.Advance(static_cast<std::uint64_t>(ms) + 10);
        return mount.Pointing();
    }

    VirtualClock clock_;
};

// A 2000 ms North pulse at 0.5 × sidereal moves declination by 0.5 × 15.04 × 2 ≈ 15.04", which is
// about 0.00418° above the default 20°.
TEST_F(SimMountTest, PulsesMoveAtTheGuideRatesAndRunAsynchronously) {
    SimMount mount = Make();
    EXPECT_TRUE(mount.PulseGuide(kSimGuideNorth, 2000).Ok());
    EXPECT_TRUE(mount.IsPulseGuiding().value);
    EXPECT_EQ(mount.PulseRemainingMs(), 2000);
    clock_.Advance(1000);
    // Half way: 0.5 x sidereal for one second.
    EXPECT_NEAR(mount.Pointing().decOffsetArcsec, 0.5 * kSidereal * 3600, 1e-9);
    clock_.Advance(1000);
    EXPECT_FALSE(mount.IsPulseGuiding().value);
    EXPECT_NEAR(mount.Pointing().decOffsetArcsec, 2 * 0.5 * kSidereal * 3600, 1e-9);
    EXPECT_NEAR(mount.Declination().value, 20 + 2 * 0.5 * kSidereal, 1e-12);

    // East raises right ascension, West lowers it, by axis angle / 15 hours per degree.
    EXPECT_TRUE(mount.PulseGuide(kSimGuideEast, 1000).Ok());
    clock_.Advance(1000);
    EXPECT_NEAR(mount.Pointing().raAxisOffsetArcsec, 0.5 * kSidereal * 3600, 1e-9);
    // The reported RA in hours is 5 plus the axis motion in degrees divided by 15.
    EXPECT_NEAR(mount.RightAscension().value, 5.0 + 0.5 * kSidereal / 15, 1e-12);
    EXPECT_TRUE(mount.PulseGuide(kSimGuideWest, 1000).Ok());
    clock_.Advance(1000);
    // The equal West pulse undoes the East one, so the axis offset returns to zero.
    EXPECT_NEAR(mount.Pointing().raAxisOffsetArcsec, 0, 1e-9);
}

// Each case applies one 1000 ms pulse and gives the expected sign of motion on each axis.
// reverseDec and reverseRa each flip their own axis. decReversedOnWestPier flips declination only
// when the pier is West, and when combined with reverseDec the two flips cancel.
TEST_F(SimMountTest, ReversedAxesAndFlipSwapTheMotion) {
    struct Case {
        const char* name;
        bool reverseRa, reverseDec, decReversedOnWestPier, pierWest;
        int direction;
        double expectRa, expectDec;  // sign of the motion
    };
    const Case cases[] = {
        {"plain north", false, false, false, false, kSimGuideNorth, 0, 1},
        {"plain south", false, false, false, false, kSimGuideSouth, 0, -1},
        {"plain east", false, false, false, false, kSimGuideEast, 1, 0},
        {"plain west", false, false, false, false, kSimGuideWest, -1, 0},
        {"reversed dec", false, true, false, false, kSimGuideNorth, 0, -1},
        {"reversed ra", true, false, false, false, kSimGuideEast, -1, 0},
        {"west pier swap", false, false, true, true, kSimGuideNorth, 0, -1},
        {"east pier no swap", false, false, true, false, kSimGuideNorth, 0, 1},
        {"swap and reversed", false, true, true, true, kSimGuideNorth, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimMountOptions options;
        options.reverseRa = c.reverseRa;
        options.reverseDec = c.reverseDec;
        options.decReversedOnWestPier = c.decReversedOnWestPier;
        options.pierWest = c.pierWest;
        SimMount mount = Make(options);
        const SimPointing p = AfterPulse(mount, clock_, c.direction, 1000);
        // One second at half sidereal rate is about 7.52".
        const double step = 0.5 * kSidereal * 3600;
        EXPECT_NEAR(p.raAxisOffsetArcsec, c.expectRa * step, 1e-9);
        EXPECT_NEAR(p.decOffsetArcsec, c.expectDec * step, 1e-9);
    }
}

// The backlash is 3" and the declination guide rate is set to 1.0, which the test expects to move
// at full sidereal rate, about 0.01504" per ms.
TEST_F(SimMountTest, DeclinationBacklashIsTakenUpOnEveryReversal) {
    SimMountOptions options;
    options.decBacklashArcsec = 3;
    options.guideRateDec = 1.0;
    SimMount mount = Make(options);
    const double rate = kSidereal * 3600 / 1000;  // arc-seconds per ms
    // Starts as after a South move: North must first take up all 3".
    double dec = AfterPulse(mount, clock_, kSimGuideNorth, 1000).decOffsetArcsec;
    // 1000 ms × 0.01504 = 15.04", less the 3" of slack, leaves about 12.04".
    EXPECT_NEAR(dec, 1000 * rate - 3, 1e-9);
    // Further North moves at once.
    double before = dec;
    dec = AfterPulse(mount, clock_, kSimGuideNorth, 500).decOffsetArcsec;
    EXPECT_NEAR(dec - before, 500 * rate, 1e-9);
    // A short South pulse is swallowed whole (0.58" < 3"), the next one loses the rest.
    before = dec;
    dec = AfterPulse(mount, clock_, kSimGuideSouth, 139).decOffsetArcsec;
    EXPECT_NEAR(dec, before, 1e-9);
    // The first South pulse used part of the slack. This pulse loses only what remains, 3 −
    // 139·rate, so the net change is −(139·rate + 1000·rate − 3).
    dec = AfterPulse(mount, clock_, kSimGuideSouth, 1000).decOffsetArcsec;
    EXPECT_NEAR(dec - before, -(139 * rate + 1000 * rate - 3), 1e-9);
}

// At a quarter period the test expects the periodic term at its full 10" amplitude. The drift adds
// 1"/min × 2 min = 2" in RA and −2"/min × 2 min = −4" in declination.
TEST_F(SimMountTest, PeriodicErrorAndDriftFollowTheClock) {
    SimMountOptions options;
    options.periodicAmplitudeArcsec = 10;
    options.periodicPeriodSeconds = 480;
    options.driftRaArcsecPerMinute = 1;
    options.driftDecArcsecPerMinute = -2;
    SimMount mount = Make(options);
    clock_.Advance(120000);  // a quarter period, two minutes
    const SimPointing p = mount.Pointing();
    EXPECT_NEAR(p.raAxisOffsetArcsec, 10 + 2, 1e-9);
    EXPECT_NEAR(p.decOffsetArcsec, -4, 1e-9);
    EXPECT_NEAR(mount.ElapsedSeconds(), 120, 1e-9);
    // The past is still known.
    EXPECT_NEAR(mount.PointingAt(0).raAxisOffsetArcsec, 0, 1e-9);
}

// The first pulse runs from 0 to 400 ms, when the second replaces it, and the second runs from 400
// to 1400 ms. That gives continuous North motion for 1400 ms, and PointingAt must reproduce it at
// 200 ms and at 900 ms. The observer receives one event per started pulse.
TEST_F(SimMountTest, PointingAtRecentTimesIncludesRunningAndEndedPulses) {
    SimMount mount = Make();
    std::vector<SimPulseEvent> seen;
    mount.SetPulseObserver([&](const SimPulseEvent& e) { seen.push_back(e); });
    ASSERT_TRUE(mount.PulseGuide(kSimGuideNorth, 1000).Ok());
    clock_.Advance(400);
    // A new pulse on the same axis cuts the running one short.
    ASSERT_TRUE(mount.PulseGuide(kSimGuideNorth, 1000).Ok());
    clock_.Advance(2000);
    // 0.5 × sidereal gives about 0.00752" per ms.
    const double step = 0.5 * kSidereal * 3.6;  // arc-seconds per ms
    EXPECT_NEAR(mount.PointingAt(200).decOffsetArcsec, 200 * step, 1e-9);
    EXPECT_NEAR(mount.PointingAt(900).decOffsetArcsec, 900 * step, 1e-9);
    EXPECT_NEAR(mount.Pointing().decOffsetArcsec, 1400 * step, 1e-9);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].startMs, 400);
    // Long after, older pulses are folded and the total stays.
    clock_.Advance(300000);
    ASSERT_TRUE(mount.PulseGuide(kSimGuideEast, 10).Ok());
    EXPECT_NEAR(mount.Pointing().decOffsetArcsec, 1400 * step, 1e-9);
    // A duration of 0 cancels the running pulse of that axis.
    ASSERT_TRUE(mount.PulseGuide(kSimGuideSouth, 5000).Ok());
    clock_.Advance(100);
    // The zero-length North pulse cancels the South pulse that has run for 100 ms, so 1400 − 100 =
    // 1300 steps remain.
    ASSERT_TRUE(mount.PulseGuide(kSimGuideNorth, 0).Ok());
    clock_.Advance(1000);
    EXPECT_NEAR(mount.Pointing().decOffsetArcsec, 1300 * step, 1e-9);
}

// SyncTo changes only the reported coordinates, and the accumulated guiding offset stays in
// Pointing.
TEST_F(SimMountTest, SyncMovesTheCoordinatesButKeepsThePointingError) {
    SimMount mount = Make();
    AfterPulse(mount, clock_, kSimGuideNorth, 1000);
    const double error = mount.Pointing().decOffsetArcsec;
    mount.SyncTo(12.5, -30);
    EXPECT_NEAR(mount.RightAscension().value, 12.5, 1e-12);
    EXPECT_NEAR(mount.Declination().value, -30, 1e-12);
    EXPECT_NEAR(mount.Pointing().decOffsetArcsec, error, 1e-12);
}

TEST_F(SimMountTest, MembersFailLikeADriver) {
    SimMountOptions options;
    options.raHours = 5;
    // The mount is built without Make so the state before connection can be checked.
    SimMount mount(clock_, options);
    // Not connected yet.
    EXPECT_EQ(mount.Declination().error.number, kSimNotConnected);
    EXPECT_EQ(mount.PulseGuide(kSimGuideNorth, 100).number, kSimNotConnected);
    EXPECT_TRUE(mount.Name().Ok());
    ASSERT_TRUE(mount.SetConnected(true).Ok());

    EXPECT_EQ(mount.PulseGuide(7, 100).number, kSimInvalidValue);
    EXPECT_EQ(mount.PulseGuide(kSimGuideNorth, -1).number, kSimInvalidValue);
    // The accepted pulse length runs from 0 to 30000 ms by default, and the max_pulse_ms option
    // can raise it.
    EXPECT_EQ(mount.PulseGuide(kSimGuideNorth, 30001).number, kSimInvalidValue);
    EXPECT_EQ(mount.SetGuideRateRightAscension(-0.001).number, kSimInvalidValue);
    EXPECT_TRUE(mount.SetGuideRateRightAscension(0.0021).Ok());
    EXPECT_DOUBLE_EQ(mount.GuideRateRightAscension().value, 0.0021);

    // A forced failure reports kSimDriverError with the given message until ClearFailures is
    // called.
    mount.FailMember(SimMember::kIsPulseGuiding, "encoder fault");
    const auto failed = mount.IsPulseGuiding();
    EXPECT_EQ(failed.error.number, kSimDriverError);
    EXPECT_EQ(failed.error.message, "encoder fault");
    mount.ClearFailures();
    EXPECT_TRUE(mount.IsPulseGuiding().Ok());

    // After DropConnection, members fail as they do before connecting. RefuseConnection makes
    // SetConnected fail until it is turned off again.
    mount.DropConnection();
    EXPECT_FALSE(mount.Connected().value);
    EXPECT_EQ(mount.SideOfPier().error.number, kSimNotConnected);
    mount.RefuseConnection(true);
    EXPECT_FALSE(mount.SetConnected(true).Ok());
    mount.RefuseConnection(false);
    EXPECT_TRUE(mount.SetConnected(true).Ok());

    // Member names are matched without regard to case, and a name that is not a member gives an
    // empty optional.
    EXPECT_EQ(SimMemberFromName("ispulseguiding"), SimMember::kIsPulseGuiding);
    EXPECT_EQ(SimMemberName(SimMember::kSideOfPier), "SideOfPier");
    EXPECT_FALSE(SimMemberFromName("Slew").has_value());
}

// With these capabilities off, the guiding and position members return kSimNotImplemented instead
// of values. With reportsZeroPosition set, RA and declination read 0, and SideOfPier still
// succeeds.
TEST_F(SimMountTest, MountsThatOfferLess) {
    SimMountOptions options;
    options.canPulseGuide = false;
    options.canSetGuideRates = false;
    options.reportsPosition = false;
    SimMount mount = Make(options);
    EXPECT_FALSE(mount.CanPulseGuide().value);
    EXPECT_EQ(mount.PulseGuide(kSimGuideNorth, 100).number, kSimNotImplemented);
    EXPECT_EQ(mount.SetGuideRateDeclination(0.002).number, kSimNotImplemented);
    EXPECT_EQ(mount.Declination().error.number, kSimNotImplemented);
    EXPECT_EQ(mount.SideOfPier().error.number, kSimNotImplemented);
    EXPECT_EQ(mount.Azimuth().error.number, kSimNotImplemented);

    SimMountOptions zero;
    zero.reportsZeroPosition = true;
    SimMount zeroMount = Make(zero);
    EXPECT_EQ(zeroMount.Declination().value, 0);
    EXPECT_EQ(zeroMount.RightAscension().value, 0);
    EXPECT_TRUE(zeroMount.SideOfPier().Ok());
}

TEST(SkyMathTest, SiderealTimeAndHorizontalCoordinates) {
    // 2000-01-01 12:00 UTC: Greenwich mean sidereal time 18.697374558 h.
    CalendarTime j2000;
    j2000.year = 2000;
    j2000.day = 1;
    j2000.hour = 12;
    const std::int64_t ms = UnixMsFromCalendar(j2000);
    EXPECT_EQ(ms, 946728000000);
    EXPECT_NEAR(LocalSiderealHours(ms, 0), 18.697374558, 1e-9);
    // Local sidereal time adds longitude / 15 hours, so 15° adds 1 h and 360° wraps back to the
    // Greenwich value.
    EXPECT_NEAR(LocalSiderealHours(ms, 15), 19.697374558, 1e-9);
    EXPECT_NEAR(LocalSiderealHours(ms, 360), 18.697374558, 1e-9);

    // On the meridian the altitude is 90 - |latitude - declination|, azimuth South or North.
    auto south = EquatorialToHorizontal(6, 20, 6, 50);
    EXPECT_NEAR(south.altitudeDeg, 60, 1e-9);
    EXPECT_NEAR(south.azimuthDeg, 180, 1e-9);
    auto north = EquatorialToHorizontal(6, 80, 6, 50);
    EXPECT_NEAR(north.altitudeDeg, 60, 1e-9);
    EXPECT_NEAR(north.azimuthDeg, 0, 1e-9);
    // Six hours west of the meridian on the equator, from the equator: setting due West.
    auto west = EquatorialToHorizontal(0, 0, 6, 0);
    EXPECT_NEAR(west.altitudeDeg, 0, 1e-9);
    EXPECT_NEAR(west.azimuthDeg, 270, 1e-9);
}

// Without raHours the target sits at hour angle 1 h, which is west of the meridian, so the azimuth
// is above 180 and SideOfPier reads 0.
TEST_F(SimMountTest, DefaultTargetIsOneHourWestOfTheMeridian) {
    SimMountOptions options;
    SimMount mount(clock_, options);
    ASSERT_TRUE(mount.SetConnected(true).Ok());
    // WrapHours folds the difference into a single day of hours, so a target just across 0 h still
    // yields 1.0.
    const double hourAngle = WrapHours(mount.SiderealTime().value - mount.RightAscension().value);
    EXPECT_NEAR(hourAngle, 1.0, 1e-9);
    EXPECT_EQ(mount.SideOfPier().value, 0);
    EXPECT_GT(mount.Azimuth().value, 180);  // West of the meridian
    EXPECT_LT(mount.Altitude().value, 90);
}

}  // namespace
}  // namespace corvale::sim
