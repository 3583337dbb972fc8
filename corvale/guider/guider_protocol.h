#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "corvale/guider/guider_host.h"
#include "corvale/guider/rpc_message.h"
#include "corvale/guider/settle_monitor.h"
#include "platform/clock.h"

namespace corvale {

// The guider protocol (JSON-RPC requests, events) on a GuiderHost. Pure logic without
// sockets: the server hands it request lines and sends the lines it produces. Everything runs
// on the event thread; Watch must be called on a timer (the server's poll) so that guide
// operations advance and settle timeouts fire even when no frame arrives.
class GuiderProtocol final : public GuiderEventSink {
public:
    using LineWriter = std::function<void(const std::string& line)>;

    struct Identity {
        std::string version;  // the program's version
        std::string host;     // this machine's name
        int instance = 1;
    };

    GuiderProtocol(GuiderHost& host, const Clock& clock, Identity identity);

    // Where events go (every client); lines come without line end.
    void SetBroadcast(LineWriter writer) { broadcast_ = std::move(writer); }
    void SetNotes(GuiderNotes* notes) { notes_ = notes; }

    // One request line: the response line, empty when none is due (notifications). Events
    // that the request causes are held until TakeDeferredEvents, so that the asking client
    // reads its answer first.
    std::string HandleLine(std::string_view line);
    std::vector<std::string> TakeDeferredEvents();

    // The events a new client gets first, AppState last.
    std::vector<std::string> CatchUpEvents();

    // Advances a guide operation, checks the settle timeout, notices capture that stopped and
    // reports looping frames once per guide period.
    void Watch();

    // "Stopped", "Looping", "Selected", "Calibrating", "Guiding", "LostLock" or "Paused".
    std::string AppState();
    bool Settling() const { return operation_.kind != OperationKind::kNone; }

    // GuiderEventSink
    void OnGuidingStarted(double targetX, double targetY) override;
    void OnGuidingStopped() override;
    void OnGuideStep(const GuideStepReport& report) override;
    void OnCalibrationStarted() override;
    void OnCalibrationStep(const CalibrationStepReport& report) override;
    void OnCalibrationEnded(bool completed, std::string_view reason) override;
    void OnAlert(std::string_view message, std::string_view type) override;

private:
    enum class OperationKind { kNone, kGuide, kDither };
    enum class Phase {
        kStartCapture,
        kSelectStar,
        kCalibrate,
        kCalibrating,
        kStartGuiding,
        kSettling
    };
    struct Operation {
        OperationKind kind = OperationKind::kNone;
        Phase phase = Phase::kStartCapture;
        SettleParams settle;
        bool recalibrate = false;
        std::optional<GuiderRect> roi;
        int selectAttempts = 0;
        double nextAttempt = 0;
        std::string calibrationFailure;
        bool calibrationEnded = false;
        bool calibrationCompleted = false;
    };
    struct Failure {
        int code = 0;
        std::string message;
    };
    using Json = nlohmann::json;
    using Result = std::variant<Json, Failure>;

    std::optional<nlohmann::ordered_json> Answer(const RpcRequest& request);
    Result Dispatch(const std::string& method, const Json& params);

    Result Loop();
    Result StopCapture();
    Result FindStar(const Json& params);
    Result SetLockPosition(const Json& params);
    Result ClearCalibration(const Json& params);
    Result CalibrationData(const Json& params);
    Result Guide(const Json& params);
    Result Dither(const Json& params);
    Result SetPaused(const Json& params);
    Result SetExposure(const Json& params);
    Result SetConnected(const Json& params);
    Result SetDecGuideMode(const Json& params);
    Result Equipment();
    Result StarImage(const Json& params);
    Json LockPosition();

    bool SelectStar(const std::optional<GuiderRect>& roi);
    bool OnSelectedStar();
    void AdvanceOperation();
    void BeginSettling();
    void FinishOperation(const std::string& error);

    double Now() const;
    nlohmann::ordered_json Event(const char* name) const;
    void Emit(const nlohmann::ordered_json& event);
    void EmitLockPosition(const GuiderPoint& lock);

    GuiderHost& host_;
    const Clock& clock_;
    Identity identity_;
    LineWriter broadcast_;
    GuiderNotes* notes_ = nullptr;
    bool inRequest_ = false;
    std::vector<std::string> deferred_;

    bool selected_ = false;
    bool selectedInRegion_ = false;
    GuiderPoint selectedStar_;
    bool paused_ = false;
    bool lostLock_ = false;
    bool guiding_ = false;
    bool capturing_ = false;
    int guideFrame_ = 0;
    double guideStart_ = 0;
    double lastLoopingFrame_ = -1e9;
    Operation operation_;
    SettleMonitor settle_;
    bool raOnlySettle_ = false;
};

}  // namespace corvale
