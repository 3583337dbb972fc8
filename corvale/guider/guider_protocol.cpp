/*
 * Serves a line-based JSON-RPC guiding protocol on top of a GuiderHost. HandleLine splits a line
 * into requests, Answer runs each through Dispatch to a per-method handler, and the responses come
 * back as one reply. Events go out through Emit: while a request is being handled they wait in
 * deferred_ for TakeDeferredEvents, otherwise they go straight to broadcast_. A guide or dither
 * request becomes an operation_ that runs in phases, moved on by polls of Watch and by the
 * listener callbacks (OnGuideStep, OnCalibrationEnded, OnGuidingStopped), and it ends with exactly
 * one SettleDone event. The selection, pause and capture flags are shared by all of these paths.
 */
#include "corvale/guider/guider_protocol.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace corvale {

namespace {

using Json = nlohmann::json;
using OJson = nlohmann::ordered_json;

// Failed SelectStar calls a guide request allows before it gives up.
constexpr int kStarSelectAttempts = 3;
// Extra polls for the analysis to reach a freshly selected star; they count on the same counter as
// the selection attempts, so the overall limit is 3 + 5 = 8.
constexpr int kStarReachAttempts = 5;
// A star within this distance of the selection counts as the same star, e.g. (103, 104) against
// (100, 100) is 5 px away and matches.
constexpr double kOnStarPx = 10.0;  // the analysis's star is the one selected
constexpr const char* kMountName = "Mount";
constexpr int kStarErrorNone = 0;
// ErrorCode sent in StarLost events.
constexpr int kStarErrorNotFound = 8;
// Accepted set_exposure range in milliseconds, checked before the host is asked.
constexpr int kMinExposureMs = 200;
constexpr int kMaxExposureMs = 60000;

// Word used in the "Cannot initiate ... while X is in progress" messages.
const char* OperationName(bool dither) {
    return dither ? "dither" : "guide";
}

// A missing member, a non-number and NaN or infinity all give false, so callers treat them the
// same as a missing parameter.
bool ReadNumber(const Json* value, double& out) {
    if (value == nullptr || !value->is_number()) {
        return false;
    }
    out = value->get<double>();
    return std::isfinite(out);
}

// [x, y, width, height] of integers, width and height positive.
std::optional<GuiderRect> ReadRect(const Json& value) {
    if (!value.is_array() || value.size() != 4) {
        return std::nullopt;
    }
    for (const Json& part : value) {
        if (!part.is_number_integer()) {
            return std::nullopt;
        }
    }
    GuiderRect rect;
    const auto read = [&](std::size_t i) {
        const std::int64_t v = value[i].get<std::int64_t>();
        // Clamping before the int cast keeps a huge value from overflowing, e.g. 5000000000
        // becomes 1000000.
        return static_cast<int>(std::clamp<std::int64_t>(v, -1'000'000, 1'000'000));
    };
    rect.x = read(0);
    rect.y = read(1);
    rect.width = read(2);
    rect.height = read(3);
    // Checked after clamping; a negative x or y is allowed, a zero or negative size is not.
    if (rect.width <= 0 || rect.height <= 0) {
        return std::nullopt;
    }
    return rect;
}

// The settle object of guide and dither: pixels, time and timeout all required.
std::optional<SettleParams> ReadSettle(const Json* value) {
    if (value == nullptr || !value->is_object()) {
        return std::nullopt;
    }
    SettleParams settle;
    // Missing members become null so ReadNumber rejects them, which makes all three members
    // required.
    const auto get = [&](const char* name) {
        return value->contains(name) ? &(*value)[name] : nullptr;
    };
    if (!ReadNumber(get("pixels"), settle.pixels) || !ReadNumber(get("time"), settle.time) ||
        !ReadNumber(get("timeout"), settle.timeout) || settle.pixels < 0) {
        return std::nullopt;
    }
    // Time and timeout are cut to whole numbers, e.g. 10.9 becomes 10; pixels keeps its fraction.
    settle.time = std::floor(settle.time);
    settle.timeout = std::floor(settle.timeout);
    return settle;
}

// Positions go out as a two-element array at three decimals, e.g. (12.34567, 8) becomes [12.346,
// 8.0].
Json Point(double x, double y) {
    return Json::array({RoundTo(x, 3), RoundTo(y, 3)});
}

}  // namespace

GuiderProtocol::GuiderProtocol(GuiderHost& host, const Clock& clock, Identity identity)
    : host_(host), clock_(clock), identity_(std::move(identity)) {
    // Seeding from the host lets the first Watch compare with the real capture state, and lets
    // OnGuidingStopped report guiding that was already running.
    capturing_ = host_.Capturing();
    guiding_ = host_.Guiding();
}

double GuiderProtocol::Now() const {
    // Process clock in seconds, e.g. 12345 ms gives 12.345; settle timing, retries and the looping
    // rate all use it.
    return static_cast<double>(clock_.ProcessClockMs()) / 1000.0;
}

OJson GuiderProtocol::Event(const char* name) const {
    OJson event;
    event["Event"] = name;
    const CalendarTime utc = clock_.UtcNow();
    // Days from the civil date (proleptic Gregorian), then seconds of the epoch.
    const int y = utc.year - (utc.month <= 2 ? 1 : 0);
    // For years below zero, subtracting 399 makes the division round down rather than toward zero.
    const int era = (y >= 0 ? y : y - 399) / 400;
    const int yoe = y - era * 400;
    const int mp = (utc.month + 9) % 12;
    const int doy = (153 * mp + 2) / 5 + utc.day - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const double days = static_cast<double>(era) * 146097.0 + doe - 719468.0;
    // Seconds since 1970-01-01 UTC including milliseconds, rounded to three decimals for
    // Timestamp.
    const double seconds = days * 86400.0 + utc.hour * 3600.0 + utc.minute * 60.0 + utc.second +
                           utc.millisecond / 1000.0;
    event["Timestamp"] = RoundTo(seconds, 3);
    event["Host"] = identity_.host;
    event["Inst"] = identity_.instance;
    return event;
}

