/*
 * Checks the corvale-remote command-line client end to end. Each fixture test opens a
 * RemoteChannel on a socket in a temporary folder and runs the real program in a child process.
 * The test thread serves the channel until the child exits. The recording handler behind the
 * channel shows which commands arrived, and the child's exit status, standard output and standard
 * error show what the client reported. A last test calls RunRemoteCli in process with a fixed
 * environment to check argument errors and the default socket path.
 */
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>

#include "corvale/telemetry/remote_channel.h"
#include "corvale/telemetry/remote_cli.h"
#include "tests/corvale/telemetry/remote_test_support.h"
#include "tests/corvale/telemetry/temp_folder.h"

namespace corvale {
namespace {

using ::testing::HasSubstr;

struct ProgramRun {
    int status = -1;
    std::string out;
    std::string err;
};

// Reads until end of file, which comes only once every write end of the pipe is closed.
std::string Drain(int fd) {
    std::string text;
    char buffer[4096];
    ssize_t got;
    while ((got = read(fd, buffer, sizeof buffer)) > 0) {
        text.append(buffer, static_cast<std::size_t>(got));
    }
    return text;
}

// Runs the corvale-remote program while this thread keeps serving `channel` (if any).
ProgramRun RunProgram(const std::vector<std::string>& arguments, RemoteChannel* channel) {
    int out[2];
    int err[2];
    if (pipe(out) != 0 || pipe(err) != 0) {
        return {};
    }
    const pid_t child = fork();
    if (child == 0) {
        dup2(out[1], STDOUT_FILENO);
        dup2(err[1], STDERR_FILENO);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(CORVALE_REMOTE_PROGRAM));
        for (const std::string& argument : arguments) {
            argv.push_back(const_cast<char*>(argument.c_str()));
        }
        argv.push_back(nullptr);
        execv(CORVALE_REMOTE_PROGRAM, argv.data());
        // Reached only if execv fails, so the test then sees exit status 127.
        _exit(127);
    }
    // The parent drops its write ends so that Drain sees end of file once the child has exited.
    close(out[1]);
    close(err[1]);
    int status = 0;
    // The child's request is served by this same thread, so the loop polls the channel between
    // non-blocking waits; blocking in waitpid would leave the request unanswered.
    for (;;) {
        if (channel != nullptr) {
            channel->Poll();
        }
        if (waitpid(child, &status, WNOHANG) == child) {
            break;
        }
        usleep(1000);
    }
    ProgramRun run;
    // A child ended by a signal gets status -1.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = Drain(out[0]);
    run.err = Drain(err[0]);
    close(out[0]);
    close(err[0]);
    return run;
}

class CorvaleRemoteProgram : public ::testing::Test {
protected:
    void SetUp() override {
        path = folder / "corvale/remote.sock";
        ASSERT_EQ(channel.Open(path), RemoteChannel::OpenCode::kOpen);
    }

    testing::TempFolder folder;
    testing::RecordingHandler handler;
    // Members are built in declaration order, so handler is constructed before channel is built
    // from it.
    RemoteChannel channel{handler};
    std::string path;
};

TEST_F(CorvaleRemoteProgram, CommandTaken) {
    const ProgramRun run =
        RunProgram({"--socket", path, "QV_RemoteSetShift", "10060", "9980"}, &channel);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "OK QV_RemoteSetShift\n");
    ASSERT_EQ(handler.commands.size(), 1u);
    EXPECT_EQ(handler.commands[0], (RemoteCommand{RemoteCommandKind::kSetShift, 10060, 9980}));
}

TEST_F(CorvaleRemoteProgram, PulseAndCommandWithoutNumbers) {
    EXPECT_EQ(RunProgram({"--socket", path, "QV_RemoteGuide"}, &channel).status, 0);
    // Refusing only lock leaves pulse accepted, so both runs reach the handler; pulse takes a
    // direction and then milliseconds.
    handler.refuse = RemoteCommandKind::kLock;
    EXPECT_EQ(
        RunProgram({"--socket", path, "--timeout", "20000", "pulse", "2", "500"}, &channel).status,
        0);
    ASSERT_EQ(handler.commands.size(), 2u);
    EXPECT_EQ(handler.commands[1], (RemoteCommand{RemoteCommandKind::kPulse, 2, 500}));
}

