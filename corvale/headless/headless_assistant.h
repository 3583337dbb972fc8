#pragma once

#include <functional>
#include <ostream>
#include <string>

#include "corvale/headless/headless_options.h"
#include "platform/scheduler.h"

namespace corvale {

class LiveSession;
class SimulatedSession;

// The guiding assistant of a headless run: started as the options ask, waited for, its table
// printed. False with the reason when it could not run or measured nothing.
bool RunHeadlessAssistant(SimulatedSession& session, const HeadlessOptions& options,
                          std::ostream& out, std::string* failure);
// Benchmarks: the assistant for `seconds` of simulated time (after a calibration, so that RA
// and Dec are known), its recommendation applied to the session. False when it measured
// nothing.
bool AssistAndApply(SimulatedSession& session, double seconds, std::string* failure = nullptr);
bool RunHeadlessAssistant(LiveSession& session, Scheduler& scheduler,
                          const std::function<bool()>& stopping, const HeadlessOptions& options,
                          std::ostream& out, std::string* failure);

}  // namespace corvale
