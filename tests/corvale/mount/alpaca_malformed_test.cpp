// The Alpaca backend against servers that answer badly, slowly or not at all: every call ends
// in a failure that says what happened, within the time-outs.

#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "corvale/mount/alpaca_discovery.h"
#include "corvale/mount/alpaca_telescope.h"

namespace corvale::test {
namespace {

// The time-outs are kept small, so every case, including the stalled "slow" reply, ends well
// inside the three seconds each case allows.
constexpr AlpacaTimeouts kShortTimeouts{200, 300};

// Answers every GET of a member with the reply scripted for it; the member "slow" answers only
// when released.
class ScriptedServer {
public:
    // One scripted HTTP answer. The content type is JSON unless a case asks for plain text.
    struct Reply {
        int status;
        std::string body;
        std::string contentType = "application/json";
    };

    // The route's pattern captures only a lowercase member name. A member with no scripted reply
    // gets HTTP 400 with an empty body. The server binds a free loopback port and listens on its
    // own thread. The constructor spins until the server is running, so a request made right after
    // construction finds it listening.
    explicit ScriptedServer(std::map<std::string, Reply> replies) : replies_(std::move(replies)) {
        server_.Get(R"(/api/v1/telescope/0/([a-z]+))", [this](const httplib::Request& req,
                                                              httplib::Response& res) {
            const std::string member = req.matches[1];
            // The handler for "slow" waits up to five seconds, or until the destructor releases
            // it. This is longer than the client's time-outs, so the client gives up first.
            if (member == "slow") {
                std::unique_lock<std::mutex> guard(lock_);
                released_.wait_for(guard, std::chrono::seconds(5), [this] { return release_; });
            }
            const auto reply = replies_.find(member);
            if (reply == replies_.end()) {
                res.status = 400;
                return;
            }
            res.status = reply->second.status;
            res.set_content(reply->second.body, reply->second.contentType);
        });
        // The device list is served from the "devices" entry of the script, always with status
        // 200.
        server_.Get("/management/v1/configureddevices",
                    [this](const httplib::Request&, httplib::Response& res) {
                        res.set_content(replies_["devices"].body, "application/json");
                    });
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    // release_ is set under the lock and then notified before stop() and join(). This lets a
    // handler parked on "slow" return at once instead of holding join() for up to five seconds.
    ~ScriptedServer() {
        {
            std::lock_guard<std::mutex> guard(lock_);
            release_ = true;
        }
        released_.notify_all();
        server_.stop();
        thread_.join();
    }

    int Port() const { return port_; }

private:
    std::map<std::string, Reply> replies_;
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
    std::mutex lock_;
    std::condition_variable released_;
    bool release_ = false;
};

// Reads a member through the backend and returns the failure description ("" on success).
std::string Failure(AlpacaTelescope& driver, const std::string& member) {
    // Maps a member name to the backend's typed read of it. Any other name falls through to
    // IsPulseGuiding.
    if (member == "declination") {
        return driver.Declination().status.Description();
    }
    if (member == "sideofpier") {
        return driver.SideOfPier().status.Description();
    }
    if (member == "connected") {
        return driver.Connected().status.Description();
    }
    if (member == "name") {
        return driver.Name().status.Description();
    }
    return driver.IsPulseGuiding().status.Description();
}

TEST(AlpacaMalformedTest, BadAnswersAreClearFailures) {
    struct Case {
        const char* name;
        std::string member;
        ScriptedServer::Reply reply;
        std::string expected;  // part of the description
    };
    // The expected text shows how replies are turned into descriptions. ErrorNumber 1025 is
    // reported in hex as 0x401 and 1036 as 0x40C. The CR LF inside the plain-text body of HTTP 400
    // shows up as a single space.
    const std::vector<Case> cases = {
        {"not json", "declination", {200, "{\"Value\": 1.5,"}, "malformed JSON"},
        {"json but no object", "declination", {200, "[1,2]"}, "malformed JSON"},
        {"empty body", "declination", {200, ""}, "malformed JSON"},
        {"no value", "declination", {200, R"({"ErrorNumber":0,"ErrorMessage":""})"}, "no Value"},
        {"null value", "declination", {200, R"({"Value":null,"ErrorNumber":0})"}, "no Value"},
        {"no error number", "declination", {200, R"({"Value":3.5})"}, "no ErrorNumber"},
        {"error number as text",
         "declination",
         {200, R"({"Value":3.5,"ErrorNumber":"0"})"},
         "no ErrorNumber"},
        {"wrong type", "declination", {200, R"({"Value":"high","ErrorNumber":0})"}, "not a number"},
        {"not a boolean",
         "connected",
         {200, R"({"Value":1,"ErrorNumber":0})"},
         "not true or false"},
        {"not text", "name", {200, R"({"Value":5,"ErrorNumber":0})"}, "not text"},
        {"bad pier side", "sideofpier", {200, R"({"Value":2,"ErrorNumber":0})"}, "not -1, 0 or 1"},
        {"ascom error",
         "declination",
         {200, R"({"ErrorNumber":1025,"ErrorMessage":"Bad value","Value":0})"},
         "Bad value (ASCOM error 0x401: invalid value)"},
        {"ascom error without text",
         "declination",
         {200, R"({"ErrorNumber":1036})"},
         "ASCOM error 0x40C: action not implemented"},
        {"http 400",
         "declination",
         {400, "Bad parameter\r\nDuration", "text/plain"},
         "refused GET /api/v1/telescope/0/declination with HTTP 400: Bad parameter Duration"},
        {"http 500", "declination", {500, "", "text/plain"}, "with HTTP 500"},
        {"slow", "slow", {200, R"({"Value":true,"ErrorNumber":0})"}, "no reply in time"},
    };
    std::map<std::string, ScriptedServer::Reply> script;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        script.clear();
        script[c.member] = c.reply;
        // A fresh server per case, scripted with only that case's member, so any other request the
        // driver makes is answered with 400.
        ScriptedServer server(script);
        AlpacaTelescope driver("127.0.0.1", server.Port(), 0, kShortTimeouts, 1);
        const auto started = std::chrono::steady_clock::now();
        std::string description;
        if (c.member == "slow") {
            // "slow" is not a telescope property, so this case goes through the raw client GET of
            // that path.
            AlpacaReply reply = driver.Client().Get("/api/v1/telescope/0/slow");
            description = reply.status.Description();
        } else {
            description = Failure(driver, c.member);
        }
        EXPECT_NE(description.find(c.expected), std::string::npos) << description;
        // Bounded by the time-outs, not by the server.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
    }
}

TEST(AlpacaMalformedTest, NobodyListening) {
    // A port that was just free on loopback.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // Binding with sin_port left at zero lets the kernel choose a free port. getsockname reads it
    // back, and close frees it, so the later connection finds no listener.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    ::inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    const int port = ntohs(address.sin_port);

    AlpacaTelescope driver("127.0.0.1", port, 0, kShortTimeouts, 1);
    // Connecting sends a PUT of connected. The description must name the host, port, method and
    // path of the failed request.
    const DriverStatus status = driver.SetConnected(true);
    ASSERT_FALSE(status.Ok());
    EXPECT_EQ(status.Description(),
              "No answer from the Alpaca device at 127.0.0.1:" + std::to_string(port) +
                  " to PUT /api/v1/telescope/0/connected: connection "
                  "refused or unreachable");
    // Discovery towards nobody finds nobody.
    EXPECT_TRUE(DiscoverAlpacaServers({"127.0.0.1"}, port, 50).empty());
}

// Only the first entry is kept. The camera without a number, the bare string, and the telescope
// with a negative number are skipped without failing the whole list.
TEST(AlpacaMalformedTest, BadDeviceListsAreSkippedOrRefused) {
    ScriptedServer listing(
        {{"devices", {200, R"({"Value":[{"DeviceType":"Telescope","DeviceNumber":1},
                                      {"DeviceType":"Camera"},"junk",
                                      {"DeviceName":"Scope","DeviceType":"telescope",
                                       "DeviceNumber":-3}],"ErrorNumber":0})"}}});
    AlpacaClient client("127.0.0.1", listing.Port(), kShortTimeouts, 1);
    const auto devices = ConfiguredAlpacaDevices(client);
    ASSERT_TRUE(devices.Ok());
    ASSERT_EQ(devices.value.size(), 1u);
    EXPECT_EQ(devices.value[0].number, 1);

    // Here Value is an object rather than an array, and ErrorNumber is missing, so the whole list
    // is refused.
    ScriptedServer broken({{"devices", {200, R"({"Value":{"a":1}})"}}});
    AlpacaClient other("127.0.0.1", broken.Port(), kShortTimeouts, 1);
    EXPECT_FALSE(ConfiguredAlpacaDevices(other).Ok());
}

}  // namespace
}  // namespace corvale::test