void GuiderProtocol::Emit(const OJson& event) {
    // Inside HandleLine the event is queued so the caller can send it after the response. Outside
    // a request it goes to broadcast_ when one is set, and is dropped otherwise.
    std::string line = DumpJson(event);
    if (inRequest_) {
        deferred_.push_back(std::move(line));
    } else if (broadcast_) {
        broadcast_(line);
    }
}

std::vector<std::string> GuiderProtocol::TakeDeferredEvents() {
    // Hands over the queue and leaves it empty, so each line goes out once.
    return std::exchange(deferred_, {});
}

void GuiderProtocol::EmitLockPosition(const GuiderPoint& lock) {
    OJson event = Event("LockPositionSet");
    event["X"] = RoundTo(lock.x, 3);
    event["Y"] = RoundTo(lock.y, 3);
    Emit(event);
}

// Checked in order: Paused (only while capturing), Calibrating, Guiding or LostLock, Selected or
// Looping, then Stopped. A pause left set after capture stops therefore reads Stopped.
std::string GuiderProtocol::AppState() {
    const bool capturing = host_.Capturing();
    if (paused_ && capturing) {
        return "Paused";
    }
    if (host_.Calibrating()) {
        return "Calibrating";
    }
    if (host_.Guiding()) {
        return lostLock_ ? "LostLock" : "Guiding";
    }
    if (capturing) {
        return selected_ ? "Selected" : "Looping";
    }
    return "Stopped";
}

// Builds the lines that bring a new client up to date. They are returned directly rather than
// emitted, so they are neither queued nor broadcast. Version comes first, then lock, star and
// calibration, then the start event matching the state, and AppState comes last.
std::vector<std::string> GuiderProtocol::CatchUpEvents() {
    std::vector<std::string> lines;
    OJson version = Event("Version");
    version["PHDVersion"] = identity_.version;
    version["PHDSubver"] = "";
    version["OverlapSupport"] = true;
    version["MsgVersion"] = 1;
    lines.push_back(DumpJson(version));
    // Null when there is no lock, so no LockPositionSet is sent.
    const Json lock = LockPosition();
    if (lock.is_array()) {
        OJson event = Event("LockPositionSet");
        event["X"] = lock[0];
        event["Y"] = lock[1];
        lines.push_back(DumpJson(event));
    }
    if (selected_) {
        OJson event = Event("StarSelected");
        event["X"] = RoundTo(selectedStar_.x, 3);
        event["Y"] = RoundTo(selectedStar_.y, 3);
        lines.push_back(DumpJson(event));
    }
    if (host_.Calibrated()) {
        OJson event = Event("CalibrationComplete");
        event["Mount"] = kMountName;
        lines.push_back(DumpJson(event));
    }
    const std::string state = AppState();
    // Only these states have a start event to replay; Selected, Looping and Stopped rely on
    // AppState alone.
    if (state == "Guiding" || state == "LostLock") {
        lines.push_back(DumpJson(Event("StartGuiding")));
    } else if (state == "Calibrating") {
        OJson event = Event("StartCalibration");
        event["Mount"] = kMountName;
        lines.push_back(DumpJson(event));
    } else if (state == "Paused") {
        lines.push_back(DumpJson(Event("Paused")));
    }
    OJson appState = Event("AppState");
    appState["State"] = state;
    lines.push_back(DumpJson(appState));
    return lines;
}

std::string GuiderProtocol::HandleLine(std::string_view line) {
    // While set, every event raised by a handler is deferred until after this line's reply.
    inRequest_ = true;
    const RpcLine parsed = ParseRpcLine(line);
    OJson batch = OJson::array();
    std::string single;
    for (const RpcRequest& request : parsed.requests) {
        std::optional<OJson> response = Answer(request);
        if (!response) {
            continue;
        }
        if (parsed.batch) {
            batch.push_back(std::move(*response));
        } else {
            // Outside a batch the reply is the response of the last request that produced one.
            single = DumpJson(*response);
        }
    }
    inRequest_ = false;
    if (parsed.batch) {
        // A batch made only of notifications gets no reply at all, not an empty array.
        return batch.empty() ? std::string() : DumpJson(batch);
    }
    return single;
}

std::optional<OJson> GuiderProtocol::Answer(const RpcRequest& request) {
    const auto error = [&](int code, const std::string& message) {
        // Error objects are built as text by RpcErrorText and parsed back; with exceptions off, a
        // bad parse yields a discarded value rather than throwing.
        return OJson::parse(RpcErrorText(request.id, code, message), nullptr, false);
    };
    if (!request.valid) {
        // A malformed notification gets no error reply.
        if (!request.hasId) {
            return std::nullopt;
        }
        return error(request.errorCode, request.errorMessage);
    }
    // A notification (no id) still runs its method for the side effects; only the reply is
    // suppressed.
    Result result = Dispatch(request.method, request.params);
    if (!request.hasId) {
        return std::nullopt;
    }
    if (const Failure* failure = std::get_if<Failure>(&result)) {
        return error(failure->code, failure->message);
    }
    OJson response;
    response["jsonrpc"] = "2.0";
    // Result and id are copied from Json into the ordered type by dumping and reparsing, since the
    // two JSON types do not convert directly.
    response["result"] = OJson::parse(DumpJson(std::get<Json>(result)), nullptr, false);
    response["id"] = OJson::parse(DumpJson(request.id), nullptr, false);
    return response;
}

