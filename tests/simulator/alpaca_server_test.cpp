// The served simulator against the Alpaca rules, spoken to with a plain HTTP client.

#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>
#include <mutex>
#include <nlohmann/json.hpp>

#include "simulator/alpaca/alpaca_server.h"
#include "simulator/alpaca/alpaca_telescope_device.h"
#include "simulator/sim_mount.h"
#include "tests/simulator/shared_clock.h"

namespace corvale::sim {
namespace {

using nlohmann::json;

// The device, server and client are built on each other: the server keeps a raw pointer to the
// device, and the device is built on the mount and the mutex held here. Serve rebuilds the whole
// chain so that a test can pick its own mount options.
class AlpacaServerTest : public ::testing::Test {
protected:
    // Every test starts on a default mount. A test that needs other options calls Serve again,
    // which replaces everything built here.
    void SetUp() override { Serve({}); }

    // The order of the resets matters. The client and the server go before the device, and the
    // device goes before mount_ is reassigned, so nothing still in use points at a destroyed
    // device or mount.
    void Serve(const SimMountOptions& options, AlpacaTelescopeDevice::PulseWait wait = {}) {
        client_.reset();
        server_.reset();
        device_.reset();
        mount_ = std::make_unique<SimMount>(clock_, options);
        // When a wait is given, the device calls it instead of waiting in real time for
        // synchronous pulses (see SynchronousPulsesAnswerWhenThePulseEnded).
        device_ = std::make_unique<AlpacaTelescopeDevice>(*mount_, lock_, 0, std::move(wait));
        server_ = std::make_unique<AlpacaServer>(std::vector<AlpacaDevice*>{device_.get()});
        AlpacaServerOptions serverOptions;
        // Port 0 leaves the choice of discovery port to the server. The discovery test reads the
        // bound port back through DiscoveryPort().
        serverOptions.discoveryPort = 0;
        std::string error;
        // A fatal assertion inside a helper only returns from Serve, so a failed Start leaves
        // client_ unset and prints the server's error text.
        ASSERT_TRUE(server_->Start(serverOptions, &error)) << error;
        // The client talks over loopback to the port the server actually bound, read back through
        // Port().
        client_ = std::make_unique<httplib::Client>("127.0.0.1", server_->Port());
        // Each request is bounded to 2 s, so a server that never answers fails the test instead of
        // blocking it.
        client_->set_read_timeout(std::chrono::milliseconds(2000));
    }

    // The JSON of a 200 reply (fails the test otherwise).
    json Get(const std::string& path) {
        auto result = client_->Get(path);
        EXPECT_TRUE(result);
        if (!result) {
            // An empty json is returned when the request failed, so callers can still index it;
            // their comparisons then fail instead of crashing.
            return {};
        }
        EXPECT_EQ(result->status, 200) << path << ": " << result->body;
        // With exceptions turned off, a body that is not JSON parses to a discarded value rather
        // than throwing, and later checks on it fail.
        return json::parse(result->body, nullptr, false);
    }

    httplib::Result Put(const std::string& member, const std::string& body) {
        // Every PUT goes to telescope 0 with its parameters form-encoded in the body. Keys in the
        // body are matched case-sensitively (see PutKeysAreCaseSensitive).
        return client_->Put("/api/v1/telescope/0/" + member, body,
                            "application/x-www-form-urlencoded");
    }

    // A member called as `GET member?params` or `PUT member` with `params` as its body.
    httplib::Result Call(bool put, const std::string& member, const std::string& params) {
        if (put) {
            return Put(member, params);
        }
        // GET parameters go in the query string, and the '?' is added only when there are any.
        return client_->Get("/api/v1/telescope/0/" + member + (params.empty() ? "" : "?") + params);
    }

    // The JSON of a member's 200 reply (fails the test otherwise).
    json Answer(bool put, const std::string& member, const std::string& params = "") {
        auto result = Call(put, member, params);
        EXPECT_TRUE(result) << member;
        if (!result) {
            return {};
        }
        // A non-200 status is reported along with the body, but the body is still parsed, so
        // callers also see the ASCOM fields of an error reply.
        EXPECT_EQ(result->status, 200) << member << ": " << result->body;
        return json::parse(result->body, nullptr, false);
    }

