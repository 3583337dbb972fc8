/*
 * Chooses one camera from a listing and returns either that entry or the message to show when none
 * can be had. A failed listing ends at once. Otherwise a first pass gathers the names and notes
 * which ones carry the current name, and the count, the force flag and the selector then fix a
 * position. A second pass walks to that position and asks the binder about the camera there.
 */
#include "corvale/capture/camera_selection.h"

#include "platform/c_format.h"

namespace corvale {

namespace {

// A null sink silences every log line written by this file.
void Log(LogSink* log, const std::string& text) {
    if (log != nullptr) {
        log->Write(text);
    }
}

// Writes the short form to the log and returns a choice with ok false, an empty camera and the
// long message meant for the user.
CameraChoice Failure(LogSink* log, const char* line, std::string_view message) {
    Log(log, line);
    CameraChoice choice;
    choice.message = std::string(message);
    return choice;
}

}  // namespace

CameraChoice SelectCamera(const CameraList& list, const std::string& currentName, bool force,
                          CameraSelector* selector, const CameraBinder& bind, LogSink* log) {
    if (list.status == CameraListStatus::kNoAccess) {
        return Failure(log, "Cannot access video devices.", kCannotAccessMessage);
    }
    if (list.status == CameraListStatus::kNoCategory) {
        return Failure(log, "Cannot enumerate video devices.", kCannotEnumerateMessage);
    }

    // matchIndex ends as the position of the last camera named currentName, or 0 when none is.
    // matches counts them, so two cameras with the same name send the choice to the selector.
    int matchIndex = 0;
    int matches = 0;
    std::vector<std::string> names;
    for (const CameraEntry& camera : list.cameras) {
        if (camera.name == currentName) {
            matchIndex = static_cast<int>(names.size());
            ++matches;
        }
        names.push_back(camera.name);
    }
    const int count = static_cast<int>(names.size());
    Log(log, FormatC("current cam %s goodcamindex %d ndevices %d", currentName.c_str(), matchIndex,
                     count));
    if (count == 0) {
        return Failure(log, "No cameras connected.", kNoCamerasMessage);
    }

    int chosen = matchIndex;
    if (count == 1) {
        chosen = 0;
    } else if (!force && matches == 1) {
        chosen = matchIndex;
    } else {
        // A cancel, or a null selector, keeps matchIndex. A pick of -1 or one past the end matches
        // no position in the loop below, so it ends in the not-found failure.
        const std::optional<int> picked =
            selector != nullptr ? selector->Choose(names) : std::nullopt;
        if (picked) {
            chosen = *picked;
        }
    }
    Log(log, FormatC("sel %d goodcamindex %d", chosen, matchIndex));

    // A camera that cannot be opened gives its place to the next one.
    int position = 0;
    for (const CameraEntry& camera : list.cameras) {
        Log(log, FormatC("found cam %d %s want %d %s", position, camera.name.c_str(), matchIndex,
                         currentName.c_str()));
        if (position != chosen) {
            ++position;
            continue;
        }
        // position is not advanced on a refusal, so the following camera now sits at the chosen
        // position and is tried next. If every later camera is refused, the loop runs out.
        if (bind && !bind(camera)) {
            Log(log, "Error binding to found camera");
            continue;
        }
        CameraChoice choice;
        choice.ok = true;
        choice.camera = camera;
        if (choice.camera.name.size() > kCameraNameLimit) {
            choice.camera.name.resize(kCameraNameLimit);
        }
        return choice;
    }
    return Failure(log, "Error looking for next video device", kCameraNotFoundMessage);
}

}  // namespace corvale
