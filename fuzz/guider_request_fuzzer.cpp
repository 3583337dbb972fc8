// libFuzzer target: request lines of the guider protocol, cut into lines as the server reads
// them and run through the protocol on a host that does everything at once. No input may
// crash, throw or answer with anything but one well-formed JSON-RPC line.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "corvale/guider/guider_protocol.h"
#include "corvale/telemetry/remote_line_splitter.h"

namespace {

// Time never moves on its own here: the millisecond counter is fixed, and the process clock
// advances only when the loop below adds to ms.
class FixedClock final : public corvale::Clock {
public:
    std::uint32_t MillisecondCounter() const override { return 1000; }
    std::int64_t ProcessClockMs() const override { return ms; }
    corvale::CalendarTime UtcNow() const override { return {}; }
    corvale::CalendarTime LocalNow() const override { return {}; }
    std::int64_t ms = 0;
};

// Agrees to every request and keeps just three flags, so later calls see the state earlier ones
// set. For example, after StartGuiding, Guiding returns true until StopGuiding or StopCapture
// clears it.
class AgreeableHost final : public corvale::GuiderHost {
public:
    bool Connected() override { return true; }
    bool SetConnected(bool, std::string*) override { return true; }
    bool Capturing() override { return capturing; }
    // The assignment inside return both sets the flag and yields true.
    bool StartCapture() override { return capturing = true; }
    void StopCapture() override { capturing = guiding = false; }
    std::int64_t FrameCounter() override { return 1; }
    corvale::GuiderStar Star() override { return {true, 100, 80, 5000, 20, 2.5}; }
    // The star always sits at (100, 80); whether it is found depends only on roi.Contains for that
    // point.
    bool FindStarIn(const corvale::GuiderRect& roi, corvale::GuiderStar* star) override {
        *star = Star();
        return roi.Contains(star->x, star->y);
    }
    bool StarImage(int size, corvale::GuiderStarImage* image) override {
        image->width = image->height = size;
        // The size is widened to size_t before multiplying, and every pixel gets the same value.
        image->pixels.assign(static_cast<std::size_t>(size) * size, 300);
        return true;
    }
    bool Calibrated() override { return calibrated; }
    void ClearCalibration() override { calibrated = false; }
    bool Calibrating() override { return false; }
    bool StartCalibration(std::string*) override { return calibrated = true; }
    corvale::GuiderCalibration Calibration() override {
        return {calibrated, 1, 2, 91, 2, false, 10};
    }
    bool Guiding() override { return guiding; }
    bool StartGuiding(std::string*) override { return guiding = true; }
    void StopGuiding() override { guiding = false; }
    corvale::GuiderPoint GuideTarget() override { return {100, 80}; }
    bool Dither(double amount, bool, corvale::GuiderPoint* lock,
                corvale::GuiderPoint* raDec) override {
        *lock = {100 + amount, 80};
        *raDec = {amount, 0};
        return true;
    }
    void SetPaused(bool, bool) override {}
    double PixelScale() override { return 1.5; }
    int GuidePeriodMs() override { return 1000; }
    bool SetGuidePeriodMs(int) override { return true; }
    corvale::GuiderPoint FrameSize() override { return {640, 480}; }
    corvale::DecGuideMode DecMode() override { return corvale::DecGuideMode::kAuto; }
    void SetDecMode(corvale::DecGuideMode) override {}
    std::string ProfileName() override { return "Fuzz"; }
    corvale::GuiderSetupSummary SetupSummary() override { return {}; }

    bool capturing = false;
    bool guiding = false;
    bool calibrated = false;
};

// Empty lines pass. Any other line must parse as JSON and hold no newline, or the trap ends the
// run so the fuzzer records the input. Parsing with no callback and exceptions off yields a
// discarded value rather than throwing.
void CheckLine(const std::string& line) {
    if (line.empty()) {
        return;
    }
    const nlohmann::json value = nlohmann::json::parse(line, nullptr, false);
    if (value.is_discarded() || line.find('\n') != std::string::npos) {
        __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    FixedClock clock;
    AgreeableHost host;
    corvale::GuiderProtocol protocol(host, clock, {"1.0", "fuzz", 1});
    // Broadcast events go through the same check as direct replies.
    protocol.SetBroadcast(CheckLine);
    // The input is cut with the RPC line limit, as the server cuts it. Finish follows the single
    // Feed so that pieces holds every line the input yields.
    corvale::RemoteLineSplitter splitter(corvale::kMaxRpcLineLength);
    std::vector<corvale::RemoteLineSplitter::Piece> pieces;
    splitter.Feed(bytes, pieces);
    splitter.Finish(pieces);
    for (const auto& piece : pieces) {
        // Overlong pieces never reach HandleLine, so they are skipped here.
        if (piece.overlong) {
            continue;
        }
        // Each reply, and then each event deferred by that request, must be one valid line.
        CheckLine(protocol.HandleLine(piece.line));
        for (const std::string& event : protocol.TakeDeferredEvents()) {
            CheckLine(event);
        }
        // Guide steps move a running settle along.
        clock.ms += 1000;
        // After every line, a guide step with the star on the target point (100, 80), one
        // simulated second later, followed by Watch, lets time-driven protocol paths run between
        // requests.
        corvale::GuideStepReport step;
        step.haveStar = true;
        step.star.x = 100;
        step.star.y = 80;
        protocol.OnGuideStep(step);
        protocol.Watch();
    }
    return 0;
}
