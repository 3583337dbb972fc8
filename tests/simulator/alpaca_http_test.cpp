// The Alpaca server's HTTP layer: reading requests, and replies on a real loopback connection.

#include "simulator/alpaca/alpaca_http.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "simulator/alpaca/alpaca_http_server.h"

namespace corvale::sim {
namespace {

// Concatenates text times times; the blank-line floods below are built with it.
std::string Repeat(std::string_view text, int times) {
    std::string all;
    for (int i = 0; i < times; ++i) {
        all += text;
    }
    return all;
}

TEST(HttpParseTest, RequestsAndTheirLimits) {
    // status is compared only for kBad cases; the other cases leave it at 0.
    struct Case {
        const char* name;
        std::string text;
        HttpParseState state;
        int status;  // for bad requests
    };
    // A request line needs a method, a path starting with a slash and a version, and every header
    // line needs a colon. A chunked body gets 411, a Content-Length of 999999 gets 413 and
    // oversized headers get 431. Blank lines before the request line are allowed but count toward
    // the header limit, so neither 10000 of them nor 6000 plus a 6000-byte header gets past it.
    const Case cases[] = {
        {"get", "GET /a/b?x=1&y=2 HTTP/1.1\r\nHost: h\r\n\r\n", HttpParseState::kComplete, 0},
        {"put with body", "PUT /p HTTP/1.1\r\nContent-Length: 5\r\n\r\nA=1&B",
         HttpParseState::kComplete, 0},
        {"headers not all in", "GET / HTTP/1.1\r\nHost: h\r\n", HttpParseState::kIncomplete, 0},
        {"body not all in", "PUT /p HTTP/1.1\r\nContent-Length: 9\r\n\r\nA=1",
         HttpParseState::kIncomplete, 0},
        {"no version", "GET /\r\n\r\n", HttpParseState::kBad, 400},
        {"not a path", "GET a HTTP/1.1\r\n\r\n", HttpParseState::kBad, 400},
        {"header without colon", "GET / HTTP/1.1\r\nnonsense\r\n\r\n", HttpParseState::kBad, 400},
        {"bad length", "PUT / HTTP/1.1\r\nContent-Length: -3\r\n\r\n", HttpParseState::kBad, 400},
        {"chunked", "PUT / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
         HttpParseState::kBad, 411},
        {"body too large", "PUT / HTTP/1.1\r\nContent-Length: 999999\r\n\r\n", HttpParseState::kBad,
         413},
        {"headers too large", "GET / HTTP/1.1\r\nX: " + std::string(20000, 'a'),
         HttpParseState::kBad, 431},
        {"a few blank lines first", "\r\n\r\nGET / HTTP/1.1\r\n\r\n", HttpParseState::kComplete, 0},
        {"endless blank lines", Repeat("\r\n", 10000), HttpParseState::kBad, 431},
        {"blank lines and headers over the limit",
         Repeat("\r\n", 6000) + "GET / HTTP/1.1\r\nX: " + std::string(6000, 'a') + "\r\n\r\n",
         HttpParseState::kBad, 431},
        {"lengths that agree", "PUT / HTTP/1.1\r\nContent-Length: 2\r\nContent-Length: 2\r\n\r\nab",
         HttpParseState::kComplete, 0},
        {"lengths that disagree",
         "PUT / HTTP/1.1\r\nContent-Length: 2\r\ncontent-length: 20\r\n\r\nab",
         HttpParseState::kBad, 400},
    };
    // ParseHttpRequest fills request and reports how far it got; errorStatus carries the HTTP
    // status to send when the state is kBad.
    for (const Case& c : cases) {
        HttpRequest request;
        const HttpParseResult result = ParseHttpRequest(c.text, request);
        EXPECT_EQ(result.state, c.state) << c.name;
        if (c.state == HttpParseState::kBad) {
            EXPECT_EQ(result.errorStatus, c.status) << c.name;
        }
    }

    HttpRequest request;
    // Two requests lie back to back in one buffer. Header names match in any case (content-length,
    // ACCEPT), which is also why the differently spelled Content-Length headers in the table above
    // conflict.
    const std::string two =
        "PUT /api/v1/camera/0/binx HTTP/1.1\r\ncontent-length: 6\r\nACCEPT: a/b\r\n\r\nBinX=2"
        "GET /x HTTP/1.0\r\n\r\n";
    HttpParseResult first = ParseHttpRequest(two, request);
    ASSERT_EQ(first.state, HttpParseState::kComplete);
    EXPECT_EQ(request.method, "PUT");
    EXPECT_EQ(request.path, "/api/v1/camera/0/binx");
    EXPECT_EQ(request.body, "BinX=2");
    ASSERT_NE(request.Header("Accept"), nullptr);
    EXPECT_EQ(*request.Header("accept"), "a/b");
    EXPECT_TRUE(request.keepAlive);
    // consumed counts the first request's bytes, including its 6-byte body, so parsing resumes
    // exactly at the second request line.
    ASSERT_EQ(ParseHttpRequest(std::string_view(two).substr(first.consumed), request).state,
              HttpParseState::kComplete);
    EXPECT_EQ(request.path, "/x");
    EXPECT_FALSE(request.keepAlive);  // HTTP/1.0 closes unless asked otherwise

    // With Expect: 100-continue and no body yet, the result stays incomplete but sets
    // expectContinue, so the server knows to send 100 Continue before the client sends its 4
    // bytes.
    const HttpParseResult waiting = ParseHttpRequest(
        "PUT / HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 4\r\n\r\n", request);
    EXPECT_EQ(waiting.state, HttpParseState::kIncomplete);
    EXPECT_TRUE(waiting.expectContinue);
}

TEST(HttpParseTest, ReplyIsOneBlock) {
    // true requests a keep-alive Connection header. Content-Length is computed from the body, 2
    // for {}, and status line, headers and body come back as one string.
    const std::string text = FormatHttpReply({200, "application/json", "{}"}, true);
    EXPECT_EQ(text,
              "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 2\r\n"
              "Connection: keep-alive\r\n\r\n{}");
}

// A raw loopback connection to the server.
class RawConnection {
public:
    // Failure to connect is stored in connected_ rather than failing here, so callers assert on
    // Connected().
    explicit RawConnection(int port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<std::uint16_t>(port));
        ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
    }
    ~RawConnection() { ::close(fd_); }