// Matches the method name in turn. Several queries have fixed answers: one profile with id 1,
// binning 1, lock shift off and guide output on. Any name not listed gets method-not-found.
GuiderProtocol::Result GuiderProtocol::Dispatch(const std::string& method, const Json& params) {
    if (method == "get_app_state") {
        return Json(AppState());
    }
    if (method == "get_connected") {
        return Json(host_.Connected());
    }
    if (method == "set_connected") {
        return SetConnected(params);
    }
    if (method == "get_current_equipment") {
        return Equipment();
    }
    if (method == "get_profiles") {
        return Json::array({{{"id", 1}, {"name", host_.ProfileName()}, {"selected", true}}});
    }
    if (method == "get_profile") {
        return Json{{"id", 1}, {"name", host_.ProfileName()}};
    }
    if (method == "set_profile") {
        const Json* id = RpcParams(params, {"id"}).Get("id");
        if (id == nullptr || !id->is_number_integer()) {
            return Failure{kRpcInvalidParams, "expected profile id param"};
        }
        // Only profile 1 exists; any other integer id fails, with no change made.
        if (id->get<std::int64_t>() != 1) {
            return Failure{kRpcFailed, "invalid profile id"};
        }
        return Json(0);
    }
    if (method == "get_exposure") {
        return Json(host_.GuidePeriodMs());
    }
    if (method == "set_exposure") {
        return SetExposure(params);
    }
    if (method == "get_exposure_durations") {
        // A fixed menu of durations, narrower than the 200 to 60000 ms that set_exposure accepts.
        return Json::array(
            {500, 1000, 1500, 2000, 2500, 3000, 4000, 5000, 6000, 8000, 10000, 15000});
    }
    if (method == "loop") {
        return Loop();
    }
    if (method == "stop_capture") {
        return StopCapture();
    }
    if (method == "find_star") {
        return FindStar(params);
    }
    if (method == "deselect_star") {
        // Only the flag is cleared; no event announces it.
        selected_ = false;
        return Json(0);
    }
    if (method == "get_lock_position") {
        return LockPosition();
    }
    if (method == "set_lock_position") {
        return SetLockPosition(params);
    }
    if (method == "get_calibrated") {
        return Json(host_.Calibrated());
    }
    if (method == "clear_calibration") {
        return ClearCalibration(params);
    }
    if (method == "get_calibration_data") {
        return CalibrationData(params);
    }
    if (method == "guide") {
        return Guide(params);
    }
    if (method == "dither") {
        return Dither(params);
    }
    if (method == "get_settling") {
        return Json(Settling());
    }
    if (method == "get_paused") {
        return Json(paused_);
    }
    if (method == "set_paused") {
        return SetPaused(params);
    }
    if (method == "get_pixel_scale") {
        const double scale = host_.PixelScale();
        // Null when the host does not know the scale (<= 0); otherwise rounded to three decimals.
        return scale > 0 ? Json(RoundTo(scale, 3)) : Json(nullptr);
    }
    if (method == "get_camera_frame_size") {
        if (!host_.Connected()) {
            return Failure{kRpcFailed, "camera not connected"};
        }
        const GuiderPoint size = host_.FrameSize();
        // The frame size is truncated to whole pixels.
        return Json::array({static_cast<int>(size.x), static_cast<int>(size.y)});
    }
    if (method == "get_camera_binning") {
        return Json(1);
    }
    if (method == "get_lock_shift_enabled") {
        return Json(false);
    }
    if (method == "get_lock_shift_params") {
        return Json{{"enabled", false}};
    }
    if (method == "get_dec_guide_mode") {
        return Json(DecModeName(host_.DecMode()));
    }
    if (method == "set_dec_guide_mode") {
        return SetDecGuideMode(params);
    }
    if (method == "get_star_image") {
        return StarImage(params);
    }
    if (method == "get_guide_output_enabled") {
        return Json(true);
    }
    return Failure{kRpcMethodNotFound, "method not found"};
}

GuiderProtocol::Result GuiderProtocol::SetConnected(const Json& params) {
    const Json* connected = RpcParams(params, {"connected"}).Get("connected");
    if (connected == nullptr || !connected->is_boolean()) {
        return Failure{kRpcInvalidParams, "expected connected boolean param"};
    }
    std::string error;
    if (!host_.SetConnected(connected->get<bool>(), &error)) {
        // The host's own reason is passed through; a generic message is used only when it gave
        // none.
        return Failure{kRpcFailed, error.empty() ? "could not connect equipment" : error};
    }
    return Json(0);
}

GuiderProtocol::Result GuiderProtocol::Equipment() {
    const GuiderSetupSummary setup = host_.SetupSummary();
    const bool connected = host_.Connected();
    // Camera and mount both report the host's single connected flag.
    return Json{{"camera", {{"name", setup.cameraName}, {"connected", connected}}},
                {"mount", {{"name", setup.mountName}, {"connected", connected}}}};
}

GuiderProtocol::Result GuiderProtocol::StarImage(const Json& params) {
    constexpr int kMinSize = 15;
    constexpr int kMaxSize = 63;
    // The default is 15. Smaller sizes are rejected and larger ones are capped, e.g. 100 becomes
    // 63.
    int size = kMinSize;
    if (const Json* value = RpcParams(params, {"size"}).Get("size")) {
        if (!value->is_number_integer() || value->get<std::int64_t>() < kMinSize) {
            return Failure{kRpcInvalidParams, "invalid image size param"};
        }
        size = static_cast<int>(std::min<std::int64_t>(value->get<std::int64_t>(), kMaxSize));
    }
    GuiderStarImage image;
    // The protocol must hold its own selection as well; a host image alone is not enough. Failure
    // uses code 2.
    if (!selected_ || !host_.StarImage(size, &image)) {
        return Failure{2, "no star selected"};
    }
    std::string bytes;
    bytes.reserve(image.pixels.size() * 2);
    // Each 16-bit value is split low byte first, e.g. 0x1234 becomes 0x34 then 0x12, and the
    // result is Base64-encoded.
    for (const std::uint16_t value : image.pixels) {
        bytes += static_cast<char>(value & 0xff);  // little-endian 16-bit values
        bytes += static_cast<char>(value >> 8);
    }
    return Json{{"frame", image.frame},
                {"width", image.width},
                {"height", image.height},
                {"star_pos", Point(image.starX, image.starY)},
                {"pixels", Base64(bytes)}};
}

