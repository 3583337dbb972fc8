/*
 * Fills a save request from the setup data, the mount position and the calibration angles. It
 * hands that request to corvale::SaveImage with the session clock, a frame-letting wait, the
 * prompt and a drawing-to-PNG converter, then turns the resulting status into true or false.
 */
#include "corvale/ui/window_session.h"

#include "corvale/capture/save_image.h"
#include "starsift/imagefiles/drawing_png.h"

namespace corvale {

bool WindowSession::SaveImage(std::uint32_t modeFlags, Prompt& prompt) {
    // The lease is tested first; without an engine nothing is asked of the filter and the call
    // returns false.
    EngineLease engine(Engine());
    if (!engine) {
        return false;
    }
    const SetupData& data = Setup().Data();
    // No output directory: the filter writes into the current directory, which is OutputDir.
    SaveImageRequest request;
    request.userName = data.UserName;
    request.scopeDesc = data.ScopeDesc;
    request.modeFlags = modeFlags;
    GuideMount& mount = Mount();
    if (mount.IsConnected()) {
        // A disconnected mount leaves the position unset in the request, while the calibration
        // angles below are copied either way.
        request.mountPosition =
            SkyPosition{static_cast<float>(mount.ReadRightAscension(0)),
                        static_cast<float>(mount.ReadDeclination(data.Declination))};
    }
    request.westAngle = mount.GuideState().calibration.WAngle;
    request.northAngle = mount.GuideState().calibration.NAngle;
    SaveImageServices services{
        SessionClock(), [this](std::uint32_t ms) { LetFramesRun(ms); }, prompt,
        [](const std::filesystem::path& drawing, const std::filesystem::path& png) {
            return starsift::ConvertDrawingToPng(drawing, png) == starsift::PngResult::Ok;
        }};
    const SaveImageStatus status = corvale::SaveImage(&engine.Get(), request, services).status;
    // Only these two statuses count as failure; every other status returns true.
    return status != SaveImageStatus::NoFilter && status != SaveImageStatus::RequestRefused;
}

void WindowSession::LetFramesRun(std::uint32_t ms) {
    SessionScheduler().Sleep(ms);
}

}  // namespace corvale
