/*
 * Drives the filter's image dump through a file handshake. It hands the sky position and axis
 * angles to the filter, clears any stale semaphore, raises DumpImage, then polls until the filter
 * writes the semaphore. The semaphore names two drawing files. Each is checked to be a bare .fqv
 * name, converted to a PNG named by MakeOutputName, and deleted once converted. Every failure goes
 * through Fail, which shows the warning prompt and returns the status.
 */
#include "corvale/capture/save_image.h"

#include <fstream>
#include <system_error>

#include "corvale/capture/output_file_name.h"
#include "starsift/engine/mode_flags.h"

namespace corvale {
namespace {

// An empty directory gives the bare name, so the path resolves against the current directory.
std::filesystem::path InDirectory(const std::filesystem::path& directory, const std::string& name) {
    return directory.empty() ? std::filesystem::path(name) : directory / name;
}

// A failed check reads as "absent" rather than throwing.
bool Exists(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::exists(path, error);
}

void Remove(const std::filesystem::path& path) {
    std::error_code error;
    std::filesystem::remove(path, error);
}

// The semaphore is an ordinary file anybody can write: only bare drawing-file names are taken,
// so that it can never make the program convert or delete a file elsewhere.
bool IsDrawingName(const std::string& name) {
    // At least one character must come before the extension, so ".fqv" alone is refused, as is
    // "sub/x.fqv".
    const std::string extension = ".fqv";
    return name.size() > extension.size() && name.find('/') == std::string::npos &&
           name.compare(name.size() - extension.size(), extension.size(), extension) == 0;
}

// Waits until the semaphore exists, polling; false when the time limit passed first.
bool WaitForSemaphore(const std::filesystem::path& semaphore, SaveImageServices& services) {
    // Elapsed time is an unsigned difference, so a wrap of a 32-bit counter between readings still
    // gives the right span.
    const std::uint32_t start = services.clock.MillisecondCounter();
    while (!Exists(semaphore)) {
        if (services.clock.MillisecondCounter() - start >= kSemaphoreTimeLimitMs) {
            return false;
        }
        // At 100 ms per poll, about fifty checks fit into the 5 s limit.
        services.sleep(kSemaphorePollMs);
    }
    return true;
}

SaveImageResult Fail(SaveImageStatus status, SaveImageServices& services) {
    services.prompt.Show(PromptKind::kWarning, kSaveImageProblem);
    SaveImageResult result;
    result.status = status;
    return result;
}

}  // namespace

SaveImageResult SaveImage(starsift::IStarsift* filter, const SaveImageRequest& request,
                          SaveImageServices& services) {
    SaveImageResult result;
    // With no filter, the result keeps its default status NoFilter, and no prompt is shown.
    if (filter == nullptr) {
        return result;
    }
    // Without a mount, the filter receives (0, 0).
    const SkyPosition sky = request.mountPosition.value_or(SkyPosition{});
    filter->SetSkyPosition(sky.raHours, sky.decDegrees);
    filter->SetAxisAngles(request.westAngle, request.northAngle);

    // A semaphore left from an earlier run must not be taken for the answer to this request.
    const std::filesystem::path semaphore =
        InDirectory(request.outputDirectory, kDumpSemaphoreFile);
    if (Exists(semaphore)) {
        Remove(semaphore);
    }
    services.sleep(kSemaphorePollMs);

    // DumpImage is ORed into a local value only; request.modeFlags is left as it was.
    if (!starsift::Succeeded(
            filter->SetModeFlags(request.modeFlags | starsift::ModeFlags::DumpImage))) {
        return Fail(SaveImageStatus::RequestRefused, services);
    }
    if (!WaitForSemaphore(semaphore, services)) {
        return Fail(SaveImageStatus::TimedOut, services);
    }
    services.sleep(kSemaphorePollMs);

    std::string liveViewName;
    std::string starPanelName;
    {
        std::ifstream file(semaphore);
        if (!file.is_open()) {
            return Fail(SaveImageStatus::SemaphoreUnreadable, services);
        }
        // Two whitespace-separated names are read. A missing one stays empty, and IsDrawingName
        // then rejects it.
        file >> liveViewName >> starPanelName;
    }
    // The semaphore is removed even when its names turn out bad, so it cannot answer a later
    // request.
    Remove(semaphore);
    if (!IsDrawingName(liveViewName) || !IsDrawingName(starPanelName)) {
        return Fail(SaveImageStatus::SemaphoreUnreadable, services);
    }

    // One reading of local time serves both names, so both PNGs carry the same date.
    const CalendarTime local = services.clock.LocalNow();
    // Each entry binds a drawing name to its prefix and to the result field it fills, so the loop
    // writes straight into result.
    const struct {
        const std::string& drawing;
        const char* prefix;
        std::filesystem::path& png;
    } conversions[] = {{liveViewName, "QV_Screen_", result.liveViewPng},
                       {starPanelName, "QV_", result.starPanelPng}};
    for (const auto& conversion : conversions) {
        const std::filesystem::path drawing =
            InDirectory(request.outputDirectory, conversion.drawing);
        conversion.png = MakeOutputName(conversion.prefix, request.userName, request.scopeDesc,
                                        ".png", request.outputDirectory, local)
                             .path;
        // A drawing that could not be converted stays on disk.
        if (!services.convert || !services.convert(drawing, conversion.png)) {
            SaveImageResult failed = Fail(SaveImageStatus::ConversionFailed, services);
            // Only the live-view path is carried into the failed result; the star-panel path stays
            // empty.
            failed.liveViewPng = result.liveViewPng;
            return failed;
        }
        // A drawing is deleted only after its PNG was written successfully.
        Remove(drawing);
    }
    result.status = SaveImageStatus::Saved;
    return result;
}

}  // namespace corvale