GuiderProtocol::Result GuiderProtocol::SetExposure(const Json& params) {
    const Json* exposure = RpcParams(params, {"exposure"}).Get("exposure");
    if (exposure == nullptr || !exposure->is_number_integer()) {
        return Failure{kRpcInvalidParams, "expected exposure param"};
    }
    const std::int64_t ms = exposure->get<std::int64_t>();
    // Values outside the range fail without calling the host, e.g. 100 ms; the host may still
    // refuse a value inside it.
    if (ms < kMinExposureMs || ms > kMaxExposureMs ||
        !host_.SetGuidePeriodMs(static_cast<int>(ms))) {
        return Failure{kRpcFailed, "failed to set exposure"};
    }
    return Json(0);
}

GuiderProtocol::Result GuiderProtocol::SetDecGuideMode(const Json& params) {
    const Json* mode = RpcParams(params, {"mode"}).Get("mode");
    if (mode == nullptr || !mode->is_string()) {
        return Failure{kRpcInvalidParams, "expected mode param"};
    }
    const std::string text = mode->get<std::string>();
    // The mode text is compared with SameText against each name the protocol spells, so the
    // accepted set is exactly the four from DecModeName.
    for (const DecGuideMode candidate :
         {DecGuideMode::kOff, DecGuideMode::kAuto, DecGuideMode::kNorth, DecGuideMode::kSouth}) {
        if (SameText(text, DecModeName(candidate))) {
            host_.SetDecMode(candidate);
            return Json(0);
        }
    }
    return Failure{kRpcInvalidParams, "invalid dec guide mode param"};
}

GuiderProtocol::Result GuiderProtocol::Loop() {
    // A pending guide or dither ends with a failed SettleDone before guiding stops.
    if (operation_.kind != OperationKind::kNone) {
        FinishOperation("Guiding stopped");
    }
    if (host_.Guiding()) {
        host_.StopGuiding();
    }
    // Capture is started only when not already running.
    if (!host_.Capturing() && !host_.StartCapture()) {
        return Failure{kRpcFailed, "could not start looping"};
    }
    // Recorded now, so that Watch does not treat this as a change of state.
    capturing_ = true;
    return Json(0);
}

GuiderProtocol::Result GuiderProtocol::StopCapture() {
    if (operation_.kind != OperationKind::kNone) {
        FinishOperation("Guiding stopped");
    }
    // The host is resumed before capture stops, so no pause outlives the capture.
    if (paused_) {
        paused_ = false;
        host_.SetPaused(false, false);
    }
    host_.StopCapture();
    selected_ = false;
    lostLock_ = false;
    // capturing_ is still true and the host has stopped, so this emits LoopingExposuresStopped;
    // the event is queued behind the reply.
    Watch();  // the stop is announced at once
    return Json(0);
}

// With a region, the host searches it and locks on the brightest star. Without one, the analysis's
// current star is taken as it is. On success the selection is recorded and StarSelected, then
// LockPositionSet, are emitted.
bool GuiderProtocol::SelectStar(const std::optional<GuiderRect>& roi) {
    GuiderStar star;
    if (roi) {
        if (!host_.FindStarIn(*roi, &star)) {
            return false;
        }
    } else {
        star = host_.Star();
        if (!star.found) {
            return false;
        }
    }
    selected_ = true;
    // Remembers a region pick so AdvanceOperation waits for that star instead of following the
    // analysis elsewhere.
    selectedInRegion_ = roi.has_value();
    selectedStar_ = GuiderPoint{star.x, star.y};
    OJson event = Event("StarSelected");
    event["X"] = RoundTo(star.x, 3);
    event["Y"] = RoundTo(star.y, 3);
    Emit(event);
    EmitLockPosition(selectedStar_);
    return true;
}

bool GuiderProtocol::OnSelectedStar() {
    const GuiderStar star = host_.Star();
    // Euclidean distance from the analysis's star to the selection, compared with kOnStarPx.
    return star.found &&
           std::hypot(star.x - selectedStar_.x, star.y - selectedStar_.y) <= kOnStarPx;
}

GuiderProtocol::Result GuiderProtocol::FindStar(const Json& params) {
    std::optional<GuiderRect> roi;
    if (const Json* value = RpcParams(params, {"roi"}).Get("roi")) {
        roi = ReadRect(*value);
        if (!roi) {
            return Failure{kRpcInvalidParams, "invalid roi param"};
        }
    }
    // Selection is refused unless frames are flowing and neither guiding nor calibration is under
    // way.
    if (!host_.Capturing() || host_.Guiding() || host_.Calibrating() || !SelectStar(roi)) {
        return Failure{kRpcFailed, "could not find star"};
    }
    return Json::array({RoundTo(selectedStar_.x, 3), RoundTo(selectedStar_.y, 3)});
}

Json GuiderProtocol::LockPosition() {
    // While guiding, the host's target is the lock; otherwise the selected star, otherwise null.
    if (host_.Guiding()) {
        const GuiderPoint target = host_.GuideTarget();
        return Point(target.x, target.y);
    }
    if (selected_) {
        return Point(selectedStar_.x, selectedStar_.y);
    }
    return Json(nullptr);
}

