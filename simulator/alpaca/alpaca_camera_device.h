#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/calendar_time.h"
#include "simulator/alpaca/alpaca_device.h"
#include "simulator/sim_exposure.h"
#include "simulator/sim_observatory.h"

namespace corvale::sim {

// The observatory's guide camera as Alpaca device "camera/N": a monochrome 16-bit sensor with
// binning, subframes, gain and a shutter. An exposure runs on the observatory's clock: ImageReady
// turns true once its time has passed, and the image integrates the sky over exactly that time
// (rendered when it is first asked for). One gray level of the video camera is one electron; at
// gain 1 one electron is one ADU, so an exposure of one video frame's length shows the levels of
// a video frame.
class AlpacaCameraDevice final : public AlpacaDevice {
public:
    static constexpr int kMaxBin = 4;
    static constexpr int kGainMin = 1;
    static constexpr int kGainMax = 16;
    static constexpr double kExposureMinSeconds = 0.001;
    static constexpr double kExposureMaxSeconds = 3600;

    explicit AlpacaCameraDevice(SimObservatory& observatory, int deviceNumber = 0);

    std::string DeviceType() const override { return "Camera"; }
    int DeviceNumber() const override { return deviceNumber_; }
    std::string DeviceName() const override { return "Corvale Simulated Camera"; }
    std::string UniqueId() const override;

    AlpacaResponse Handle(const AlpacaRequest& request) override;

private:
    struct Exposure {
        SimExposureSettings settings;
        std::uint64_t id = 0;
        bool aborted = false;
        CalendarTime startUtc;
    };

    AlpacaResponse Get(const std::string& member);
    AlpacaResponse Put(const AlpacaRequest& request);
    AlpacaResponse SetFrameValue(const AlpacaRequest& request, const char* key);
    AlpacaResponse StartExposure(const AlpacaRequest& request);
    AlpacaResponse ImageArray();

    // Under stateLock_.
    bool Exposing(std::int64_t nowMs) const;
    bool ImageReady(std::int64_t nowMs) const;
    std::int64_t NowMs() const;

    SimObservatory& observatory_;
    int deviceNumber_;
    std::mutex renderLock_;  // one rendering at a time; taken before stateLock_
    mutable std::mutex stateLock_;
    bool connected_ = false;
    int binX_ = 1;
    int binY_ = 1;
    int startX_ = 0;
    int startY_ = 0;
    int numX_ = 0;
    int numY_ = 0;
    int gain_ = 1;
    std::uint64_t nextId_ = 1;
    std::optional<Exposure> exposure_;
    std::shared_ptr<const AlpacaImage> image_;  // of exposure_, once rendered
};

}  // namespace corvale::sim
