// The served simulator against the Alpaca rules, spoken to with a plain HTTP client.

#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>
#include <nlohmann/json.hpp>

#include "simulator/alpaca/alpaca_server.h"
#include "simulator/alpaca/alpaca_telescope_device.h"
#include "simulator/sim_mount.h"
#include "tests/simulator/shared_clock.h"

namespace corvale::sim {
namespace {

using nlohmann::json;

class AlpacaServerTest : public ::testing::Test {
protected:
    void SetUp() override { Serve({}); }

    void Serve(const SimMountOptions& options, AlpacaTelescopeDevice::PulseWait wait = {}) {
        client_.reset();
        server_.reset();
        device_.reset();
        mount_ = std::make_unique<SimMount>(clock_, options);
        device_ = std::make_unique<AlpacaTelescopeDevice>(*mount_, lock_, 0, std::move(wait));
        server_ = std::make_unique<AlpacaServer>(std::vector<AlpacaDevice*>{device_.get()});
        AlpacaServerOptions serverOptions;
        serverOptions.discoveryPort = 0;
        std::string error;
        ASSERT_TRUE(server_->Start(serverOptions, &error)) << error;
        client_ = std::make_unique<httplib::Client>("127.0.0.1", server_->Port());
        client_->set_read_timeout(std::chrono::milliseconds(2000));
    }

    // The JSON of a 200 reply (fails the test otherwise).
    json Get(const std::string& path) {
        auto result = client_->Get(path);
        EXPECT_TRUE(result);
        if (!result) {
            return {};
        }
        EXPECT_EQ(result->status, 200) << path << ": " << result->body;
        return json::parse(result->body, nullptr, false);
    }

    httplib::Result Put(const std::string& member, const std::string& body) {
        return client_->Put("/api/v1/telescope/0/" + member, body,
                            "application/x-www-form-urlencoded");
    }

    test::SharedManualClock clock_;
    std::mutex lock_;
    std::unique_ptr<SimMount> mount_;
    std::unique_ptr<AlpacaTelescopeDevice> device_;
    std::unique_ptr<AlpacaServer> server_;
    std::unique_ptr<httplib::Client> client_;
};

TEST_F(AlpacaServerTest, RepliesCarryTheTransactionNumbersAndErrors) {
    json reply = Get("/api/v1/telescope/0/declination?clientid=5&CLIENTTRANSACTIONID=77");
    EXPECT_EQ(reply["ClientTransactionID"], 77);  // GET keys in any letter case
    EXPECT_EQ(reply["ErrorNumber"], 0x407);
    EXPECT_EQ(reply["ErrorMessage"], "Not connected");
    const std::uint32_t first = reply["ServerTransactionID"];

    auto put = Put("connected", "Connected=true&ClientID=5&ClientTransactionID=78");
    ASSERT_TRUE(put);
    ASSERT_EQ(put->status, 200);
    json done = json::parse(put->body);
    EXPECT_EQ(done["ClientTransactionID"], 78);
    EXPECT_EQ(done["ErrorNumber"], 0);
    EXPECT_FALSE(done.contains("Value"));
    EXPECT_GT(done["ServerTransactionID"].get<std::uint32_t>(), first);

    reply = Get("/api/v1/telescope/0/declination");
    EXPECT_EQ(reply["ClientTransactionID"], 0);
    EXPECT_DOUBLE_EQ(reply["Value"].get<double>(), 20);
}

TEST_F(AlpacaServerTest, PutKeysAreCaseSensitive) {
    ASSERT_EQ(Put("connected", "Connected=True")->status, 200);
    // A mis-cased Direction is a missing parameter; a mis-cased transaction number is ignored.
    EXPECT_EQ(Put("pulseguide", "direction=0&Duration=100")->status, 400);
    EXPECT_EQ(Put("pulseguide", "Direction=0&duration=100")->status, 400);
    EXPECT_EQ(Put("pulseguide", "Direction=x&Duration=100")->status, 400);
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
    EXPECT_DOUBLE_EQ(Get("/api/v1/telescope/0/guideraterightascension")["Value"].get<double>(),
                     0.0021);
}

TEST_F(AlpacaServerTest, RequestsThatCannotBeUnderstoodGetHttp400) {
    for (const char* path :
         {"/api/v1/telescope/1/name", "/api/v1/camera/0/name", "/api/v2/telescope/0/name",
          "/api/v1/telescope/0/Declination", "/api/v1/telescope/0/slewtocoordinates"}) {
        auto result = client_->Get(path);
        ASSERT_TRUE(result) << path;
        EXPECT_EQ(result->status, 400) << path;
        EXPECT_FALSE(result->body.empty()) << path;
    }
    EXPECT_EQ(Put("declination", "Declination=3")->status, 400);
}

TEST_F(AlpacaServerTest, ManagementListsTheTelescope) {
    EXPECT_EQ(Get("/management/apiversions")["Value"], json::array({1}));
    EXPECT_EQ(Get("/management/v1/description")["Value"]["ServerName"], "Corvale Sky Simulator");
    const json devices = Get("/management/v1/configureddevices?ClientTransactionID=3");
    ASSERT_EQ(devices["Value"].size(), 1u);
    EXPECT_EQ(devices["Value"][0]["DeviceType"], "Telescope");
    EXPECT_EQ(devices["Value"][0]["DeviceNumber"], 0);
    EXPECT_EQ(devices["ClientTransactionID"], 3);
}

TEST_F(AlpacaServerTest, DiscoveryIsAnsweredOnTheServedAddress) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(server_->DiscoveryPort()));
    ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    for (const char* request : {"hello", "alpacadiscovery1"}) {
        ::sendto(fd, request, std::strlen(request), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    }
    pollfd waiting{fd, POLLIN, 0};
    ASSERT_EQ(::poll(&waiting, 1, 2000), 1);
    char buffer[256] = {};
    const ssize_t n = ::recv(fd, buffer, sizeof buffer - 1, 0);
    ::close(fd);
    ASSERT_GT(n, 0);
    EXPECT_EQ(json::parse(buffer)["AlpacaPort"], server_->Port());
}

TEST_F(AlpacaServerTest, SynchronousPulsesAnswerWhenThePulseEnded) {
    SimMountOptions options;
    options.synchronousPulses = true;
    std::vector<std::int64_t> waits;
    // The wait moves the shared clock instead of sleeping.
    Serve(options, [&](std::int64_t ms) {
        waits.push_back(ms);
        clock_.Advance(ms);
    });
    ASSERT_EQ(Put("connected", "Connected=true")->status, 200);
    ASSERT_EQ(Put("pulseguide", "Direction=2&Duration=800")->status, 200);
    EXPECT_EQ(waits, std::vector<std::int64_t>{800});
    EXPECT_EQ(Get("/api/v1/telescope/0/ispulseguiding")["Value"], false);
}

}  // namespace
}  // namespace corvale::sim