    bool Connected() const { return connected_; }
    void Send(const std::string& text) {
        // MSG_NOSIGNAL makes sending on a connection the server has closed return an error instead
        // of raising SIGPIPE in the test process.
        ASSERT_EQ(::send(fd_, text.data(), text.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(text.size()));
    }
    // Sends what the socket takes now; false once the server has gone.
    bool TrySend(const std::string& text) {
        return ::send(fd_, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT) > 0;
    }
    // Everything that arrives until `marker` has arrived `count` times, or the peer closes, or
    // `waitMs` pass without a byte.
    std::string Receive(const std::string& marker, int count, int waitMs = 2000) {
        std::string text;
        for (;;) {
            // Matches are recounted over the whole text on each pass, and overlapping matches
            // count because the search restarts one byte after each match.
            int seen = 0;
            for (std::size_t at = text.find(marker); at != std::string::npos;
                 at = text.find(marker, at + 1)) {
                ++seen;
            }
            if (seen >= count) {
                return text;
            }
            pollfd waiting{fd_, POLLIN, 0};
            // A timeout or a poll error returns what has arrived with closed_ still false, which
            // lets callers tell a silent peer from one that hung up.
            if (::poll(&waiting, 1, waitMs) != 1) {
                return text;
            }
            char buffer[4096];
            const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            // recv returns 0 when the peer closes; a negative result is treated the same way.
            if (n <= 0) {
                closed_ = true;
                return text;
            }
            text.append(buffer, static_cast<std::size_t>(n));
        }
    }
    bool Closed() const { return closed_; }

private:
    int fd_ = -1;
    bool connected_ = false;
    bool closed_ = false;
};

TEST(HttpServerTest, PipelinedRequestsContinueAndClose) {
    // The handler echoes method, path and body, so each reply shows which request it answers.
    AlpacaHttpServer server([](const HttpRequest& r) {
        return HttpReply{200, "text/plain", r.method + " " + r.path + " [" + r.body + "]"};
    });
    std::string error;
    // Port 0 lets the system choose a free port, which is read back through Port().
    ASSERT_TRUE(server.Start("127.0.0.1", 0, &error)) << error;
    EXPECT_EQ(server.BoundAddress(), "127.0.0.1");

    RawConnection c(server.Port());
    ASSERT_TRUE(c.Connected());
    // Both requests go in a single send, so the server must split them using the parsed lengths;
    // the second carries a 3-byte body.
    c.Send("GET /one HTTP/1.1\r\n\r\nPUT /two HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc");
    const std::string both = c.Receive("HTTP/1.1 200", 2);
    EXPECT_NE(both.find("GET /one []"), std::string::npos) << both;
    EXPECT_NE(both.find("PUT /two [abc]"), std::string::npos) << both;

    // Only the headers are sent, so the server must answer 100 Continue before the body arrives,
    // or Receive would return empty after its wait.
    c.Send("PUT /three HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 2\r\n\r\n");
    EXPECT_NE(c.Receive("100 Continue", 1).find("HTTP/1.1 100 Continue"), std::string::npos);
    c.Send("xy");
    EXPECT_NE(c.Receive("[xy]", 1).find("PUT /three [xy]"), std::string::npos);

    c.Send("GET /last HTTP/1.1\r\nConnection: close\r\n\r\n");
    // The marker never appears, so Receive reads until the server closes after its Connection:
    // close reply.
    const std::string last = c.Receive("never", 1);
    EXPECT_NE(last.find("Connection: close"), std::string::npos);
    EXPECT_TRUE(c.Closed());

    RawConnection bad(server.Port());
    // An unparseable request line gets a 400 reply, after which the server closes the connection.
    bad.Send("BROKEN\r\n\r\n");
    const std::string refused = bad.Receive("never", 1);
    EXPECT_EQ(refused.rfind("HTTP/1.1 400 Bad Request\r\n", 0), 0u) << refused;
    EXPECT_TRUE(bad.Closed());
    server.Stop();
}

TEST(HttpServerTest, StopEndsIdleConnectionsAndRefusesBadAddresses) {
    AlpacaHttpServer server([](const HttpRequest&) { return HttpReply{}; });
    std::string error;
    // A name that does not parse as an address makes Start fail with a message, and the same
    // server can then still start on a good address.
    EXPECT_FALSE(server.Start("not-an-address.invalid", 0, &error));
    EXPECT_FALSE(error.empty());
    ASSERT_TRUE(server.Start("127.0.0.1", 0, &error)) << error;
    RawConnection idle(server.Port());
    ASSERT_TRUE(idle.Connected());
    // The request line is sent without its closing blank line, so the request never completes;
    // Stop must close this connection anyway.
    idle.Send("GET / HTTP/1.1\r\n");  // never finished
    server.Stop();
    idle.Receive("never", 1);
    EXPECT_TRUE(idle.Closed());
}

TEST(HttpServerTest, BlankLineFloodIsRefusedAtTheHeaderLimit) {
    AlpacaHttpServer server([](const HttpRequest&) { return HttpReply{}; });
    std::string error;
    ASSERT_TRUE(server.Start("127.0.0.1", 0, &error)) << error;
    RawConnection flood(server.Port());
    ASSERT_TRUE(flood.Connected());
    // This sends 40000 bytes of blank lines in one go, which is past the header limit. The reply
    // must be 431, followed by a close.
    flood.Send(Repeat("\r\n", 20000));
    const std::string reply = flood.Receive("never", 1, 20000);
    EXPECT_EQ(reply.rfind("HTTP/1.1 431 ", 0), 0u) << reply;
    EXPECT_TRUE(flood.Closed());
}

TEST(HttpServerTest, SlowClientsCannotHoldEverySlot) {
    AlpacaHttpLimits limits;
    // There are three slots and a 60 s idle timeout that the slow clients never reach. The 300 ms
    // deadline for a whole request is what ends them.
    limits.maxConnections = 3;
    limits.idleTimeoutMs = 60000;
    limits.requestDeadlineMs = 300;
    AlpacaHttpServer server(
        [](const HttpRequest&) {
            return HttpReply{200, "text/plain", "hi"};
        },
        limits);
    std::string error;
    ASSERT_TRUE(server.Start("127.0.0.1", 0, &error)) << error;

    // Each trickles a header byte at a time, far more often than any idle timeout.
    std::vector<std::unique_ptr<RawConnection>> slow;
    // Each slow client takes a slot with an unfinished request line.
    for (int i = 0; i < limits.maxConnections; ++i) {
        slow.push_back(std::make_unique<RawConnection>(server.Port()));
        slow.back()->Send("GET / HTTP/1.1\r\n");
    }
    // While they hold every slot, one more is told so rather than dropped unanswered.
    RawConnection extra(server.Port());
    extra.Send("GET / HTTP/1.1\r\n\r\n");
    const std::string busy = extra.Receive("never", 1, 20000);
    if (busy.find("HTTP/1.1 200") == std::string::npos) {  // unless a slot came free already
        EXPECT_EQ(busy.rfind("HTTP/1.1 503 ", 0), 0u) << busy;
    }

    // Each round sends every open slow client one more byte and then collects replies, waiting up
    // to 50 ms per client. Up to 400 rounds are allowed for all three to be closed.
    std::vector<std::string> answers(slow.size());
    std::size_t ended = 0;
    for (int round = 0; round < 400 && ended < slow.size(); ++round) {
        ended = 0;
        for (std::size_t i = 0; i < slow.size(); ++i) {
            if (!slow[i]->Closed()) {
                slow[i]->TrySend("X");
                answers[i] += slow[i]->Receive("never", 1, 50);
            }
            ended += slow[i]->Closed() ? 1 : 0;
        }
    }
    ASSERT_EQ(ended, slow.size()) << "slow clients still connected";
    for (const std::string& answer : answers) {
        // A 408 shows the request deadline ended these clients despite their steady traffic.
        EXPECT_EQ(answer.rfind("HTTP/1.1 408 ", 0), 0u) << answer;
    }

    // A client arriving after the slow ones are gone gets a normal reply, showing the freed slots
    // can be reused.
    RawConnection next(server.Port());
    next.Send("GET / HTTP/1.1\r\n\r\n");
    EXPECT_EQ(next.Receive("hi", 1, 20000).rfind("HTTP/1.1 200 ", 0), 0u);
}

}  // namespace
}  // namespace corvale::sim