TEST_F(CorvaleRemoteProgram, RefusedCommandGivesStatusOneWithTheReason) {
    // With the fixture's handler left as it is, pulse is refused and its reason reaches standard
    // error.
    const ProgramRun run = RunProgram({"--socket", path, "pulse", "2", "500"}, &channel);
    EXPECT_EQ(run.status, kRemoteExitRefused);
    EXPECT_EQ(run.err, "corvale-remote: REFUSED no engine\n");
}

TEST_F(CorvaleRemoteProgram, NoCorvaleListening) {
    channel.Close();
    // No channel is polled, and the closed channel leaves nothing answering on path.
    const ProgramRun run = RunProgram({"--socket", path, "QV_RemoteGuide"}, nullptr);
    EXPECT_EQ(run.status, kRemoteExitNoCorvale);
    EXPECT_THAT(run.err, HasSubstr("no Corvale is listening on " + path));
}

TEST_F(CorvaleRemoteProgram, HelpAndUsageErrorsNeedNoCorvale) {
    const ProgramRun help = RunProgram({"--help"}, nullptr);
    EXPECT_EQ(help.status, 0);
    EXPECT_THAT(help.out, HasSubstr("QV_RemoteReconnectCamera"));
    EXPECT_THAT(help.out, HasSubstr("pulse DIRECTION MS"));

    // A misspelt command is a usage error found before any connection, so the handler records
    // nothing.
    const ProgramRun typo = RunProgram({"--socket", path, "QV_RemoteGiude"}, nullptr);
    EXPECT_EQ(typo.status, kRemoteExitUsage);
    EXPECT_THAT(typo.err, HasSubstr("unknown command: QV_RemoteGiude"));
    EXPECT_TRUE(handler.commands.empty());
}

std::map<std::string, std::string, std::less<>> NoVariables() {
    return {};
}

TEST(RemoteCli, ArgumentsAndTheDefaultSocket) {
    std::ostringstream out;
    std::ostringstream err;
    const Environment none = FixedEnvironment(NoVariables());
    // Usage errors: no command, --socket without a value, a timeout that is not a number, and too
    // many numbers for a command.
    EXPECT_EQ(RunRemoteCli({}, none, out, err), kRemoteExitUsage);
    EXPECT_EQ(RunRemoteCli({"--socket"}, none, out, err), kRemoteExitUsage);
    EXPECT_EQ(RunRemoteCli({"--timeout", "soon", "QV_RemoteLock"}, none, out, err),
              kRemoteExitUsage);
    EXPECT_EQ(RunRemoteCli({"QV_RemoteExposure", "1", "2", "3"}, none, out, err), kRemoteExitUsage);
    // Cleared so that HasSubstr sees only the next run's message.
    err.str("");
    EXPECT_EQ(RunRemoteCli({"QV_RemoteLock"}, none, out, err), kRemoteExitNoCorvale);
    EXPECT_THAT(err.str(), HasSubstr("XDG_RUNTIME_DIR is not set"));

    testing::TempFolder folder;
    const Environment runtime = FixedEnvironment({{"XDG_RUNTIME_DIR", folder.Path()}});
    err.str("");
    EXPECT_EQ(RunRemoteCli({"QV_RemoteLock"}, runtime, out, err), kRemoteExitNoCorvale);
    // The default socket is the XDG_RUNTIME_DIR folder plus corvale/remote.sock; nothing serves
    // it, so the run fails with that path in the message.
    EXPECT_THAT(err.str(), HasSubstr(folder.Path() + "/corvale/remote.sock"));
}

}  // namespace
}  // namespace corvale