GuiderProtocol::Result GuiderProtocol::SetLockPosition(const Json& params) {
    // The point must lie inside the frame and within 10 px of the analysis's star. With the star
    // at (200.4, 150.2), a request for (205, 150) with exact false locks at (200.4, 150.2). A
    // request for (215, 150) is 14.6 px away and is rejected.
    const RpcParams read(params, {"x", "y", "exact"});
    double x = 0;
    double y = 0;
    if (!ReadNumber(read.Get("x"), x) || !ReadNumber(read.Get("y"), y)) {
        return Failure{kRpcInvalidParams, "expected lock position x, y params"};
    }
    const Json* exact = read.Get("exact");
    if (exact != nullptr && !exact->is_boolean()) {
        return Failure{kRpcInvalidParams, "expected boolean exact param"};
    }
    // The lock is fixed while the host guides or calibrates.
    if (host_.Guiding() || host_.Calibrating()) {
        return Failure{kRpcFailed, "the lock position cannot move while guiding"};
    }
    const GuiderPoint size = host_.FrameSize();
    if (x < 0 || y < 0 || x >= size.x || y >= size.y) {
        return Failure{kRpcInvalidRequest, "could not set lock position"};
    }
    // Guiding starts on the star; the lock given is where that star is looked for.
    const GuiderStar star = host_.Star();
    if (!star.found || std::hypot(star.x - x, star.y - y) > kOnStarPx) {
        return Failure{kRpcInvalidRequest, "could not set lock position"};
    }
    selected_ = true;
    selectedInRegion_ = false;
    // A missing exact counts as true, keeping the point as given.
    selectedStar_ =
        (exact == nullptr || exact->get<bool>()) ? GuiderPoint{x, y} : GuiderPoint{star.x, star.y};
    EmitLockPosition(selectedStar_);
    return Json(0);
}

GuiderProtocol::Result GuiderProtocol::ClearCalibration(const Json& params) {
    if (const Json* which = RpcParams(params, {"which"}).Get("which")) {
        if (!which->is_string()) {
            return Failure{kRpcInvalidParams, "expected which param"};
        }
        const std::string text = which->get<std::string>();
        // "ao" succeeds without touching anything. "mount", "both" or no which clear the host's
        // calibration; any other text is rejected.
        if (SameText(text, "ao")) {
            return Json(0);  // there is no adaptive optics unit to clear
        }
        if (!SameText(text, "mount") && !SameText(text, "both")) {
            return Failure{kRpcInvalidParams, "invalid which param"};
        }
    }
    host_.ClearCalibration();
    return Json(0);
}

GuiderProtocol::Result GuiderProtocol::CalibrationData(const Json& params) {
    if (const Json* which = RpcParams(params, {"which"}).Get("which")) {
        if (!which->is_string()) {
            return Failure{kRpcInvalidParams, "expected which param"};
        }
        // "ao" is refused as failed; any other text except "mount" is an invalid parameter.
        if (SameText(which->get<std::string>(), "ao")) {
            return Failure{kRpcFailed, "no AO"};
        }
        if (!SameText(which->get<std::string>(), "mount")) {
            return Failure{kRpcInvalidParams, "invalid which param"};
        }
    }
    if (!host_.Connected()) {
        return Failure{kRpcFailed, "mount not connected"};
    }
    const GuiderCalibration calibration = host_.Calibration();
    Json data = {{"calibrated", calibration.calibrated}};
    if (calibration.calibrated) {
        data["xAngle"] = RoundTo(calibration.xAngleDeg, 1);
        data["xRate"] = RoundTo(calibration.xRate, 3);
        // X parity is always "+", and only Y parity follows the mirrored flag. Angles are given to
        // 0.1 degree and rates to three decimals.
        data["xParity"] = "+";
        data["yAngle"] = RoundTo(calibration.yAngleDeg, 1);
        data["yRate"] = RoundTo(calibration.yRate, 3);
        data["yParity"] = calibration.mirrored ? "-" : "+";
        data["declination"] = RoundTo(calibration.declinationDeg, 1);
    }
    return data;
}

// All parameters are checked before the busy and connection checks, so a bad request fails the
// same way whatever the state. The call returns 0 at once; the outcome comes later as SettleDone.
GuiderProtocol::Result GuiderProtocol::Guide(const Json& params) {
    const RpcParams read(params, {"settle", "recalibrate", "roi"});
    const std::optional<SettleParams> settle = ReadSettle(read.Get("settle"));
    if (!settle) {
        return Failure{kRpcInvalidParams, "invalid settle params"};
    }
    const Json* recalibrate = read.Get("recalibrate");
    if (recalibrate != nullptr && !recalibrate->is_boolean()) {
        return Failure{kRpcInvalidParams, "expected boolean recalibrate param"};
    }
    std::optional<GuiderRect> roi;
    if (const Json* value = read.Get("roi")) {
        roi = ReadRect(*value);
        if (!roi) {
            return Failure{kRpcInvalidParams, "invalid roi param"};
        }
    }
    if (operation_.kind != OperationKind::kNone) {
        return Failure{kRpcFailed, std::string("Cannot initiate guide while ") +
                                       OperationName(operation_.kind == OperationKind::kDither) +
                                       " is in progress"};
    }
    if (!host_.Connected()) {
        return Failure{kRpcFailed, "all equipment must be connected first"};
    }
    operation_ = Operation{};
    operation_.kind = OperationKind::kGuide;
    operation_.settle = *settle;
    operation_.recalibrate = recalibrate != nullptr && recalibrate->get<bool>();
    operation_.roi = roi;
    // Guiding cannot settle while pulses are held back, so a pause is lifted and announced here.
    if (paused_) {
        paused_ = false;
        host_.SetPaused(false, false);
        Emit(Event("Resumed"));
    }
    // When guiding is already running and no recalibration is asked, only a settle is needed.
    // Otherwise guiding is stopped and the phases run as far as they can now; the rest is done by
    // later calls to Watch.
    if (host_.Guiding() && !operation_.recalibrate) {
        BeginSettling();
    } else {
        if (host_.Guiding()) {
            host_.StopGuiding();
        }
        AdvanceOperation();
    }
    return Json(0);
}

