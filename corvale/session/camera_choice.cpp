/*
 * Picks a camera index from the detected names. An empty list returns the default choice. A single
 * camera is taken directly. Exactly one name matching the current one is used unless `force` is
 * set. Otherwise the chooser decides, and the last match stands in when the chooser is absent or
 * declines. An out-of-range pick becomes -1.
 */
#include "corvale/session/camera_choice.h"

namespace corvale {

CameraChoice ChooseCamera(const std::vector<std::string>& names, const std::string& currentName,
                          bool force, CameraChooser* chooser) {
    CameraChoice choice;
    // matchIndex ends as the last match. For example, names {"A","B","A"} with current "A" give
    // matchIndex 2 and matchCount 2.
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] == currentName) {
            choice.matchIndex = static_cast<int>(i);
            ++choice.matchCount;
        }
    }
    if (names.empty()) {
        return choice;
    }
    if (names.size() == 1) {
        choice.index = 0;
        return choice;
    }
    if (!force && choice.matchCount == 1) {
        choice.index = choice.matchIndex;
        return choice;
    }
    std::optional<int> selected;
    if (chooser != nullptr) {
        choice.asked = true;
        selected = chooser->Choose(names);
    }
    // With no chooser, or a chooser that returns nullopt, the index is the last match, or whatever
    // matchIndex holds when there was no match.
    choice.index = selected ? *selected : choice.matchIndex;
    if (choice.index < -1 || choice.index >= static_cast<int>(names.size())) {
        choice.index = -1;
    }
    return choice;
}

}  // namespace corvale
