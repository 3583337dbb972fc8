// corvale-simscope: one simulated sky served as an Alpaca observatory (telescope/0 and
// camera/0), on loopback unless told otherwise, in real time. Runs until SIGINT or SIGTERM;
// writes the truth log as it goes and the summary when stopped.

#include <csignal>
#include <ctime>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "corvale_build_info.h"
#include "platform/c_format.h"
#include "platform/system_clock.h"
#include "simulator/alpaca/alpaca_camera_device.h"
#include "simulator/alpaca/alpaca_server.h"
#include "simulator/alpaca/alpaca_telescope_device.h"
#include "simulator/alpaca/simscope_options.h"
#include "simulator/sim_observatory.h"
#include "simulator/sky_math.h"

namespace {

// Half the truth log's 100 ms row interval, so rows are brought up to date at least twice per row
// interval.
constexpr long kTruthPollNanoseconds = 50'000'000;

// Waits for SIGINT or SIGTERM, bringing the truth log up to date meanwhile.
void RunUntilSignal(const sigset_t& signals, corvale::sim::SimObservatory& sky, bool truth) {
    const timespec poll{0, kTruthPollNanoseconds};
    for (;;) {
        // sigtimedwait returns the signal number once SIGINT or SIGTERM is pending, and -1 on
        // timeout or interruption. Only a received signal ends the loop.
        if (sigtimedwait(&signals, nullptr, &poll) >= 0) {
            return;
        }
        if (truth) {
            sky.CatchUpTruth();
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    using namespace corvale::sim;
    // The version option is answered before any other argument is parsed.
    if (corvale_build::AnswerVersionOption(argc, argv, "corvale-simscope", std::cout)) {
        return 0;
    }
    SimscopeOptions options;
    std::string error;
    // Arguments after the program name are parsed. Usage errors exit with 2, and runtime failures
    // below exit with 1.
    if (!ParseSimscopeArguments(std::vector<std::string>(argv + 1, argv + argc), options, &error)) {
        std::cerr << "corvale-simscope: " << error << "\n" << SimscopeUsage();
        return 2;
    }
    if (options.help) {
        std::cout << SimscopeUsage();
        return 0;
    }

    // Signals are taken by sigtimedwait below, so the server threads never see them.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    // This must happen before the server starts: threads created later inherit the mask, so the
    // signals stay pending for sigtimedwait instead of ending the process.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    std::ofstream truthFile;
    if (options.truthLog) {
        // Opened before the observatory and server exist, so a bad path exits before anything
        // listens. trunc replaces a log left by an earlier run.
        truthFile.open(*options.truthLog, std::ios::out | std::ios::trunc);
        if (!truthFile) {
            std::cerr << "corvale-simscope: cannot write the truth log \"" << *options.truthLog
                      << "\"\n";
            return 1;
        }
    }

    corvale::SystemClock clock;
    SimObservatory sky(clock, options);
    if (options.truthLog) {
        // Without an output the truth log still keeps samples for the summary but writes nothing.
        sky.Truth().SetOutput(&truthFile);
    }
    AlpacaTelescopeDevice telescope(sky.Mount(), sky.SkyLock());
    telescope.SetFocalLength(
        FocalLengthMetres(sky.PixelSizeMicrometres(), EffectiveArcsecPerPixel(options.camera)));
    AlpacaCameraDevice camera(sky);
    AlpacaServer server({&telescope, &camera});
    if (!server.Start(options.server, &error)) {
        std::cerr << "corvale-simscope: " << error << "\n";
        return 1;
    }
    std::cout << "corvale-simscope: telescope/0 and camera/0 at http://" << server.BoundAddress()
              << ":" << server.Port();
    if (options.server.discoveryPort >= 0) {
        std::cout << ", discovery on " << server.BoundAddress() << ":" << server.DiscoveryPort();
    }
    std::cout << "\n"
              << corvale::FormatC(
                     "corvale-simscope: camera %d x %d, %.2f um pixels, %.3f\"/px, "
                     "seed %u\n",
                     sky.Sensor().width, sky.Sensor().height, sky.PixelSizeMicrometres(),
                     EffectiveArcsecPerPixel(options.camera), options.camera.seed)
              << std::flush;

    // Rows are needed for the summary even when no file is written.
    const bool truth = options.truthLog.has_value() || options.summary;
    RunUntilSignal(signals, sky, truth);
    // The server is stopped first, so no further requests reach the devices before the last rows
    // are written.
    server.Stop();
    if (truth) {
        sky.CatchUpTruth();
    }
    if (options.summary) {
        // The log must be read under the lock that guards the mount.
        std::lock_guard<std::mutex> guard(sky.SkyLock());
        std::cout << FormatSimTruthSummary(sky.Truth().Summary(options.summaryWindowSeconds));
    }
    // The ofstream keeps the failure state of any write during the run, so a failed write still
    // exits with 1, after the summary is printed.
    if (options.truthLog && !truthFile) {
        std::cerr << "corvale-simscope: writing the truth log \"" << *options.truthLog
                  << "\" failed\n";
        return 1;
    }
    std::cout << "corvale-simscope: stopped" << std::endl;
    return 0;
}