GuiderProtocol::Result GuiderProtocol::Dither(const Json& params) {
    const RpcParams read(params, {"amount", "raOnly", "settle"});
    double amount = 0;
    if (!ReadNumber(read.Get("amount"), amount) || amount < 0) {
        return Failure{kRpcInvalidParams, "expected dither amount param"};
    }
    const Json* raOnly = read.Get("raOnly");
    if (raOnly != nullptr && !raOnly->is_boolean()) {
        return Failure{kRpcInvalidParams, "expected boolean raOnly param"};
    }
    const std::optional<SettleParams> settle = ReadSettle(read.Get("settle"));
    if (!settle) {
        return Failure{kRpcInvalidParams, "invalid settle params"};
    }
    if (operation_.kind != OperationKind::kNone) {
        return Failure{kRpcFailed, std::string("Cannot initiate dither while ") +
                                       OperationName(operation_.kind == OperationKind::kDither) +
                                       " is in progress"};
    }
    // Dithering needs active, unpaused guiding.
    if (!host_.Guiding() || paused_) {
        return Failure{kRpcFailed, "Dither error"};
    }
    // Read before the dither so the camera-pixel shift can be given to the notes, e.g. target
    // (100, 100) and new lock (102.5, 99) give OnDither(2.5, -1).
    const GuiderPoint before = host_.GuideTarget();
    GuiderPoint lock;
    GuiderPoint raDec;
    if (!host_.Dither(amount, raOnly != nullptr && raOnly->get<bool>(), &lock, &raDec)) {
        return Failure{kRpcFailed, "Dither error"};
    }
    // The operation is recorded only after the host has moved the lock, so a failed dither leaves
    // no operation behind.
    operation_ = Operation{};
    operation_.kind = OperationKind::kDither;
    operation_.settle = *settle;
    EmitLockPosition(lock);
    OJson dithered = Event("GuidingDithered");
    // dx and dy here are the RA and Dec offsets from the host, not camera x and y.
    dithered["dx"] = RoundTo(raDec.x, 3);
    dithered["dy"] = RoundTo(raDec.y, 3);
    Emit(dithered);
    if (notes_ != nullptr) {
        notes_->OnDither(lock.x - before.x, lock.y - before.y, lock);
    }
    BeginSettling();
    return Json(0);
}

GuiderProtocol::Result GuiderProtocol::SetPaused(const Json& params) {
    const RpcParams read(params, {"paused", "type"});
    const Json* paused = read.Get("paused");
    // Accepts a boolean or an integer, where any nonzero integer means pause.
    if (paused == nullptr || !(paused->is_boolean() || paused->is_number_integer())) {
        return Failure{kRpcInvalidParams, "expected bool param at index 0"};
    }
    bool full = false;
    if (const Json* type = read.Get("type")) {
        if (!type->is_string()) {
            return Failure{kRpcInvalidParams, "expected string type param"};
        }
        // The "full" type only has an effect when pausing; resuming always passes false.
        full = SameText(type->get<std::string>(), "full");
    }
    const bool pause =
        paused->is_boolean() ? paused->get<bool>() : paused->get<std::int64_t>() != 0;
    if (pause) {
        // The host is told on every call, but the Paused event and note come only when paused_
        // actually changes.
        host_.SetPaused(true, full);
        if (!paused_) {
            paused_ = true;
            Emit(Event("Paused"));
            if (notes_ != nullptr) {
                notes_->OnNote("Server received PAUSE");
            }
        }
    } else {
        host_.SetPaused(false, false);
        if (paused_) {
            paused_ = false;
            Emit(Event("Resumed"));
            if (notes_ != nullptr) {
                notes_->OnNote("Server received RESUME");
            }
        }
    }
    return Json(0);
}

void GuiderProtocol::BeginSettling() {
    operation_.phase = Phase::kSettling;
    // Dec mode Off makes settling judge the RA error alone; the flag goes to each settle_.Step.
    raOnlySettle_ = host_.DecMode() == DecGuideMode::kOff;
    settle_.Begin(operation_.settle, Now());
    Emit(Event("SettleBegin"));
    if (notes_ != nullptr) {
        notes_->OnSettleStateChange("Settling started");
    }
}

// Does nothing without an operation. An empty error means success (Status 0). Frame counts come
// from the settle monitor only when the operation ended while settling, otherwise 0. The operation
// is cleared before SettleDone is emitted.
void GuiderProtocol::FinishOperation(const std::string& error) {
    if (operation_.kind == OperationKind::kNone) {
        return;
    }
    const bool settling = operation_.phase == Phase::kSettling;
    operation_ = Operation{};
    OJson done = Event("SettleDone");
    done["Status"] = error.empty() ? 0 : 1;
    if (!error.empty()) {
        done["Error"] = error;
    }
    done["TotalFrames"] = settling ? settle_.Frames() : 0;
    done["DroppedFrames"] = settling ? settle_.DroppedFrames() : 0;
    Emit(done);
    // The guide log hears of the settle outcome only when settling had started.
    if (notes_ != nullptr && settling) {
        notes_->OnSettleStateChange(error.empty() ? "Settling complete" : "Settling failed");
    }
}

