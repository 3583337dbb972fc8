#pragma once

#include <optional>
#include <string>
#include <vector>

namespace corvale {

// The camera selector dialog: the names in list order; the index of the line the user took
// with "OK" (-1 when none was selected), or nullopt for "Cancel". A run without a user has
// none, which counts as "Cancel".
class CameraChooser {
public:
    virtual ~CameraChooser() = default;
    virtual std::optional<int> Choose(const std::vector<std::string>& names) = 0;
};

// Which camera of `names` to use for the remembered `currentName`.
struct CameraChoice {
    int index = -1;      // -1: none (the list is empty, or "OK" without a selection)
    int matchIndex = 0;  // the last camera named exactly `currentName`; 0 when none is
    int matchCount = 0;
    bool asked = false;  // the selector was shown
};

// One camera is used without asking; of several, the one carrying the remembered name when
// exactly one does and the user did not ask to choose (`force`); otherwise the selector decides
// and "Cancel" (or no selector) takes the matching camera, the first when none matches.
CameraChoice ChooseCamera(const std::vector<std::string>& names, const std::string& currentName,
                          bool force, CameraChooser* chooser);

}  // namespace corvale
