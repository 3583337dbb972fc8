#include "simulator/alpaca/alpaca_telescope_device.h"

#include <chrono>
#include <optional>
#include <thread>

#include "simulator/alpaca/alpaca_params.h"

namespace corvale::sim {

namespace {

template <typename T>
AlpacaResponse FromReply(const SimReply<T>& reply) {
    if (!reply.Ok()) {
        return AlpacaResponse::Error(reply.error.number, reply.error.message);
    }
    return AlpacaResponse::Value(reply.value);
}

AlpacaResponse FromError(const SimError& error) {
    return error.Ok() ? AlpacaResponse::Done() : AlpacaResponse::Error(error.number, error.message);
}

}  // namespace

AlpacaTelescopeDevice::AlpacaTelescopeDevice(SimMount& mount, std::mutex& mountLock,
                                             int deviceNumber, PulseWait wait)
    : mount_(mount), lock_(mountLock), deviceNumber_(deviceNumber), wait_(std::move(wait)) {
    if (!wait_) {
        wait_ = [](std::int64_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
    }
}

std::string AlpacaTelescopeDevice::DeviceName() const {
    std::lock_guard<std::mutex> guard(lock_);
    return mount_.Options().name;
}

std::string AlpacaTelescopeDevice::UniqueId() const {
    return "6a3f1c52-corvale-simulated-telescope-" + std::to_string(deviceNumber_);
}

AlpacaResponse AlpacaTelescopeDevice::Handle(const AlpacaRequest& request) {
    if (request.isPut) {
        return request.member == "pulseguide" ? PulseGuide(request) : Put(request);
    }
    std::lock_guard<std::mutex> guard(lock_);
    return Get(request.member);
}

AlpacaResponse AlpacaTelescopeDevice::Get(const std::string& member) {
    if (member == "connected") {
        return FromReply(mount_.Connected());
    }
    if (member == "name") {
        return FromReply(mount_.Name());
    }
    if (member == "description") {
        return AlpacaResponse::Value("Simulated German equatorial mount of the Corvale sky");
    }
    if (member == "driverinfo") {
        return AlpacaResponse::Value("Corvale sky simulator");
    }
    if (member == "driverversion") {
        return AlpacaResponse::Value("1.0");
    }
    if (member == "interfaceversion") {
        return AlpacaResponse::Value(3);
    }
    if (member == "supportedactions") {
        return AlpacaResponse::Value(nlohmann::json::array());
    }
    if (member == "canpulseguide") {
        return FromReply(mount_.CanPulseGuide());
    }
    if (member == "ispulseguiding") {
        return FromReply(mount_.IsPulseGuiding());
    }
    if (member == "cansetguiderates") {
        return FromReply(mount_.CanSetGuideRates());
    }
    if (member == "guideraterightascension") {
        return FromReply(mount_.GuideRateRightAscension());
    }
    if (member == "guideratedeclination") {
        return FromReply(mount_.GuideRateDeclination());
    }
    if (member == "declination") {
        return FromReply(mount_.Declination());
    }
    if (member == "rightascension") {
        return FromReply(mount_.RightAscension());
    }
    if (member == "sideofpier") {
        return FromReply(mount_.SideOfPier());
    }
    if (member == "siderealtime") {
        return FromReply(mount_.SiderealTime());
    }
    if (member == "altitude") {
        return FromReply(mount_.Altitude());
    }
    if (member == "azimuth") {
        return FromReply(mount_.Azimuth());
    }
    return AlpacaResponse::BadRequest("Unknown telescope member " + member);
}

AlpacaResponse AlpacaTelescopeDevice::Put(const AlpacaRequest& request) {
    const std::string& member = request.member;
    if (member == "connected") {
        const std::string* text = request.Find("Connected");
        const auto value = text ? ParseAlpacaBool(*text) : std::nullopt;
        if (!value) {
            return MissingAlpacaParameter("Connected");
        }
        std::lock_guard<std::mutex> guard(lock_);
        return FromError(mount_.SetConnected(*value));
    }
    if (member == "guideraterightascension" || member == "guideratedeclination") {
        const bool ra = member == "guideraterightascension";
        const char* key = ra ? "GuideRateRightAscension" : "GuideRateDeclination";
        const std::string* text = request.Find(key);
        const auto value = text ? ParseAlpacaDouble(*text) : std::nullopt;
        if (!value) {
            return MissingAlpacaParameter(key);
        }
        std::lock_guard<std::mutex> guard(lock_);
        return FromError(ra ? mount_.SetGuideRateRightAscension(*value)
                            : mount_.SetGuideRateDeclination(*value));
    }
    return AlpacaResponse::BadRequest("Telescope member " + member + " cannot be written");
}

AlpacaResponse AlpacaTelescopeDevice::PulseGuide(const AlpacaRequest& request) {
    const std::string* direction = request.Find("Direction");
    const std::string* duration = request.Find("Duration");
    const auto d = direction ? ParseAlpacaInt32(*direction) : std::nullopt;
    const auto ms = duration ? ParseAlpacaInt32(*duration) : std::nullopt;
    if (!d) {
        return MissingAlpacaParameter("Direction");
    }
    if (!ms) {
        return MissingAlpacaParameter("Duration");
    }
    std::int64_t waitMs = 0;
    {
        std::lock_guard<std::mutex> guard(lock_);
        const SimError error = mount_.PulseGuide(*d, *ms);
        if (!error.Ok()) {
            return FromError(error);
        }
        if (mount_.Options().synchronousPulses) {
            waitMs = mount_.PulseRemainingMs();
        }
    }
    if (waitMs > 0) {
        wait_(waitMs);
    }
    return AlpacaResponse::Done();
}

}  // namespace corvale::sim