// Only guide operations have phases to walk. Each pass either moves to the next phase and
// continues, or returns to wait for a later Watch. Six passes cover the whole chain in one call.
// now is read once per call.
void GuiderProtocol::AdvanceOperation() {
    if (operation_.kind != OperationKind::kGuide) {
        return;
    }
    const double now = Now();
    for (int pass = 0; pass < 6; ++pass) {
        switch (operation_.phase) {
            case Phase::kStartCapture:
                if (!host_.Capturing() && !host_.StartCapture()) {
                    FinishOperation("could not start looping");
                    return;
                }
                capturing_ = true;
                operation_.phase = Phase::kSelectStar;
                continue;
            case Phase::kSelectStar:
                // A star picked in a region is waited for; any other selection follows the
                // analysis's star when that has moved on.
                if (!selected_ || (!operation_.roi && !selectedInRegion_ && !OnSelectedStar())) {
                    // Retries are paced at one per guide period, e.g. with 2000 ms, a failure at t
                    // = 10.0 allows the next try from t = 12.0.
                    if (now < operation_.nextAttempt) {
                        return;
                    }
                    if (!SelectStar(operation_.roi)) {
                        // The third failed selection ends the guide request.
                        if (++operation_.selectAttempts >= kStarSelectAttempts) {
                            FinishOperation("failed to find a suitable guide star");
                            return;
                        }
                        operation_.nextAttempt = now + host_.GuidePeriodMs() / 1000.0;
                        return;
                    }
                }
                // The counter carries on from the selection failures. Starting from none, seven
                // waiting polls pass and the eighth fails the guide.
                if (!OnSelectedStar()) {
                    // A star just picked in a region takes the analysis a few frames to reach;
                    // calibration and guiding start on the analysis's star.
                    if (now < operation_.nextAttempt) {
                        return;
                    }
                    if (++operation_.selectAttempts >= kStarSelectAttempts + kStarReachAttempts) {
                        FinishOperation("failed to find a suitable guide star");
                        return;
                    }
                    operation_.nextAttempt = now + host_.GuidePeriodMs() / 1000.0;
                    return;
                }
                operation_.phase = Phase::kCalibrate;
                continue;
            case Phase::kCalibrate: {
                // An existing calibration is reused unless recalibrate was asked.
                if (host_.Calibrated() && !operation_.recalibrate) {
                    operation_.phase = Phase::kStartGuiding;
                    continue;
                }
                std::string error;
                // Cleared so an earlier run's result does not count; only OnCalibrationEnded
                // during kCalibrating sets it.
                operation_.calibrationEnded = false;
                if (!host_.StartCalibration(&error)) {
                    FinishOperation(error.empty() ? "calibration failed to start" : error);
                    return;
                }
                operation_.phase = Phase::kCalibrating;
                // The outcome arrives through OnCalibrationEnded and is acted on at a later Watch.
                return;
            }
            case Phase::kCalibrating:
                if (!operation_.calibrationEnded) {
                    return;
                }
                if (!operation_.calibrationCompleted) {
                    FinishOperation("Calibration failed: " + operation_.calibrationFailure);
                    return;
                }
                operation_.phase = Phase::kStartGuiding;
                continue;
            case Phase::kStartGuiding: {
                std::string error;
                if (!host_.StartGuiding(&error)) {
                    FinishOperation(error.empty() ? "guiding did not start" : error);
                    return;
                }
                // Guiding has started, so settling begins; the StartGuiding event itself comes
                // through OnGuidingStarted.
                BeginSettling();
                return;
            }
            case Phase::kSettling:
                // Settling is followed by Watch and OnGuideStep, not here.
                return;
        }
    }
}

void GuiderProtocol::Watch() {
    if (operation_.kind != OperationKind::kNone) {
        // While settling, the operation fails if guiding stopped or the settle timeout passed; in
        // any other phase it is moved on.
        if (operation_.phase == Phase::kSettling) {
            if (!host_.Guiding()) {
                FinishOperation("Guiding stopped");
            } else if (settle_.TimedOut(Now())) {
                FinishOperation("timed-out waiting for guider to settle");
            }
        } else {
            AdvanceOperation();
        }
    }
    const bool capturing = host_.Capturing();
    // Capture went from running to stopped since the last poll: this is announced once and the
    // selection is dropped.
    if (capturing_ && !capturing) {
        Emit(Event("LoopingExposuresStopped"));
        selected_ = false;
    }
    capturing_ = capturing;
    // LoopingExposures are only sent while just looping; paused, guiding and calibrating have
    // their own events.
    if (!capturing || paused_ || host_.Guiding() || host_.Calibrating()) {
        return;
    }
    const double now = Now();
    // At most one event per guide period, e.g. with 1000 ms and the last at 5.0 s, a poll at 5.6 s
    // is skipped and one at 6.1 s emits.
    if (now - lastLoopingFrame_ < host_.GuidePeriodMs() / 1000.0) {
        return;
    }
    lastLoopingFrame_ = now;
    OJson event = Event("LoopingExposures");
    event["Frame"] = host_.FrameCounter();
    const GuiderStar star = host_.Star();
    if (star.found) {
        event["StarMass"] = RoundTo(star.mass, 0);
        event["SNR"] = RoundTo(star.snr, 2);
        event["HFD"] = RoundTo(star.hfd, 2);
    }
    Emit(event);
}

void GuiderProtocol::OnGuidingStarted(double targetX, double targetY) {
    guiding_ = true;
    lostLock_ = false;
    // Frame numbers and Time in guide events count from this start.
    guideFrame_ = 0;
    guideStart_ = Now();
    selected_ = true;
    // The guide target becomes the selection, so the lock and selection queries report it.
    selectedStar_ = GuiderPoint{targetX, targetY};
    Emit(Event("StartGuiding"));
    EmitLockPosition(selectedStar_);
}

