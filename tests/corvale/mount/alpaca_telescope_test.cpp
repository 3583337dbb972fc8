// The Alpaca backend end to end against the served simulator on loopback.

#include "corvale/mount/alpaca_telescope.h"

#include <gtest/gtest.h>

#include <mutex>

#include "corvale/mount/driver_address.h"
#include "corvale/mount/driver_factory.h"
#include "corvale/mount/scope_mover.h"
#include "corvale/mount/telescope.h"
#include "corvale/mount/telescope_chooser.h"
#include "platform/recording_prompt.h"
#include "platform/virtual_clock.h"
#include "platform/virtual_scheduler.h"
#include "simulator/alpaca/alpaca_server.h"
#include "simulator/alpaca/alpaca_telescope_device.h"
#include "tests/corvale/mount/mount_fakes.h"
#include "tests/simulator/shared_clock.h"

namespace corvale::test {
namespace {

// Sidereal rate in degrees per second. The pulse checks below multiply it by a rate factor and a
// duration in seconds, which gives a shift in degrees.
constexpr double kSidereal = 0.004178074163137548;
// Short Alpaca timeouts, so that the requests to addresses where nothing answers, used in the
// chooser test, end quickly.
constexpr AlpacaTimeouts kShortTimeouts{300, 500};

// Serves a simulated mount over Alpaca on loopback, so each test talks to it through real HTTP
// requests. The server's mount runs on a manual clock that only moves when a test calls Advance.
class AlpacaTelescopeTest : public ::testing::Test {
protected:
    // The members are built in declaration order, which matches the order here: the mount needs
    // the clock, the device wraps the mount and its lock, and the server takes the device.
    // Reordering the member declarations would hand these constructors unbuilt objects.
    AlpacaTelescopeTest() : mount(clock, Options()), device(mount, lock), server({&device}) {
        sim::AlpacaServerOptions options;
        // With port 0 the operating system picks a free discovery port; the chooser test reads it
        // back through DiscoveryPort().
        options.discoveryPort = 0;
        std::string error;
        started = server.Start(options, &error);
        // EXPECT rather than ASSERT, because a constructor cannot return early. A failed start is
        // reported, and the tests then fail at their first request.
        EXPECT_TRUE(started) << error;
    }

    // The starting pointing is RA 5 h and Dec 20°, which ConnectsReadsAndGuides reads back.
    static sim::SimMountOptions Options() {
        sim::SimMountOptions options;
        options.raHours = 5;
        options.decDeg = 20;
        return options;
    }

    std::string Address() const {
        // The same form that ParseDriverAddress accepts and FormatDriverAddress produces, as the
        // round-trip cases at the end of the file show.
        return "alpaca://127.0.0.1:" + std::to_string(server.Port()) + "/telescope/0";
    }

    TelescopeDriverFactory Factory() {
        DriverBackends backends;
        backends.alpaca = kShortTimeouts;
        backends.alpacaClientId = 4242;
        return MakeTelescopeDriverFactory(backends);
    }

    // The mount, read under the server's lock.
    template <typename F>
    auto WithMount(F f) {
        // The device shares this mutex with the mount, so a read here cannot interleave with a
        // request that the server is handling.
        std::lock_guard<std::mutex> guard(lock);
        return f(mount);
    }

