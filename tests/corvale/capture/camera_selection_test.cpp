// The camera choice: which camera a build takes, when the selector is asked, what the debug log
// says, and how a missing camera ends.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "corvale/capture/camera_selection.h"
#include "tests/corvale/telemetry/recording_log.h"

namespace corvale {
namespace {

using corvale::testing::RecordingLog;

// Answers every question with the fixed answer_, counts the calls and keeps the names shown. Tests
// can then check whether SelectCamera asked at all and what it listed.
class ScriptedSelector final : public CameraSelector {
public:
    explicit ScriptedSelector(std::optional<int> answer) : answer_(answer) {}
    std::optional<int> Choose(const std::vector<std::string>& names) override {
        ++asked;
        shown = names;
        return answer_;
    }
    int asked = 0;
    std::vector<std::string> shown;

private:
    std::optional<int> answer_;
};

// Each camera's id is "id" plus its position, so the chosen id tells which entry won.
CameraList ListOf(std::vector<std::string> names) {
    CameraList list;
    for (std::size_t i = 0; i < names.size(); ++i) {
        list.cameras.push_back({names[i], "id" + std::to_string(i)});
    }
    return list;
}

// current is the camera name SelectCamera is given, force is its force flag, and a missing
// selectorAnswer stands for a cancelled question.
struct ChoiceCase {
    const char* what;
    std::vector<std::string> cameras;
    std::string current;
    bool force;
    std::optional<int> selectorAnswer;
    bool selectorAsked;
    std::string chosenId;  // "" : no camera
};

TEST(CameraSelectionTest, ChoosesAsTheRulesSay) {
    // A single camera is taken without asking, even when forced. A name matching exactly one
    // camera is taken without asking unless forced. Otherwise the selector is asked. On cancel,
    // the later of two equal-named matches wins, or the first camera when none match. An answer of
    // -1 or past the list ends with no camera.
    const std::vector<ChoiceCase> cases = {
        {"one camera, other name: taken without asking",
         {"Webcam"},
         "UnknownCamera",
         false,
         std::nullopt,
         false,
         "id0"},
        {"one camera, even when forced", {"Webcam"}, "Webcam", true, 0, false, "id0"},
        {"two, one named as the setup: no question", {"A", "B"}, "B", false, 0, false, "id1"},
        {"two, one named, forced: the selector decides", {"A", "B"}, "B", true, 0, true, "id0"},
        {"two with the same current name, cancelled: the later one",
         {"Cam", "Cam"},
         "Cam",
         false,
         std::nullopt,
         true,
         "id1"},
        {"two, none matching, cancelled: the first",
         {"A", "B"},
         "C",
         false,
         std::nullopt,
         true,
         "id0"},
        {"two, none matching, picked", {"A", "B"}, "C", false, 1, true, "id1"},
        {"OK with nothing selected finds no camera", {"A", "B"}, "C", false, -1, true, ""},
        {"a pick beyond the list finds no camera", {"A", "B"}, "C", false, 5, true, ""},
        {"names compare case-sensitively", {"cam", "Cam"}, "Cam", false, 0, false, "id1"},
    };
    for (const ChoiceCase& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedSelector selector(c.selectorAnswer);
        RecordingLog log;
        // No binder is passed, so no camera is opened and the first choice stands.
        const CameraChoice choice =
            SelectCamera(ListOf(c.cameras), c.current, c.force, &selector, nullptr, &log);
        EXPECT_EQ(selector.asked > 0, c.selectorAsked);
        if (c.chosenId.empty()) {
            EXPECT_FALSE(choice.ok);
            EXPECT_EQ(choice.message, kCameraNotFoundMessage);
            EXPECT_EQ(log.lines.back(), "Error looking for next video device");
        } else {
            EXPECT_TRUE(choice.ok);
            EXPECT_EQ(choice.camera.id, c.chosenId);
        }
    }
}

TEST(CameraSelectionTest, LogsTheMatchTheChoiceAndEveryCameraWalked) {
    RecordingLog log;
    ScriptedSelector selector(1);
    // Forced with three cameras, the selector is asked with all three names in list order. The
    // debug lines must match exactly and in this order.
    SelectCamera(ListOf({"A", "B", "C"}), "C", true, &selector, nullptr, &log);
    const std::vector<std::string> expected = {"current cam C goodcamindex 2 ndevices 3",
                                               "sel 1 goodcamindex 2", "found cam 0 A want 2 C",
                                               "found cam 1 B want 2 C"};
    EXPECT_EQ(log.lines, expected);
    EXPECT_EQ(selector.shown, (std::vector<std::string>{"A", "B", "C"}));
}

TEST(CameraSelectionTest, ACameraThatCannotBeOpenedGivesItsPlaceToTheNext) {
    RecordingLog log;
    std::vector<std::string> tried;
    // The binder records each try and refuses id0. The next camera must be tried, and tries must
    // stop at the first success.
    const CameraBinder bind = [&](const CameraEntry& camera) {
        tried.push_back(camera.id);
        return camera.id != "id0";
    };
    const CameraChoice choice =
        SelectCamera(ListOf({"A", "B", "C"}), "A", false, nullptr, bind, &log);
    ASSERT_TRUE(choice.ok);
    EXPECT_EQ(choice.camera.id, "id1");
    EXPECT_EQ(tried, (std::vector<std::string>{"id0", "id1"}));
    EXPECT_NE(std::find(log.lines.begin(), log.lines.end(), "Error binding to found camera"),
              log.lines.end());

    // When the last one fails there is nothing left.
    const CameraChoice none = SelectCamera(
        ListOf({"A"}), "A", false, nullptr, [](const CameraEntry&) { return false; }, nullptr);
    EXPECT_FALSE(none.ok);
    EXPECT_EQ(none.message, kCameraNotFoundMessage);
}

TEST(CameraSelectionTest, NoCameraEndsWithTheMessageOfItsCause) {
    struct Case {
        CameraListStatus status;
        const char* line;
        std::string_view message;
    };
    // With an empty list, the list status picks both the returned message and the last log line.
    // kOk with no cameras means none are connected.
    for (const Case& c :
         {Case{CameraListStatus::kOk, "No cameras connected.", kNoCamerasMessage},
          Case{CameraListStatus::kNoAccess, "Cannot access video devices.", kCannotAccessMessage},
          Case{CameraListStatus::kNoCategory, "Cannot enumerate video devices.",
               kCannotEnumerateMessage}}) {
        RecordingLog log;
        CameraList list;
        list.status = c.status;
        const CameraChoice choice = SelectCamera(list, "Cam", false, nullptr, nullptr, &log);
        EXPECT_FALSE(choice.ok);
        EXPECT_EQ(choice.message, c.message);
        EXPECT_EQ(log.lines.back(), c.line);
    }
}

TEST(CameraSelectionTest, ALongNameIsCut) {
    const std::string longName(2000, 'x');
    const CameraChoice choice =
        SelectCamera(ListOf({longName}), "", false, nullptr, nullptr, nullptr);
    ASSERT_TRUE(choice.ok);
    EXPECT_EQ(choice.camera.name.size(), kCameraNameLimit);
}

}  // namespace
}  // namespace corvale