void GuiderProtocol::OnGuidingStopped() {
    // guiding_ makes repeated stop calls harmless; only the first is announced.
    if (!guiding_) {
        return;
    }
    guiding_ = false;
    lostLock_ = false;
    if (operation_.kind != OperationKind::kNone && operation_.phase == Phase::kSettling) {
        // A settling operation fails before GuidingStopped is emitted, so clients see SettleDone
        // first.
        FinishOperation("Guiding stopped");
    }
    Emit(Event("GuidingStopped"));
}

void GuiderProtocol::OnGuideStep(const GuideStepReport& report) {
    // Steps are ignored unless guiding_ is set. The frame count advances even when no event is
    // sent.
    if (!guiding_) {
        return;
    }
    ++guideFrame_;
    const double now = Now();
    const double time = now - guideStart_;
    std::optional<SettleMonitor::Progress> progress;
    if (operation_.kind != OperationKind::kNone && operation_.phase == Phase::kSettling) {
        // The settle monitor is fed only while an operation is settling.
        progress = settle_.Step(report.westPx, report.northPx, report.haveStar, raOnlySettle_, now);
    }
    // Outside settling AvgDist is the raw offset, e.g. west 3 and north 4 give 5.
    const double avgDist =
        progress ? progress->distance : std::hypot(report.westPx, report.northPx);
    // A lost star is reported even while paused and makes AppState read LostLock.
    if (!report.haveStar) {
        lostLock_ = true;
        OJson lost = Event("StarLost");
        lost["Frame"] = guideFrame_;
        lost["Time"] = RoundTo(time, 3);
        lost["StarMass"] = 0;
        lost["SNR"] = 0;
        lost["HFD"] = 0;
        lost["AvgDist"] = RoundTo(avgDist, 2);
        lost["ErrorCode"] = kStarErrorNotFound;
        lost["Status"] = "No star found";
        Emit(lost);
    } else if (!paused_) {
        lostLock_ = false;
        OJson step = Event("GuideStep");
        step["Frame"] = guideFrame_;
        step["Time"] = RoundTo(time, 3);
        step["Mount"] = kMountName;
        step["dx"] = RoundTo(report.dx, 3);
        step["dy"] = RoundTo(report.dy, 3);
        step["RADistanceRaw"] = RoundTo(report.westPx, 3);
        step["DECDistanceRaw"] = RoundTo(report.northPx, 3);
        step["RADistanceGuide"] = RoundTo(report.correctionWestPx, 3);
        step["DECDistanceGuide"] = RoundTo(report.correctionNorthPx, 3);
        // The sign of the pulse picks the direction and its size is the duration; a zero pulse
        // leaves both fields out.
        if (report.ewMs != 0) {
            step["RADuration"] = std::abs(report.ewMs);
            step["RADirection"] = report.ewMs > 0 ? "West" : "East";
        }
        if (report.nsMs != 0) {
            step["DECDuration"] = std::abs(report.nsMs);
            step["DECDirection"] = report.nsMs > 0 ? "North" : "South";
        }
        step["StarMass"] = RoundTo(report.star.totalIntensity, 0);
        step["SNR"] = RoundTo(report.star.signalToNoise, 2);
        step["HFD"] = RoundTo(report.star.fwhm, 2);
        step["AvgDist"] = RoundTo(avgDist, 2);
        Emit(step);
    }
    if (!progress) {
        return;
    }
    OJson settling = Event("Settling");
    settling["Distance"] = RoundTo(progress->distance, 2);
    settling["Time"] = RoundTo(progress->inRangeSeconds, 1);
    settling["SettleTime"] = RoundTo(settle_.Params().time, 1);
    settling["StarLocked"] = progress->starLocked;
    Emit(settling);
    // A settled monitor ends the operation with success; otherwise the timeout is checked on every
    // step as well as in Watch.
    if (progress->settled) {
        FinishOperation("");
    } else if (settle_.TimedOut(now)) {
        FinishOperation("timed-out waiting for guider to settle");
    }
}

void GuiderProtocol::OnCalibrationStarted() {
    OJson event = Event("StartCalibration");
    event["Mount"] = kMountName;
    Emit(event);
}

void GuiderProtocol::OnCalibrationStep(const CalibrationStepReport& report) {
    OJson event = Event("Calibrating");
    event["Mount"] = kMountName;
    event["dir"] = report.direction;
    event["dist"] = RoundTo(report.distance, 3);
    event["dx"] = RoundTo(report.dx, 3);
    event["dy"] = RoundTo(report.dy, 3);
    event["pos"] = Point(report.x, report.y);
    event["step"] = report.step;
    event["State"] = std::string(report.direction) + " calibration";
    Emit(event);
}

// The event always goes out. The outcome is recorded only for a guide operation waiting in
// kCalibrating, and AdvanceOperation reads it.
void GuiderProtocol::OnCalibrationEnded(bool completed, std::string_view reason) {
    OJson event = Event(completed ? "CalibrationComplete" : "CalibrationFailed");
    event["Mount"] = kMountName;
    if (!completed) {
        event["Reason"] = std::string(reason);
    }
    Emit(event);
    if (operation_.kind == OperationKind::kGuide && operation_.phase == Phase::kCalibrating) {
        operation_.calibrationEnded = true;
        operation_.calibrationCompleted = completed;
        operation_.calibrationFailure = std::string(reason);
        // Guiding starts from the next poll, after every observer has heard of the end.
    }
}

void GuiderProtocol::OnAlert(std::string_view message, std::string_view type) {
    // Forwards a session alert as an Alert event, with the type passed through unchanged.
    OJson event = Event("Alert");
    event["Msg"] = std::string(message);
    event["Type"] = std::string(type);
    Emit(event);
}

}  // namespace corvale
