/*
 * Feeds 8-bit gray frames from a camera reached through an INDI server. IndiCcdClient, a libindi
 * client, caches the watched device's numbers, its connection switch and the newest image BLOB
 * under one mutex, and wakes waiters through a condition variable. Open connects to the server and
 * then the device and reads the frame size. Each NextFrame starts a one-period exposure when none
 * is pending, waits briefly for the BLOB and decodes it from FITS. Interrupt ends any wait, so the
 * feeding thread can stop.
 */
#include "corvale/capture/indi_camera_feeder.h"

#include <libindi/baseclient.h>
#include <libindi/basedevice.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <utility>

#include "corvale/capture/fits_gray.h"

namespace corvale {

// The libindi connection of one camera: the numbers of the watched device, whether it is
// connected, and the newest image BLOB, copied out of libindi's listener thread.
class IndiCcdClient final : public INDI::BaseClient {
public:
    IndiCcdClient(const std::string& host, int port, std::string device)
        : device_(std::move(device)) {
        setServer(host.c_str(), static_cast<unsigned>(port));
        watchDevice(device_.c_str());
    }

    ~IndiCcdClient() override {
        if (isServerConnected()) {
            disconnectServer();
        }
    }

    const std::string& Device() const { return device_; }

    // The predicate runs under lock_, so it must use the Locked accessors. The result is true only
    // if it held before the timeout and no Interrupt came.
    bool WaitFor(const std::function<bool()>& done, int timeoutMs) {
        std::unique_lock<std::mutex> guard(lock_);
        return changed_.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] {
            return done() || interrupted_;
        }) && !interrupted_;
    }

    // Under the lock (for WaitFor predicates).
    double NumberLocked(const std::string& property, const std::string& element) const {
        const auto found = numbers_.find({property, element});
        // A missing number is NaN, so comparisons such as `> 0` fail and isfinite checks reject
        // it.
        return found == numbers_.end() ? std::nan("") : found->second;
    }
    bool HasLocked(const std::string& property) const { return seen_.count(property) > 0; }
    bool DeviceConnectedLocked() const { return deviceConnected_; }
    bool LostLocked() const { return lost_; }
    bool BlobReadyLocked() const { return blobReady_; }

    double Number(const std::string& property, const std::string& element) {
        std::lock_guard<std::mutex> guard(lock_);
        return NumberLocked(property, element);
    }
    bool Lost() {
        std::lock_guard<std::mutex> guard(lock_);
        return lost_;
    }

    bool TakeBlob(std::vector<char>& bytes, std::string& format) {
        std::lock_guard<std::mutex> guard(lock_);
        if (!blobReady_) {
            return false;
        }
        // The swap hands the image over without copying; blob_ keeps the caller's old contents
        // until the next BLOB overwrites it.
        bytes.swap(blob_);
        format = blobFormat_;
        blobReady_ = false;
        return true;
    }

    void Interrupt() {
        std::lock_guard<std::mutex> guard(lock_);
        interrupted_ = true;
        changed_.notify_all();
    }
    void ClearInterrupt() {
        std::lock_guard<std::mutex> guard(lock_);
        interrupted_ = false;
    }

protected:
    void newProperty(INDI::Property property) override { Store(property); }
    void updateProperty(INDI::Property property) override { Store(property); }
    void serverDisconnected(int /*exitCode*/) override {
        std::lock_guard<std::mutex> guard(lock_);
        lost_ = true;
        changed_.notify_all();
    }

private:
    void Store(const INDI::Property& property) {
        // Properties of other devices on the same server are ignored.
        if (!property.isValid() || property.getDeviceName() == nullptr ||
            property.getName() == nullptr || device_ != property.getDeviceName()) {
            return;
        }
        const std::string name = property.getName();
        std::lock_guard<std::mutex> guard(lock_);
        seen_[name] = true;
        switch (property.getType()) {
            case INDI_NUMBER:
                for (const auto& element : *property.getNumber()) {
                    numbers_[{name, element.getName()}] = element.getValue();
                }
                break;
            case INDI_SWITCH:
                if (name == "CONNECTION") {
                    for (const auto& element : *property.getSwitch()) {
                        if (std::string(element.getName()) == "CONNECT") {
                            deviceConnected_ = element.getState() == ISS_ON;
                        }
                    }
                }
                break;
            case INDI_BLOB:
                // Each non-empty element overwrites the last, so only the latest BLOB is kept.
                for (const auto& element : *property.getBLOB()) {
                    if (element.getBlob() != nullptr && element.getBlobLen() > 0) {
                        const char* data = static_cast<const char*>(element.getBlob());
                        blob_.assign(data, data + element.getBlobLen());
                        blobFormat_ = element.getFormat();
                        blobReady_ = true;
                    }
                }
                break;
            default:
                break;
        }
        // Waiters are notified after every stored property, so WaitFor predicates are checked
        // again.
        changed_.notify_all();
    }

    std::string device_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::map<std::pair<std::string, std::string>, double> numbers_;
    std::map<std::string, bool> seen_;
    bool deviceConnected_ = false;
    bool lost_ = false;
    bool interrupted_ = false;
    std::vector<char> blob_;
    std::string blobFormat_;
    bool blobReady_ = false;
};

IndiCameraFeeder::IndiCameraFeeder(std::string host, int port, std::string device,
                                   double framesPerSecond)
    : FramePeriodFeeder(framesPerSecond),
      host_(std::move(host)),
      port_(port),
      device_(std::move(device)) {}

