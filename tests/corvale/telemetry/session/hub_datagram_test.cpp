// The status datagrams a guiding session sends through the hub, from fixed values.

#include <gtest/gtest.h>

#include "common/status_parser.h"
#include "common/text_format.h"
#include "corvale/telemetry/engine_version.h"
#include "tests/corvale/telemetry/session/hub_fixture.h"

namespace corvale {
namespace {

using testing::HubSession;

// The engine version comes from the fake sky; the camera datagram carries the exposure and gain
// set just before the tick.
TEST(HubDatagrams, TickWhileNotGuidingSendsStatusThenCamera) {
    HubSession h;
    h.hub.SetEngineVersion(AskEngineVersion(h.sky));
    h.model.Data().Exposure = -3;
    h.model.Data().Gain = 40;
    h.datagrams.Clear();
    h.Tick();
    // Star at (300, 200): 20" East and 40" South of the centre (320, 240); secant of 60 is 2.
    const std::string calState = std::to_string(h.model.Data().CalibrationState);
    ASSERT_EQ(h.datagrams.Datagrams().size(), 2u);
    EXPECT_EQ(h.datagrams.Datagrams()[0],
              "DEDUDEZ ASTRO STATUS QV 01  300.0  279.0 -20.00 -40.00 -40.00  200.0   2.50   "
              "3.00 0   0.00   0.00 0 640 480 " +
                  calState + " 1 5.50000000 60.25000000 1031.3240 5.0000 1.00000 0 6.1.0 6.1.0");
    EXPECT_EQ(h.datagrams.Datagrams()[1], "DEDUDEZ ASTRO CAMERA QV 01 -3 40 -10 5 1 100");
}

// Neither ticks, thirty seconds of guiding nor explicit mount-name and calibration sends produce a
// datagram once broadcasting is off.
TEST(HubDatagrams, NothingLeavesWithBroadcastOff) {
    HubSession h;
    h.model.Data().DoBroadcast = false;
    h.datagrams.Clear();
    h.session.GuideCommand();
    h.Run(30'000);
    h.hub.SendMountName("Mount");
    h.hub.SendCurrentCalInfo();
    EXPECT_TRUE(h.datagrams.Datagrams().empty());
}

TEST(HubDatagrams, GuidingTicksPaceGuideParmsAndStatusCarriesTheErrors) {
    HubSession h;
    h.session.GuideCommand();  // target (300.5, 200.5): the star is 0.5" East and South of it
    ASSERT_TRUE(h.session.State().Guiding);
    h.sky.starFrozen = true;  // the error stays put, whatever the pulses do
    h.datagrams.Clear();
    for (int i = 0; i < 23; ++i) {
        h.Tick();
    }
    const std::vector<std::string> parms = h.OfType("GUIDEPARMS");
    // Sent every eleven ticks; with a status and a camera datagram on each tick that makes 23 × 2
    // + 3 = 49 in all.
    ASSERT_EQ(parms.size(), 3u);  // ticks 1, 12 and 23
    EXPECT_EQ(parms[0],
              "DEDUDEZ ASTRO GUIDEPARMS QV 01 0.500 0.500 1.000 1.000 30.000 900.000 0.000 0 0");
    const std::vector<std::string> types = h.Types();
    ASSERT_EQ(types.size(), 23u * 2 + 3);
    // Within a tick the order is status, camera, then guide parameters; the next tick opens with
    // status again.
    EXPECT_EQ((std::vector<std::string>(types.begin(), types.begin() + 3)),
              (std::vector<std::string>{"STATUS", "CAMERA", "GUIDEPARMS"}));
    EXPECT_EQ(types[3], "STATUS");

    const StatusParseResult status = ParseStatus(h.OfType("STATUS").back());
    ASSERT_EQ(status.code, StatusParseCode::kOk);
    EXPECT_TRUE(status.fields.guiding);
    // The frozen star keeps the half-arcsecond offset from the target, so both errors stay at
    // -0.5.
    EXPECT_DOUBLE_EQ(status.fields.errorWest, -0.5);
    EXPECT_DOUBLE_EQ(status.fields.errorNorth, -0.5);
    EXPECT_DOUBLE_EQ(status.fields.ewDec, -40.0);
}

TEST(HubDatagrams, GuideStepSendsOneGuidePerPulseEastWestFirst) {
    HubSession h;
    h.hub.SetLogging(true, LogSwitchOrigin::kRemote);
    const std::uint32_t logStart = h.hub.Logger().StartTickMs();
    h.Run(2'000);
    h.session.GuideCommand();
    h.datagrams.Clear();
    h.sky.dispatched.clear();
    h.Run(1'000);  // one guide step
    const std::vector<std::string> guides = h.OfType("GUIDE");
    ASSERT_EQ(h.sky.dispatched.size(), 1u);
    // Both axes pulse here, giving two GUIDE datagrams: east-west first with a zero north-south
    // field, then the reverse, each with the clock time and time since log start in seconds.
    const auto [ewMs, nsMs] = h.sky.dispatched[0];
    ASSERT_NE(ewMs, 0);
    ASSERT_NE(nsMs, 0);
    ASSERT_EQ(guides.size(), 2u);
    const std::uint32_t now = h.clock.MillisecondCounter();
    const std::string times = FormatText("%.3f %.3f", {now / 1000.0, (now - logStart) / 1000.0});
    const std::string flags = std::to_string(h.session.StatusFlags());
    EXPECT_EQ(guides[0],
              "DEDUDEZ ASTRO GUIDE QV 01 " + times + " " + std::to_string(ewMs) + " 0 " + flags);
    EXPECT_EQ(guides[1],
              "DEDUDEZ ASTRO GUIDE QV 01 " + times + " 0 " + std::to_string(nsMs) + " " + flags);
}

// With no log running, the second time field repeats the clock time instead of counting from a log
// start.
TEST(HubDatagrams, SinglePulseGivesOneGuideAndNoLogStartRepeatsTheTime) {
    HubSession h;
    h.model.Data().DecAgg = 0;  // no North/South correction
    h.session.GuideCommand();
    h.datagrams.Clear();
    h.sky.dispatched.clear();
    h.Run(1'000);
    ASSERT_EQ(h.sky.dispatched.size(), 1u);
    // DecAgg 0 leaves the north-south pulse at zero, so only one GUIDE datagram goes out.
    ASSERT_EQ(h.sky.dispatched[0].second, 0);
    const std::vector<std::string> guides = h.OfType("GUIDE");
    ASSERT_EQ(guides.size(), 1u);
    const std::uint32_t now = h.clock.MillisecondCounter();
    EXPECT_EQ(guides[0], FormatText("DEDUDEZ ASTRO GUIDE QV 01 %.3f %.3f %d 0 %d",
                                    {now / 1000.0, now / 1000.0, h.sky.dispatched[0].first,
                                     h.session.StatusFlags()}));
}

TEST(HubDatagrams, CalibrationEndsWithCalInfoAndMountNameIsPassedOn) {
    HubSession h;
    h.datagrams.Clear();
    ASSERT_TRUE(h.Calibrate());
    const std::vector<std::string> calInfo = h.OfType("CALINFO");
    ASSERT_EQ(calInfo.size(), 1u);
    const Calibration& c = h.sky.GuideState().calibration;
    // Built from the calibration the run found, with a fixed 0 as the second field.
    EXPECT_EQ(calInfo[0], FormatText("DEDUDEZ ASTRO CALINFO QV 01 %f %d %f %f %f %f",
                                     {c.WAngle, 0, c.WestX, c.WestY, c.NorthX, c.NorthY}));
    EXPECT_NEAR(c.WAngle, 0.0, 1e-3);  // the run found the true sky
    EXPECT_NEAR(c.NorthY, 1.0, 1e-3);

    h.datagrams.Clear();
    // The tab in the mount name reaches the datagram as a space.
    h.hub.SendMountName("Sky\tWatcher EQ6");
    EXPECT_EQ(h.datagrams.Datagrams(),
              std::vector<std::string>{"DEDUDEZ ASTRO MOUNTNAME QV 01 Sky Watcher EQ6"});
}

}  // namespace
}  // namespace corvale