    // Pulses only end when the test advances this clock, which makes guiding times exact.
    SharedManualClock clock;
    std::mutex lock;
    sim::SimMount mount;
    sim::AlpacaTelescopeDevice device;
    sim::AlpacaServer server;
    bool started = false;
    RecordingPrompt prompt;
    RecordingLog log;
};

TEST_F(AlpacaTelescopeTest, ConnectsReadsAndGuides) {
    Telescope telescope(Factory(), prompt, log);
    ASSERT_TRUE(telescope.ConnectTelescope(Address(), false, nullptr));
    EXPECT_TRUE(prompt.Texts().empty());
    EXPECT_EQ(telescope.DriverName(), "Corvale Simulated Mount");
    // For Alpaca drivers the ProgID reported is the address string itself.
    EXPECT_EQ(telescope.DriverProgId(), Address());
    EXPECT_TRUE(telescope.IsConnected());
    TelescopeDriver& driver = *telescope.Driver();

    EXPECT_DOUBLE_EQ(driver.Declination().value, 20);
    EXPECT_DOUBLE_EQ(driver.RightAscension().value, 5);
    EXPECT_EQ(driver.SideOfPier().value, kPierEast);
    EXPECT_TRUE(driver.SiderealTime().Ok());
    EXPECT_TRUE(driver.Altitude().Ok());
    EXPECT_TRUE(driver.Azimuth().Ok());
    EXPECT_TRUE(driver.CanSetGuideRates().value);

    // Only the RA rate changes. The Dec rate stays at the simulator's default of 0.5 × sidereal,
    // which the North pulse below relies on.
    ASSERT_TRUE(driver.SetGuideRateRightAscension(0.75 * kSidereal).Ok());
    EXPECT_DOUBLE_EQ(driver.GuideRateRightAscension().value, 0.75 * kSidereal);

    ASSERT_TRUE(driver.PulseGuide(kGuideNorth, 1000).Ok());
    EXPECT_TRUE(driver.IsPulseGuiding().value);
    clock.Advance(1000);
    EXPECT_FALSE(driver.IsPulseGuiding().value);
    // A 1000 ms North pulse at 0.5 × sidereal moves Dec by 1 s × 0.5 × 0.004178 ≈ 0.002089°.
    EXPECT_NEAR(driver.Declination().value, 20 + 0.5 * kSidereal, 1e-12);
    ASSERT_TRUE(driver.PulseGuide(kGuideEast, 2000).Ok());
    clock.Advance(2000);
    // A 2 s East pulse at 0.75 × sidereal gives 0.006267°. Dividing by 15 turns degrees into
    // hours, so RA rises by about 0.000418 h.
    EXPECT_NEAR(driver.RightAscension().value, 5 + 2 * 0.75 * kSidereal / 15, 1e-12);

    telescope.DisconnectDriver();
    // The disconnect has to reach the served mount, not just the client.
    EXPECT_FALSE(WithMount([](sim::SimMount& m) { return m.Connected().value; }));
}

TEST_F(AlpacaTelescopeTest, AscomErrorsBecomeDescriptions) {
    // Built directly rather than through Telescope, so no connect has happened yet.
    AlpacaTelescope driver("127.0.0.1", server.Port(), 0, kShortTimeouts, 7);
    const auto notConnected = driver.Declination();
    ASSERT_FALSE(notConnected.Ok());
    // The ASCOM error number and its name are appended to the message that the server sent.
    EXPECT_EQ(notConnected.status.Description(),
              "Not connected (ASCOM error 0x407: not connected)");
    ASSERT_TRUE(driver.SetConnected(true).Ok());
    // 9 is outside the known guide directions, and the server refuses it as an invalid value.
    EXPECT_EQ(driver.PulseGuide(9, 100).Description(),
              "Invalid guide direction 9 (ASCOM error 0x401: invalid value)");
    WithMount([](sim::SimMount& m) {
        // Makes the simulator fail SideOfPier with this text, which the server returns as a driver
        // error.
        m.FailMember(sim::SimMember::kSideOfPier, "Encoder lost");
        return 0;
    });
    EXPECT_EQ(driver.SideOfPier().status.Description(),
              "Encoder lost (ASCOM error 0x500: driver error)");

    // Every request carries the client's IDs; the transaction number counts up.
    const std::uint32_t before = driver.Client().LastTransactionId();
    const AlpacaReply reply = driver.Client().Get("/api/v1/telescope/0/name");
    ASSERT_TRUE(reply.Ok());
    // The reply echoes the transaction ID it was sent, which is one past the previous one, so each
    // request increments the number before it goes out.
    EXPECT_EQ(reply.body["ClientTransactionID"], before + 1);
}

TEST_F(AlpacaTelescopeTest, TheMoverRunsOverAlpaca) {
    // The mover runs on its own virtual clock and scheduler. Only the shared clock drives the
    // served mount.
    VirtualClock moverClock;
    VirtualScheduler scheduler(moverClock);
    RecordingBroadcast broadcast;
    ScopeMover mover(
        ScopeMoverContext{moverClock, scheduler, prompt, log, Factory(), nullptr, &broadcast});
    SetupData setup;
    ASSERT_TRUE(mover.ConnectFromSetup(setup, Address(), false));
    EXPECT_EQ(setup.ASCOMScopeName, Address());
    EXPECT_EQ(broadcast.names, std::vector<std::string>{"Corvale Simulated Mount"});
    // The asynchrony test leaves a pulse running on the mount. Advancing the shared clock by 1000
    // ms lets it finish before the correction.
    mover.TestAsyncPulseGuide();
    EXPECT_TRUE(mover.AsyncPulseGuide);
    clock.Advance(1000);

    // Sends 400 ms on the RA axis and 200 ms on Dec, each as a pulse at the default 0.5 × sidereal
    // rate.
    mover.DispatchCorrection(400, -200, &broadcast, 0, 0);
    EXPECT_TRUE(WithMount([](sim::SimMount& m) { return m.IsPulseGuiding().value; }));
    clock.Advance(400);
    const sim::SimPointing p = WithMount([](sim::SimMount& m) { return m.Pointing(); });
    // The 400 ms correction takes back part of the 1000 ms test pulse. The factor 3.6 turns
    // degrees per second times milliseconds into arcseconds: 600 × 0.5 × 0.004178 × 3.6 ≈ 4.51".
    EXPECT_NEAR(p.raAxisOffsetArcsec, (1000 - 400) * 0.5 * kSidereal * 3.6, 1e-6);
    // Works out to -200 × 0.5 × 0.004178 × 3.6 ≈ -1.50", so the negative Dec value became a pulse
    // that lowers Dec.
    EXPECT_NEAR(p.decOffsetArcsec, -200 * 0.5 * kSidereal * 3.6, 1e-6);
    EXPECT_TRUE(prompt.Texts().empty());
}

TEST_F(AlpacaTelescopeTest, TheChooserFindsServedTelescopes) {
    ChooserSources sources;
    sources.discoveryTargets = {"127.0.0.1"};
    sources.discoveryPort = server.DiscoveryPort();
    sources.discoveryWaitMs = 300;
    sources.alpacaTimeouts = kShortTimeouts;
    const auto choices = AvailableDrivers(sources);
    ASSERT_EQ(choices.size(), 2u);
    EXPECT_EQ(choices[0].address, Address());
    EXPECT_EQ(choices[0].label,
              "Corvale Simulated Mount (Alpaca 127.0.0.1:" + std::to_string(server.Port()) + ")");
    EXPECT_EQ(choices[1].address, "sim://");

    // Configured servers are asked without discovery; dead ones add nothing.
    ChooserSources configured;
    configured.discoverAlpaca = false;
    configured.simulator = false;
    configured.alpacaTimeouts = kShortTimeouts;
    // A live server, a port where nothing listens, and text that does not parse. Only the first
    // adds a choice.
    configured.alpacaServers = {"127.0.0.1:" + std::to_string(server.Port()), "127.0.0.1:1",
                                "no port:x"};
    const auto listed = AvailableDrivers(configured);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].address, Address());
}

