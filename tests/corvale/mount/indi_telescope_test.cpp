// The INDI backend against Debian's indiserver running its telescope simulator. indiserver
// listens on every interface and cannot be told otherwise, so the test gives itself a private
// network namespace with only loopback up before starting it; where that is not permitted the
// test is skipped.

#include <gtest/gtest.h>

#include <sched.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <thread>

#include "corvale/mount/driver_factory.h"
#include "corvale/mount/indi_link.h"
#include "corvale/mount/indi_telescope.h"
#include "corvale/mount/telescope.h"
#include "platform/recording_prompt.h"
#include "platform/system_clock.h"
#include "simulator/sky_math.h"
#include "tests/corvale/mount/indi_server_fixture.h"
#include "tests/corvale/mount/mount_fakes.h"

// libindi 1.9.9 keeps its devices and their properties in a reference cycle, so they outlive
// the client that made them; under LeakSanitizer those blocks are libindi's, not ours.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libindiclient.so\n";
}

namespace corvale::test {
namespace {

constexpr int kPort = 7624;
constexpr const char* kDevice = "Telescope Simulator";
constexpr double kSidereal = 0.004178074163137548;

// A second client for what the guider never does: unpark and track.
void SetSwitch(IndiLink& link, const std::string& property, const std::string& on) {
    const auto current = link.Find(kDevice, property);
    if (!current) {
        return;
    }
    std::vector<std::pair<std::string, bool>> values;
    for (const auto& [name, state] : current->switches) {
        values.emplace_back(name, name == on);
    }
    const std::uint64_t sent = link.Serial();
    link.SendSwitches(kDevice, property, values);
    link.WaitFor(
        [&] {
            const IndiPropertySnapshot* p = link.FindLocked(kDevice, property);
            // Tracking answers Busy for as long as it tracks.
            return p != nullptr && p->serial > sent &&
                   (p->state == IPS_ALERT || p->Switch(on).value_or(false));
        },
        5000);
}

// Sends a pulse and waits (in real time) until the mount reports it done and the coordinates
// have been updated after it.
double PulseAndMeasure(TelescopeDriver& driver, int direction, int ms,
                       DriverReply<double> (TelescopeDriver::*read)()) {
    const double before = (driver.*read)().value;
    EXPECT_TRUE(driver.PulseGuide(direction, ms).Ok());
    EXPECT_TRUE(driver.IsPulseGuiding().value);
    EXPECT_TRUE(PollFor([&] { return !driver.IsPulseGuiding().value; }, ms + 4000));
    // The simulator reports positions on its 250 ms poll.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    return (driver.*read)().value - before;
}

TEST(IndiTelescopeTest, GuidesTheSimulatorOnAPrivateLoopback) {
    if (::unshare(CLONE_NEWNET) != 0) {
        GTEST_SKIP() << "cannot create a private network namespace here (needs root or "
                        "CAP_SYS_ADMIN): "
                     << std::strerror(errno) << "; indiserver would listen on every interface";
    }
    std::string why;
    ASSERT_TRUE(BringLoopbackUp(&why)) << why;
    if (::access("/usr/bin/indiserver", X_OK) != 0 ||
        ::access("/usr/bin/indi_simulator_telescope", X_OK) != 0) {
        GTEST_SKIP() << "indiserver and indi_simulator_telescope (package indi-bin) are missing";
    }
    IndiServer server;
    ASSERT_TRUE(server.Start("indi_simulator_telescope", kPort, &why)) << why;

    SystemClock clock;
    RecordingPrompt prompt;
    RecordingLog log;
    DriverBackends backends;
    backends.clock = &clock;
    Telescope telescope(MakeTelescopeDriverFactory(backends), prompt, log);
    const std::string address = "indi://127.0.0.1:" + std::to_string(kPort) + "/" + kDevice;
    ASSERT_TRUE(telescope.ConnectTelescope(address, false, nullptr))
        << (log.lines.empty() ? "" : log.lines.back());
    EXPECT_EQ(telescope.DriverName(), kDevice);
    EXPECT_TRUE(telescope.IsConnected());
    auto& driver = static_cast<IndiTelescope&>(*telescope.Driver());

    IndiLink helper("127.0.0.1", kPort, kDevice);
    ASSERT_TRUE(helper.Open(3000));
    ASSERT_TRUE(helper.WaitFor([&] { return helper.FindLocked(kDevice, "TELESCOPE_PARK"); }, 5000));
    SetSwitch(helper, "TELESCOPE_PARK", "UNPARK");
    SetSwitch(helper, "TELESCOPE_TRACK_STATE", "TRACK_ON");

    // It starts at the pole: sync two hours west of the meridian, declination 20.
    const double lst = driver.SiderealTime().value;
    ASSERT_TRUE(driver.SiderealTime().Ok());
    const double ra = sim::WrapHours(lst - 2);
    ASSERT_TRUE(driver.SyncTo(ra, 20).Ok());
    ASSERT_TRUE(PollFor([&] { return std::fabs(driver.Declination().value - 20) < 1e-3; }, 5000))
        << driver.Declination().value;
    EXPECT_NEAR(driver.RightAscension().value, ra, 0.01);
    EXPECT_TRUE(std::isfinite(driver.Altitude().value));
    EXPECT_TRUE(std::isfinite(driver.Azimuth().value));
    const auto side = driver.SideOfPier();
    ASSERT_TRUE(side.Ok()) << side.status.Description();

    // Guide rates: 0.5 x sidereal to start with; written and read back.
    ASSERT_TRUE(driver.CanSetGuideRates().value);
    EXPECT_NEAR(driver.GuideRateRightAscension().value, 0.5 * kSidereal, 1e-9);
    ASSERT_TRUE(driver.SetGuideRateDeclination(0.8 * kSidereal).Ok());
    EXPECT_NEAR(driver.GuideRateDeclination().value, 0.8 * kSidereal, 1e-9);
    EXPECT_NEAR(driver.GuideRateRightAscension().value, 0.5 * kSidereal, 1e-9);
    ASSERT_TRUE(driver.SetGuideRateDeclination(0.5 * kSidereal).Ok());

    // A 2 s North pulse moves declination by 15" (this simulator runs 15"/s at 1x); through
    // the pole the 1.9.9 simulator moves it the other way.
    const double north = side.value == kPierWest ? -1 : 1;
    const double dDec = PulseAndMeasure(driver, kGuideNorth, 2000, &TelescopeDriver::Declination);
    EXPECT_NEAR(dDec * 3600, north * 15, 4) << "pier side " << side.value;
    // A 2 s East pulse raises right ascension by one second of time.
    const double dRa = PulseAndMeasure(driver, kGuideEast, 2000, &TelescopeDriver::RightAscension);
    EXPECT_NEAR(dRa * 3600, 1.0, 0.3);

    EXPECT_FALSE(driver.PulseGuide(9, 100).Ok());
    helper.Close();
    ASSERT_TRUE(driver.SetConnected(false).Ok());
    EXPECT_FALSE(driver.Connected().value);
    EXPECT_FALSE(driver.Declination().Ok());
    EXPECT_TRUE(prompt.Texts().empty());
}

TEST(IndiTelescopeTest, NoServerIsAClearFailure) {
    SystemClock clock;
    IndiTimeouts timeouts;
    timeouts.connectMs = 500;
    // Port 1 on loopback: nothing listens there.
    IndiTelescope driver("127.0.0.1", 1, kDevice, clock, timeouts);
    const DriverStatus status = driver.SetConnected(true);
    ASSERT_FALSE(status.Ok());
    EXPECT_EQ(status.Description(), "Cannot reach the INDI server at 127.0.0.1:1");
    EXPECT_FALSE(driver.Connected().value);
    EXPECT_EQ(driver.PulseGuide(kGuideNorth, 100).Description(),
              "Not connected to INDI device \"Telescope Simulator\"");
}

}  // namespace
}  // namespace corvale::test
