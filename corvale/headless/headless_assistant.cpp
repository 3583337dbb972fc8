/*
 * Runs the guiding assistant without a window and writes its report. It can drive a simulated
 * session in half-second runs or a live session through a scheduler. Both paths start the
 * assistant, wait until it finishes or a time limit passes, cancel it, and then report. The report
 * fails if the assistant is still running or measured nothing. AssistAndApply is a silent
 * simulated run that applies the recommendation.
 */
#include "corvale/headless/headless_assistant.h"

#include "corvale/guiding/guiding_assistant.h"
#include "corvale/headless/simulated_session.h"
#include "corvale/session/live_session.h"

namespace corvale {

namespace {

// Beyond the watching: the backlash test and the star's return.
constexpr double kAfterWatchingSeconds = 300;

AssistantOptions OptionsOf(const HeadlessOptions& options) {
    AssistantOptions assistant;
    assistant.seconds = options.assistSeconds;
    assistant.apply = options.assistApply;
    assistant.measureBacklash = options.assistBacklash;
    return assistant;
}

// The report lines are written even when the measurement is invalid. `failure` is written without
// a null check, so callers must pass one.
bool Report(const GuidingAssistant& assistant, std::ostream& out, std::string* failure) {
    if (assistant.Running()) {
        *failure = "the guiding assistant did not finish";
        return false;
    }
    for (const std::string& line :
         AssistantReportLines(assistant.Measurement(), assistant.Recommendation())) {
        out << line << "\n";
    }
    if (!assistant.Measurement().valid) {
        *failure = "the guiding assistant measured nothing: " + assistant.Measurement().problem;
        return false;
    }
    return true;
}

}  // namespace

bool RunHeadlessAssistant(SimulatedSession& session, const HeadlessOptions& options,
                          std::ostream& out, std::string* failure) {
    GuidingAssistant& assistant = session.Live().Assistant();
    if (!assistant.Start(OptionsOf(options), failure)) {
        return false;
    }
    // Example: at 100 s with 120 s of watching, the run may go on until 520 s.
    const double limit = session.Seconds() + options.assistSeconds + kAfterWatchingSeconds;
    while (assistant.Running() && session.Seconds() < limit) {
        // The loop checks between half-second runs, so it can pass the limit by less than half a
        // second.
        session.Run(0.5);
    }
    // Stops an assistant that was cut off by the limit before the report is built.
    assistant.Cancel();
    return Report(assistant, out, failure);
}

bool AssistAndApply(SimulatedSession& session, double seconds, std::string* failure) {
    HeadlessOptions options;
    options.assistSeconds = seconds;
    options.assistApply = true;
    // A stream with no buffer discards everything written to it.
    std::ostream quiet(nullptr);
    std::string why;
    const bool ok = RunHeadlessAssistant(session, options, quiet, &why);
    // Here `failure` is optional, unlike in the inner call.
    if (failure != nullptr) {
        *failure = why;
    }
    return ok;
}

bool RunHeadlessAssistant(LiveSession& session, Scheduler& scheduler,
                          const std::function<bool()>& stopping, const HeadlessOptions& options,
                          std::ostream& out, std::string* failure) {
    GuidingAssistant& assistant = session.Assistant();
    if (!assistant.Start(OptionsOf(options), failure)) {
        return false;
    }
    // The timeout is in milliseconds: 120 s of watching gives (120 + 300) × 1000 = 420000 ms, and
    // `stopping` can end the wait sooner.
    scheduler.RunUntil(
        [&] { return stopping() || !assistant.Running(); },
        static_cast<std::uint32_t>((options.assistSeconds + kAfterWatchingSeconds) * 1000.0));
    assistant.Cancel();
    return Report(assistant, out, failure);
}

}  // namespace corvale