    int ErrorOf(bool put, const std::string& member, const std::string& params = "") {
        const json reply = Answer(put, member, params);
        // -1 marks a reply that is not a JSON object (a failed request or a body that could not be
        // parsed), which keeps it apart from every ASCOM error number.
        return reply.is_object() ? reply["ErrorNumber"].get<int>() : -1;
    }

    double Number(const std::string& member, const std::string& params = "") {
        const json reply = Answer(false, member, params);
        // Any nonzero ASCOM error also fails the test. When Value is absent the result is NaN, so
        // numeric comparisons fail instead of seeing a default 0.
        EXPECT_EQ(reply["ErrorNumber"], 0) << member << ": " << reply["ErrorMessage"];
        return reply.value("Value", std::nan(""));
    }

    // The clock moves only through Advance, so utcdate, siderealtime and pulse ends are fixed for
    // a given test until the test moves it.
    test::SharedManualClock clock_;
    // The device is given this same mutex, so the test takes it before reading mount_ directly (as
    // in SlewsTurnThePointingStateAcrossTheMeridian).
    std::mutex lock_;
    std::unique_ptr<SimMount> mount_;
    std::unique_ptr<AlpacaTelescopeDevice> device_;
    std::unique_ptr<AlpacaServer> server_;
    std::unique_ptr<httplib::Client> client_;
};

TEST_F(AlpacaServerTest, RepliesCarryTheTransactionNumbersAndErrors) {
    // Query keys are matched in any letter case. Declination before connecting is still HTTP 200,
    // with the error carried in the body.
    json reply = Get("/api/v1/telescope/0/declination?clientid=5&CLIENTTRANSACTIONID=77");
    EXPECT_EQ(reply["ClientTransactionID"], 77);  // GET keys in any letter case
    EXPECT_EQ(reply["ErrorNumber"], 0x407);
    EXPECT_EQ(reply["ErrorMessage"], "Not connected");
    // The first server transaction number is the baseline that the later reply must exceed.
    const std::uint32_t first = reply["ServerTransactionID"];

    auto put = Put("connected", "Connected=true&ClientID=5&ClientTransactionID=78");
    ASSERT_TRUE(put);
    ASSERT_EQ(put->status, 200);
    json done = json::parse(put->body);
    EXPECT_EQ(done["ClientTransactionID"], 78);
    EXPECT_EQ(done["ErrorNumber"], 0);
    // A PUT reply has no Value field, even when it succeeds.
    EXPECT_FALSE(done.contains("Value"));
    EXPECT_GT(done["ServerTransactionID"].get<std::uint32_t>(), first);

    reply = Get("/api/v1/telescope/0/declination");
    // When the request gives no ClientTransactionID, the reply carries 0.
    EXPECT_EQ(reply["ClientTransactionID"], 0);
    // 20 is the declination of the default mount options, and the member table below checks the
    // same value.
    EXPECT_DOUBLE_EQ(reply["Value"].get<double>(), 20);
}

TEST_F(AlpacaServerTest, PutKeysAreCaseSensitive) {
    // The value "True" is accepted, so only the spelling of the key matters in the checks that
    // follow.
    ASSERT_EQ(Put("connected", "Connected=True")->status, 200);
    // A mis-cased Direction is a missing parameter; a mis-cased transaction number is ignored.
    EXPECT_EQ(Put("pulseguide", "direction=0&Duration=100")->status, 400);
    // A lower-case duration key counts as missing, and a Direction that is not a number (next
    // line) is also unreadable, so both are HTTP 400.
    EXPECT_EQ(Put("pulseguide", "Direction=0&duration=100")->status, 400);
    EXPECT_EQ(Put("pulseguide", "Direction=x&Duration=100")->status, 400);
    // The unknown Extra key is ignored, and the lower-case clienttransactionid is not read, so the
    // reply echoes 0.
    auto ok = Put("pulseguide", "Direction=0&Duration=100&clienttransactionid=9&Extra=1");
    ASSERT_EQ(ok->status, 200);
    EXPECT_EQ(json::parse(ok->body)["ClientTransactionID"], 0);
    // Out-of-range values are ASCOM errors, not HTTP ones.
    auto invalid = Put("pulseguide", "Direction=9&Duration=100");
    ASSERT_EQ(invalid->status, 200);
    EXPECT_EQ(json::parse(invalid->body)["ErrorNumber"], 0x401);
    auto rate = Put("guideraterightascension", "GuideRateRightAscension=0.0021");
    ASSERT_EQ(rate->status, 200);
    EXPECT_EQ(json::parse(rate->body)["ErrorNumber"], 0);
    // The guide rate set just before reads back exactly.
    EXPECT_DOUBLE_EQ(Get("/api/v1/telescope/0/guideraterightascension")["Value"].get<double>(),
                     0.0021);
}

TEST_F(AlpacaServerTest, RequestsThatCannotBeUnderstoodGetHttp400) {
    // The paths are, in order: a device number not served, a device type not served, an API
    // version other than v1, a member name in the wrong case, and a PUT-only member asked for by
    // GET. Each must get 400 with a non-empty body.
    for (const char* path :
         {"/api/v1/telescope/1/name", "/api/v1/camera/0/name", "/api/v2/telescope/0/name",
          "/api/v1/telescope/0/Declination", "/api/v1/telescope/0/slewtocoordinates"}) {
        auto result = client_->Get(path);
        ASSERT_TRUE(result) << path;
        EXPECT_EQ(result->status, 400) << path;
        EXPECT_FALSE(result->body.empty()) << path;
    }
    // A PUT to a read-only member cannot be understood, so it is also a 400.
    EXPECT_EQ(Put("declination", "Declination=3")->status, 400);
}

TEST_F(AlpacaServerTest, ManagementListsTheTelescope) {
    // Only API version 1 is offered, the configured devices are exactly the one telescope, and
    // management replies echo the transaction number too.
    EXPECT_EQ(Get("/management/apiversions")["Value"], json::array({1}));
    EXPECT_EQ(Get("/management/v1/description")["Value"]["ServerName"], "Corvale Sky Simulator");
    const json devices = Get("/management/v1/configureddevices?ClientTransactionID=3");
    ASSERT_EQ(devices["Value"].size(), 1u);
    EXPECT_EQ(devices["Value"][0]["DeviceType"], "Telescope");
    EXPECT_EQ(devices["Value"][0]["DeviceNumber"], 0);
    EXPECT_EQ(devices["ClientTransactionID"], 3);
}

TEST_F(AlpacaServerTest, DiscoveryIsAnsweredOnTheServedAddress) {
    // A plain UDP socket sends an unrelated datagram first and then the discovery request. The
    // single datagram read back must be the discovery answer.
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(server_->DiscoveryPort()));
    ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    for (const char* request : {"hello", "alpacadiscovery1"}) {
        ::sendto(fd, request, std::strlen(request), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    }
    // Waits up to 2 s for the answer. poll returns 1 when the one descriptor is readable.
    pollfd waiting{fd, POLLIN, 0};
    ASSERT_EQ(::poll(&waiting, 1, 2000), 1);
    // The buffer is zeroed and recv stops one byte short, so the reply ends in a NUL for
    // json::parse.
    char buffer[256] = {};
    const ssize_t n = ::recv(fd, buffer, sizeof buffer - 1, 0);
    ::close(fd);
    ASSERT_GT(n, 0);
    // The discovery answer must name the HTTP port, not the discovery port.
    EXPECT_EQ(json::parse(buffer)["AlpacaPort"], server_->Port());
}

TEST_F(AlpacaServerTest, SynchronousPulsesAnswerWhenThePulseEnded) {
    SimMountOptions options;
    // With synchronous pulses, the PUT pulseguide reply comes only once the pulse has ended.
    options.synchronousPulses = true;
    std::vector<std::int64_t> waits;
    // The wait moves the shared clock instead of sleeping.
    Serve(options, [&](std::int64_t ms) {
        // Each requested wait is recorded, and the shared clock is moved past it so the mount sees
        // the pulse finish.
        waits.push_back(ms);
        clock_.Advance(ms);
    });
    ASSERT_EQ(Put("connected", "Connected=true")->status, 200);
    ASSERT_EQ(Put("pulseguide", "Direction=2&Duration=800")->status, 200);
    // Exactly one wait was requested, and it was for the full 800 ms of the pulse.
    EXPECT_EQ(waits, std::vector<std::int64_t>{800});
    // Because the clock moved past the pulse's end before the reply, the mount is no longer
    // guiding.
    EXPECT_EQ(Get("/api/v1/telescope/0/ispulseguiding")["Value"], false);
}

// These name the put argument of Call, Answer and ErrorOf.
constexpr bool kGet = false;
constexpr bool kPut = true;
// These are ASCOM error numbers as they appear in ErrorNumber. 0x407 comes with the "Not
// connected" message checked in the first test.
constexpr int kNotImplemented = 0x400;
constexpr int kInvalidValue = 0x401;
constexpr int kValueNotSet = 0x402;
constexpr int kNotConnected = 0x407;

// Describes one request to a member and what its reply must hold. A null value means only the
// presence or absence of Value is checked.
struct MemberCase {
    bool put;
    const char* member;
    const char* params;
    int error;
    json value;  // checked unless null
};

// Every member of the telescope interface, connected, on a sky at 2024-03-20 00:00 UTC.
TEST_F(AlpacaServerTest, EveryTelescopeMemberAnswersInAnAscomReply) {
    // Connects through the connect member first, so the members that need a connection answer.
    ASSERT_EQ(ErrorOf(kPut, "connect"), 0);
    // The rows run in order against one server. The getters see the defaults before any setter
    // runs, the targets are set before slewtotarget, and disconnect followed by connect leaves the
    // device connected.
    const std::vector<MemberCase> cases = {
        {kGet, "connected", "", 0, true},
        {kGet, "connecting", "", 0, false},
        {kGet, "description", "", 0, nullptr},
        {kGet, "devicestate", "", 0, nullptr},
        {kGet, "driverinfo", "", 0, nullptr},
        {kGet, "driverversion", "", 0, nullptr},
        {kGet, "interfaceversion", "", 0, 4},
        {kGet, "name", "", 0, "Corvale Simulated Mount"},
        {kGet, "supportedactions", "", 0, json::array()},
        {kGet, "alignmentmode", "", 0, 2},
        {kGet, "altitude", "", 0, nullptr},
        {kGet, "aperturearea", "", kNotImplemented, nullptr},
        {kGet, "aperturediameter", "", kNotImplemented, nullptr},
        {kGet, "athome", "", 0, false},
        {kGet, "atpark", "", 0, false},
        {kGet, "azimuth", "", 0, nullptr},
        {kGet, "canfindhome", "", 0, false},
        {kGet, "canpark", "", 0, false},
        {kGet, "canpulseguide", "", 0, true},
        {kGet, "cansetdeclinationrate", "", 0, false},
        {kGet, "cansetguiderates", "", 0, true},
        {kGet, "cansetpark", "", 0, false},
        {kGet, "cansetpierside", "", 0, false},
        {kGet, "cansetrightascensionrate", "", 0, false},
        {kGet, "cansettracking", "", 0, false},
        {kGet, "canslew", "", 0, true},
        {kGet, "canslewaltaz", "", 0, false},
        {kGet, "canslewaltazasync", "", 0, false},
        {kGet, "canslewasync", "", 0, true},
        {kGet, "cansync", "", 0, true},
        {kGet, "cansyncaltaz", "", 0, false},
        {kGet, "canunpark", "", 0, false},
        {kGet, "declination", "", 0, 20.0},
        {kGet, "declinationrate", "", 0, 0.0},
        {kGet, "doesrefraction", "", 0, false},
        {kGet, "equatorialsystem", "", 0, 1},
        {kGet, "focallength", "", kNotImplemented, nullptr},
        {kGet, "guideratedeclination", "", 0, nullptr},
        {kGet, "guideraterightascension", "", 0, nullptr},
        {kGet, "ispulseguiding", "", 0, false},
        {kGet, "rightascension", "", 0, nullptr},
        {kGet, "rightascensionrate", "", 0, 0.0},
        {kGet, "sideofpier", "", 0, 0},
        {kGet, "siderealtime", "", 0, nullptr},
        {kGet, "siteelevation", "", 0, 0.0},
        {kGet, "sitelatitude", "", 0, 45.0},
        {kGet, "sitelongitude", "", 0, 0.0},
        {kGet, "slewing", "", 0, false},
        {kGet, "slewsettletime", "", 0, 0},
        {kGet, "targetdeclination", "", kValueNotSet, nullptr},
        {kGet, "targetrightascension", "", kValueNotSet, nullptr},
        {kGet, "tracking", "", 0, true},
        {kGet, "trackingrate", "", 0, 0},
        {kGet, "trackingrates", "", 0, json::array({0})},
        {kGet, "utcdate", "", 0, "2024-03-20T00:00:00.0000000Z"},
        {kGet, "axisrates", "Axis=0", 0, json::array()},
        {kGet, "canmoveaxis", "Axis=1", 0, false},
        {kGet, "destinationsideofpier", "RightAscension=1&Declination=10", 0, nullptr},
        {kPut, "action", "Action=Home&Parameters=", 0x40C, nullptr},
        {kPut, "commandblind", "Command=X&Raw=false", kNotImplemented, nullptr},
        {kPut, "commandbool", "Command=X&Raw=false", kNotImplemented, nullptr},
        {kPut, "commandstring", "Command=X&Raw=true", kNotImplemented, nullptr},
        {kPut, "connected", "Connected=true", 0, nullptr},
        {kPut, "declinationrate", "DeclinationRate=0", kNotImplemented, nullptr},
        {kPut, "doesrefraction", "DoesRefraction=false", kNotImplemented, nullptr},
        {kPut, "guideratedeclination", "GuideRateDeclination=0.002", 0, nullptr},
        {kPut, "guideraterightascension", "GuideRateRightAscension=0.002", 0, nullptr},
        {kPut, "rightascensionrate", "RightAscensionRate=0", kNotImplemented, nullptr},
        {kPut, "sideofpier", "SideOfPier=1", kNotImplemented, nullptr},
        {kPut, "siteelevation", "SiteElevation=250", 0, nullptr},
        {kPut, "sitelatitude", "SiteLatitude=45", 0, nullptr},
        {kPut, "sitelongitude", "SiteLongitude=0", 0, nullptr},
        {kPut, "slewsettletime", "SlewSettleTime=2", 0, nullptr},
        {kPut, "targetdeclination", "TargetDeclination=30", 0, nullptr},
        {kPut, "targetrightascension", "TargetRightAscension=3", 0, nullptr},
        {kPut, "tracking", "Tracking=true", kNotImplemented, nullptr},
        {kPut, "trackingrate", "TrackingRate=0", 0, nullptr},
        {kPut, "utcdate", "UTCDate=2024-03-20T00:00:00Z", kNotImplemented, nullptr},
        {kPut, "abortslew", "", 0, nullptr},
        {kPut, "findhome", "", kNotImplemented, nullptr},
        {kPut, "moveaxis", "Axis=0&Rate=0", kNotImplemented, nullptr},
        {kPut, "park", "", kNotImplemented, nullptr},
        {kPut, "pulseguide", "Direction=0&Duration=0", 0, nullptr},
        {kPut, "setpark", "", kNotImplemented, nullptr},
        {kPut, "slewtoaltaz", "Azimuth=180&Altitude=45", kNotImplemented, nullptr},
        {kPut, "slewtoaltazasync", "Azimuth=180&Altitude=45", kNotImplemented, nullptr},
        {kPut, "slewtocoordinates", "RightAscension=2&Declination=10", 0, nullptr},
        {kPut, "slewtocoordinatesasync", "RightAscension=2.5&Declination=10", 0, nullptr},
        {kPut, "slewtotarget", "", 0, nullptr},
        {kPut, "slewtotargetasync", "", 0, nullptr},
        {kPut, "synctoaltaz", "Azimuth=180&Altitude=45", kNotImplemented, nullptr},
        {kPut, "synctocoordinates", "RightAscension=3&Declination=30", 0, nullptr},
        {kPut, "synctotarget", "", 0, nullptr},
        {kPut, "unpark", "", kNotImplemented, nullptr},
        {kPut, "disconnect", "", 0, nullptr},
        {kPut, "connect", "", 0, nullptr},
    };
    for (const MemberCase& c : cases) {
        const json reply = Answer(c.put, c.member, c.params);
        const std::string name = std::string(c.put ? "PUT " : "GET ") + c.member;
        // Stops at the first reply that is not a JSON object, since the field checks below would
        // be meaningless.
        ASSERT_TRUE(reply.is_object()) << name;
        EXPECT_EQ(reply["ErrorNumber"], c.error) << name << ": " << reply["ErrorMessage"];
        if (c.error != 0) {
            // Every error must come with a non-empty message.
            EXPECT_NE(reply["ErrorMessage"], "") << name;
        }
        // Value is present exactly on successful GETs. PUTs and error replies never carry one.
        EXPECT_EQ(reply.contains("Value"), !c.put && c.error == 0) << name;
        if (!c.value.is_null()) {
            EXPECT_EQ(reply["Value"], c.value) << name;
        }
    }
}

// What a client may read before connecting, and what answers "not connected".
TEST_F(AlpacaServerTest, MembersNeedTheConnectionExceptDescriptionsAndCapabilities) {
    // Before connecting, the connection state, the descriptions and the capabilities answer
    // without error.
    for (const char* member :
         {"connected", "connecting", "name", "description", "driverinfo", "interfaceversion",
          "supportedactions", "canslew", "canpark", "canpulseguide", "cansetguiderates"}) {
        EXPECT_EQ(ErrorOf(kGet, member), 0) << member;
    }
    for (const auto& [put, member, params] :
         std::vector<std::tuple<bool, const char*, const char*>>{
             {kGet, "declination", ""},
             {kGet, "sitelatitude", ""},
             {kGet, "tracking", ""},
             {kGet, "slewing", ""},
             {kGet, "utcdate", ""},
             {kGet, "devicestate", ""},
             {kGet, "aperturearea", ""},
             {kPut, "park", ""},
             {kPut, "action", "Action=A&Parameters="},
             {kPut, "slewtocoordinates", "RightAscension=1&Declination=1"},
             {kPut, "sitelongitude", "SiteLongitude=10"},
             {kPut, "pulseguide", "Direction=0&Duration=100"},
         }) {
        // These answer 0x407, and aperturearea and park do so even though they are not implemented
        // once connected. The connection check therefore comes before the implementation check.
        EXPECT_EQ(ErrorOf(put, member, params), kNotConnected) << member;
    }
    EXPECT_EQ(ErrorOf(kPut, "connect"), 0);
    // connect and disconnect switch what connected reads.
    EXPECT_EQ(Answer(kGet, "connected")["Value"], true);
    EXPECT_EQ(ErrorOf(kPut, "disconnect"), 0);
    EXPECT_EQ(Answer(kGet, "connected")["Value"], false);
}

// Each capability says whether the members it stands for are implemented.
TEST_F(AlpacaServerTest, CapabilitiesMatchWhatIsImplemented) {
    struct Pair {
        const char* capability;
        const char* capabilityParams;
        const char* member;
        const char* params;
    };
    // Each row pairs a capability with the member it governs. abortslew is tied to canslew, and
    // canmoveaxis takes an Axis parameter of its own.
    const std::vector<Pair> pairs = {
        {"canslew", "", "slewtocoordinates", "RightAscension=1&Declination=10"},
        {"canslewasync", "", "slewtocoordinatesasync", "RightAscension=1&Declination=10"},
        {"cansync", "", "synctocoordinates", "RightAscension=1&Declination=10"},
        {"canslew", "", "abortslew", ""},
        {"canslewaltaz", "", "slewtoaltaz", "Azimuth=90&Altitude=40"},
        {"canslewaltazasync", "", "slewtoaltazasync", "Azimuth=90&Altitude=40"},
        {"cansyncaltaz", "", "synctoaltaz", "Azimuth=90&Altitude=40"},
        {"canpark", "", "park", ""},
        {"canunpark", "", "unpark", ""},
        {"cansetpark", "", "setpark", ""},
        {"canfindhome", "", "findhome", ""},
        {"canpulseguide", "", "pulseguide", "Direction=2&Duration=0"},
        {"cansetguiderates", "", "guideraterightascension", "GuideRateRightAscension=0.001"},
        {"cansetpierside", "", "sideofpier", "SideOfPier=0"},
        {"cansettracking", "", "tracking", "Tracking=true"},
        {"cansetrightascensionrate", "", "rightascensionrate", "RightAscensionRate=0"},
        {"cansetdeclinationrate", "", "declinationrate", "DeclinationRate=0"},
        {"canmoveaxis", "Axis=0", "moveaxis", "Axis=0&Rate=0"},
    };
    // Turning off pulse guiding, guide-rate setting and position reporting shows that the
    // capabilities follow the options rather than being fixed.
    SimMountOptions limited;
    limited.canPulseGuide = false;
    limited.canSetGuideRates = false;
    limited.reportsPosition = false;
    for (const SimMountOptions& options : {SimMountOptions{}, limited}) {
        // Serve builds a fresh, disconnected server for each option set, so the device is
        // connected again on the next line.
        Serve(options);
        ASSERT_EQ(ErrorOf(kPut, "connect"), 0);
        for (const Pair& p : pairs) {
            const json capable = Answer(kGet, p.capability, p.capabilityParams);
            ASSERT_TRUE(capable["Value"].is_boolean()) << p.capability;
            // The member is really called. Only a not-implemented reply counts against it, so
            // other errors still count as implemented, and the result must agree with the
            // capability's boolean.
            EXPECT_EQ(ErrorOf(kPut, p.member, p.params) != kNotImplemented,
                      capable["Value"].get<bool>())
                << p.capability << " / " << p.member << ", reports position "
                << options.reportsPosition;
        }
    }
}

// Values out of range are ASCOM errors in a 200 reply; requests that cannot be read are 400s.
TEST_F(AlpacaServerTest, InvalidValuesAreAscomErrorsAndUnreadableRequestsHttp400) {
    ASSERT_EQ(ErrorOf(kPut, "connect"), 0);
    // Each value lies just outside its range. RA 24 is refused, so 24 hours lies outside the
    // accepted range, and the last three rows show that GET parameters are range-checked too.
    const std::vector<std::tuple<bool, const char*, const char*>> invalid = {
        {kPut, "sitelatitude", "SiteLatitude=91"},
        {kPut, "sitelongitude", "SiteLongitude=-181"},
        {kPut, "siteelevation", "SiteElevation=20000"},
        {kPut, "targetdeclination", "TargetDeclination=-91"},
        {kPut, "targetrightascension", "TargetRightAscension=24"},
        {kPut, "slewsettletime", "SlewSettleTime=-1"},
        {kPut, "trackingrate", "TrackingRate=3"},
        {kPut, "slewtocoordinates", "RightAscension=25&Declination=0"},
        {kPut, "synctocoordinates", "RightAscension=1&Declination=95"},
        {kPut, "guideraterightascension", "GuideRateRightAscension=-1"},
        {kGet, "axisrates", "Axis=3"},
        {kGet, "canmoveaxis", "Axis=-1"},
        {kGet, "destinationsideofpier", "RightAscension=-1&Declination=0"},
    };
    for (const auto& [put, member, params] : invalid) {
        EXPECT_EQ(ErrorOf(put, member, params), kInvalidValue) << member << " " << params;
    }
    // Nothing out of range was taken.
    EXPECT_DOUBLE_EQ(Number("sitelatitude"), 45);
    EXPECT_EQ(Answer(kGet, "targetdeclination")["ErrorNumber"], kValueNotSet);

    // The rows are: a PUT to a read-only capability, a lower-case key, a missing Declination, a
    // boolean written "yes", a tracking rate that is not an integer, a missing Raw, a missing
    // Axis, an Axis that is not a number, a GET of the PUT-only park, and an unknown member.
    const std::vector<std::tuple<bool, const char*, const char*>> unreadable = {
        {kPut, "canslew", "CanSlew=true"},
        {kPut, "sitelatitude", "sitelatitude=10"},
        {kPut, "slewtocoordinates", "RightAscension=1"},
        {kPut, "tracking", "Tracking=yes"},
        {kPut, "trackingrate", "TrackingRate=0.5"},
        {kPut, "commandblind", "Command=X"},
        {kGet, "axisrates", ""},
        {kGet, "canmoveaxis", "Axis=x"},
        {kGet, "park", ""},
        {kGet, "nosuchmember", ""},
    };
    for (const auto& [put, member, params] : unreadable) {
        // Call is used rather than Answer, since Answer expects a 200.
        auto result = Call(put, member, params);
        ASSERT_TRUE(result) << member;
        EXPECT_EQ(result->status, 400) << member << " " << params;
    }
}

TEST_F(AlpacaServerTest, SlewsTurnThePointingStateAcrossTheMeridian) {
    ASSERT_EQ(ErrorOf(kPut, "connect"), 0);
    // The local sidereal time in hours, as the server computes it from the shared clock.
    const double lst = Number("siderealtime");
    // fmod keeps both within [0, 24). For example, an LST of 23.5 gives east 1.5 (two hours east
    // of the meridian) and west 21.5 (two hours west of it).
    const double east = std::fmod(lst + 2, 24);  // two hours east of the meridian
    const double west = std::fmod(lst + 22, 24);
    const auto coordinates = [](double ra, double dec) {
        // to_string prints six decimals, so the server receives a rounded RA. The checks below
        // compare against the same rounding through stod(to_string()).
        return "RightAscension=" + std::to_string(ra) + "&Declination=" + std::to_string(dec);
    };
    // A target east of the meridian reports side 1 and one west of it reports 0. The slew below
    // then really puts the tube on side 1.
    EXPECT_EQ(Number("destinationsideofpier", coordinates(east, 50)), 1);
    EXPECT_EQ(Number("destinationsideofpier", coordinates(west, 50)), 0);

    ASSERT_EQ(ErrorOf(kPut, "slewtocoordinates", coordinates(east, 50)), 0);
    EXPECT_NEAR(Number("rightascension"), std::stod(std::to_string(east)), 1e-9);
    EXPECT_NEAR(Number("declination"), 50, 1e-9);
    EXPECT_EQ(Number("sideofpier"), 1);
    EXPECT_NEAR(Number("targetrightascension"), std::stod(std::to_string(east)), 1e-9);
    {
        // The lock is taken because the device reads the mount under the same mutex while serving.
        std::lock_guard<std::mutex> guard(lock_);
        EXPECT_EQ(mount_->Pointing().pierWest, true);  // the camera sees the flip
    }

    // A sync changes what the mount reads, not where it points.
    ASSERT_EQ(ErrorOf(kPut, "synctocoordinates", coordinates(west, 40)), 0);
    // After the sync the mount reads the new declination, but side of pier stays 1 because the
    // mount has not moved.
    EXPECT_NEAR(Number("declination"), 40, 1e-9);
    EXPECT_EQ(Number("sideofpier"), 1);

    ASSERT_EQ(ErrorOf(kPut, "targetrightascension", "TargetRightAscension=" + std::to_string(west)),
              0);
    ASSERT_EQ(ErrorOf(kPut, "targetdeclination", "TargetDeclination=-10"), 0);
    // The asynchronous slew has already finished when its reply comes, so slewing reads false
    // straight away.
    ASSERT_EQ(ErrorOf(kPut, "slewtotargetasync"), 0);
    EXPECT_EQ(Answer(kGet, "slewing")["Value"], false);
    EXPECT_NEAR(Number("declination"), -10, 1e-9);
    // The target west of the meridian brings the pier side back to 0.
    EXPECT_EQ(Number("sideofpier"), 0);
}

TEST_F(AlpacaServerTest, SiteClockAndOpticsComeFromTheSky) {
    ASSERT_EQ(ErrorOf(kPut, "connect"), 0);
    const double lst = Number("siderealtime");
    // Moving the longitude by -30 degrees moves the LST back 2 hours (15 degrees per hour), and
    // the manual clock has not moved in between.
    ASSERT_EQ(ErrorOf(kPut, "sitelongitude", "SiteLongitude=-30"), 0);
    EXPECT_DOUBLE_EQ(Number("sitelongitude"), -30);
    // 2 and 24 are added before fmod to compare modulo 24. For example, with an earlier LST of 1
    // the new reading is 23, and (23 + 2 + 24) mod 24 = 1.
    EXPECT_NEAR(std::fmod(Number("siderealtime") + 2 + 24, 24), lst, 1e-9);
    ASSERT_EQ(ErrorOf(kPut, "sitelatitude", "SiteLatitude=-33.5"), 0);
    EXPECT_DOUBLE_EQ(Number("sitelatitude"), -33.5);

    clock_.Advance(1500);
    // The 1500 ms advance appears as 1.5 s in the seven-digit fraction of utcdate.
    EXPECT_EQ(Answer(kGet, "utcdate")["Value"], "2024-03-20T00:00:01.5000000Z");
    const json state = Answer(kGet, "devicestate");
    json names = json::array();
    for (const json& entry : state["Value"]) {
        names.push_back(entry["Name"]);
    }
    // The device state lists its entries in this fixed order, with TimeStamp last.
    EXPECT_EQ(names, json::array({"Altitude", "AtHome", "AtPark", "Azimuth", "Declination",
                                  "IsPulseGuiding", "RightAscension", "SideOfPier", "SiderealTime",
                                  "Slewing", "Tracking", "UTCDate", "TimeStamp"}));

    // Focal length answers not implemented by default (see the member table). Once set directly on
    // the device, the member serves that value.
    device_->SetFocalLength(0.4);
    EXPECT_DOUBLE_EQ(Number("focallength"), 0.4);
}

}  // namespace
}  // namespace corvale::sim