IndiCameraFeeder::~IndiCameraFeeder() {
    Close();
}

bool IndiCameraFeeder::Open(std::string* error) {
    client_ = std::make_unique<IndiCcdClient>(host_, port_, device_);
    // The timeout is split into seconds and microseconds: 2500 ms becomes 2 s and 500000 µs.
    client_->setConnectionTimeout(kConnectMs / 1000, (kConnectMs % 1000) * 1000);
    const std::string where = host_ + ":" + std::to_string(port_);
    if (!client_->connectServer()) {
        *error = "cannot reach the INDI server " + where;
        client_.reset();
        return false;
    }
    IndiCcdClient& client = *client_;
    // The device's CONNECTION property appearing shows that the server knows the device.
    if (!client.WaitFor([&] { return client.HasLocked("CONNECTION"); }, kDeviceMs)) {
        *error = "the INDI server " + where + " has no camera \"" + device_ + "\"";
        client_.reset();
        return false;
    }
    client.connectDevice(device_.c_str());
    // Ready means connected, with a positive frame size and an exposure property to drive.
    const bool ready = client.WaitFor(
        [&] {
            return client.DeviceConnectedLocked() &&
                   client.NumberLocked("CCD_FRAME", "WIDTH") > 0 &&
                   client.NumberLocked("CCD_FRAME", "HEIGHT") > 0 &&
                   client.HasLocked("CCD_EXPOSURE");
        },
        kDeviceMs);
    if (!ready) {
        *error = "the INDI camera \"" + device_ + "\" did not connect";
        client_.reset();
        return false;
    }
    // B_ALSO asks the server to send BLOBs along with the other properties.
    client.setBLOBMode(B_ALSO, device_.c_str(), nullptr);
    width_ = static_cast<int>(client.Number("CCD_FRAME", "WIDTH"));
    height_ = static_cast<int>(client.Number("CCD_FRAME", "HEIGHT"));
    exposing_ = false;
    return true;
}

void IndiCameraFeeder::Close() {
    client_.reset();
}

void IndiCameraFeeder::Interrupt() {
    if (client_) {
        client_->Interrupt();
    }
}

std::string IndiCameraFeeder::LastError() const {
    if (client_ && client_->Lost()) {
        return "the INDI server " + host_ + ":" + std::to_string(port_) + " closed the connection";
    }
    return failure_;
}

GrayFrameFeeder::Next IndiCameraFeeder::NextFrame(std::vector<std::uint8_t>& gray) {
    // Requires a successful Open; client_ is dereferenced without a check.
    IndiCcdClient& client = *client_;
    if (client.Lost()) {
        return Next::kLost;
    }
    const auto now = std::chrono::steady_clock::now();
    // An exposure is abandoned after its length plus kImageTimeoutMs, e.g. 0.5 s + 2000 ms = 2.5
    // s.
    if (exposing_ && now - exposureStart_ > std::chrono::milliseconds(kImageTimeoutMs) +
                                                std::chrono::duration<double>(PeriodSeconds())) {
        exposing_ = false;  // ask again
        failure_ = "no image from the INDI camera \"" + device_ + "\"";
        return Next::kFailed;
    }
    if (!exposing_) {
        // Each exposure lasts one frame period, so the exposure time sets the frame rate.
        client.sendNewNumber(device_.c_str(), "CCD_EXPOSURE", "CCD_EXPOSURE_VALUE",
                             PeriodSeconds());
        exposing_ = true;
        exposureStart_ = now;
    }
    // The wait is short, and kNone returns control so the feeding loop can check stopping_.
    if (!client.WaitFor([&] { return client.BlobReadyLocked() || client.LostLocked(); }, kWaitMs)) {
        return Next::kNone;
    }
    std::vector<char> bytes;
    std::string format;
    if (!client.TakeBlob(bytes, format)) {
        return client.Lost() ? Next::kLost : Next::kNone;
    }
    // The image has arrived, so the next call starts a new exposure even if decoding fails below.
    exposing_ = false;
    GrayImage image;
    std::string why;
    if (format != ".fits") {
        failure_ = "the INDI camera sends " + format + " images, not .fits";
        return Next::kFailed;
    }
    if (!DecodeFitsGray8(bytes.data(), bytes.size(), image, &why)) {
        failure_ = why;
        return Next::kFailed;
    }
    // The size must match the one read in Open, since the appsrc caps were fixed from it.
    if (image.width != width_ || image.height != height_) {
        failure_ = "the INDI camera changed its frame size";
        return Next::kFailed;
    }
    gray = std::move(image.gray);
    return Next::kFrame;
}

ControlRange IndiCameraFeeder::Gain() {
    ControlRange range;
    if (!client_) {
        return range;
    }
    const double gain = client_->Number("CCD_GAIN", "GAIN");
    // Only the current gain is known, so the range collapses to that value.
    if (std::isfinite(gain)) {
        range.available = true;
        range.value = gain;
        range.minimum = gain;
        range.maximum = gain;
    }
    return range;
}

bool IndiCameraFeeder::SetGain(double value) {
    // Refused when the camera has never reported CCD_GAIN, or when the value is not finite.
    if (!client_ || !std::isfinite(client_->Number("CCD_GAIN", "GAIN")) || !std::isfinite(value)) {
        return false;
    }
    client_->sendNewNumber(device_.c_str(), "CCD_GAIN", "GAIN", value);
    return true;
}

}  // namespace corvale