// Parses each text and, for the accepted ones, checks every field and that formatting gives back
// the expected text.
TEST(DriverAddressTest, AddressesRoundTrip) {
    struct Case {
        const char* text;
        bool ok;
        DriverKind kind;
        const char* host;
        int port;
        int number;
        const char* device;
        const char* formatted;
    };
    // INDI falls back to port 7624, decodes %20, and always formats with an explicit port. Alpaca
    // needs a port, at most 65535, a "telescope" device and a numeric device number. INDI needs a
    // device name, and ProgID-style names are refused.
    const Case cases[] = {
        {"alpaca://127.0.0.1:11111/telescope/0", true, DriverKind::kAlpaca, "127.0.0.1", 11111, 0,
         "", "alpaca://127.0.0.1:11111/telescope/0"},
        {"alpaca://mount.local:32323/telescope/2", true, DriverKind::kAlpaca, "mount.local", 32323,
         2, "", "alpaca://mount.local:32323/telescope/2"},
        {"indi://127.0.0.1:7624/Telescope Simulator", true, DriverKind::kIndi, "127.0.0.1", 7624, 0,
         "Telescope Simulator", "indi://127.0.0.1:7624/Telescope Simulator"},
        {"indi://localhost/EQMod%20Mount", true, DriverKind::kIndi, "localhost", 7624, 0,
         "EQMod Mount", "indi://localhost:7624/EQMod Mount"},
        {"sim://", true, DriverKind::kSimulator, "", 0, 0, "", "sim://"},
        {"None", false, DriverKind::kSimulator, "", 0, 0, "", ""},
        {"", false, DriverKind::kSimulator, "", 0, 0, "", ""},
        {"alpaca://127.0.0.1/telescope/0", false, DriverKind::kAlpaca, "", 0, 0, "", ""},
        {"alpaca://127.0.0.1:99999/telescope/0", false, DriverKind::kAlpaca, "", 0, 0, "", ""},
        {"alpaca://127.0.0.1:11111/camera/0", false, DriverKind::kAlpaca, "", 0, 0, "", ""},
        {"alpaca://127.0.0.1:11111/telescope/x", false, DriverKind::kAlpaca, "", 0, 0, "", ""},
        {"indi://127.0.0.1:7624/", false, DriverKind::kIndi, "", 0, 0, "", ""},
        {"ASCOM.Simulator.Telescope", false, DriverKind::kSimulator, "", 0, 0, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string error;
        const auto address = ParseDriverAddress(c.text, &error);
        // ASSERT stops at the first case that is accepted or refused wrongly, and prints the
        // parser's error.
        ASSERT_EQ(address.has_value(), c.ok) << error;
        if (!c.ok) {
            // Every refusal has to explain itself through the error text.
            EXPECT_FALSE(error.empty());
            continue;
        }
        EXPECT_EQ(address->kind, c.kind);
        EXPECT_EQ(address->host, c.host);
        EXPECT_EQ(address->port, c.port);
        EXPECT_EQ(address->deviceNumber, c.number);
        EXPECT_EQ(address->deviceName, c.device);
        EXPECT_EQ(FormatDriverAddress(*address), c.formatted);
    }
}

}  // namespace
}  // namespace corvale::test
