// Which camera a session takes for the name the setup remembers.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "corvale/session/camera_choice.h"

namespace corvale {
namespace {

// The selector dialog: answers as told and remembers being asked.
class ScriptedChooser final : public CameraChooser {
public:
    explicit ScriptedChooser(std::optional<int> answer) : answer_(answer) {}
    std::optional<int> Choose(const std::vector<std::string>&) override {
        ++asked;
        return answer_;
    }
    int asked = 0;

private:
    std::optional<int> answer_;
};

struct ChoiceCase {
    const char* name;
    std::vector<std::string> cameras;
    std::string remembered;
    bool force;
    std::optional<int> answer;  // the selector's: an index, or nullopt for Cancel
    int expected;
    bool asks;
};

TEST(CameraChoiceTest, FollowsTheSelectionRules) {
    const std::vector<ChoiceCase> cases = {
        {"one camera, other name", {"A"}, "B", false, 0, 0, false},
        {"one camera, even when forced", {"A"}, "A", true, 0, 0, false},
        {"two, one carries the name", {"A", "B"}, "B", false, 0, 1, false},
        {"two, forced: the selector decides", {"A", "B"}, "B", true, 0, 0, true},
        {"two with the same name, cancelled: the later",
         {"A", "A"},
         "A",
         false,
         std::nullopt,
         1,
         true},
        {"two, none matching, cancelled: the first", {"A", "B"}, "C", false, std::nullopt, 0, true},
        {"OK without a selection: none", {"A", "B"}, "C", false, -1, -1, true},
        {"an answer out of the list: none", {"A", "B"}, "C", false, 5, -1, true},
        {"no camera at all", {}, "A", false, 0, -1, false},
    };
    for (const ChoiceCase& c : cases) {
        ScriptedChooser chooser(c.answer);
        const CameraChoice choice = ChooseCamera(c.cameras, c.remembered, c.force, &chooser);
        EXPECT_EQ(choice.index, c.expected) << c.name;
        EXPECT_EQ(choice.asked, c.asks) << c.name;
        EXPECT_EQ(chooser.asked, c.asks ? 1 : 0) << c.name;
    }
}

// Without a selector (a run without a user) the choice is that of "Cancel".
TEST(CameraChoiceTest, WithoutASelectorTakesTheMatchingCamera) {
    EXPECT_EQ(ChooseCamera({"A", "B", "B"}, "B", false, nullptr).index, 2);
    EXPECT_EQ(ChooseCamera({"A", "B"}, "C", true, nullptr).index, 0);
}

}  // namespace
}  // namespace corvale
