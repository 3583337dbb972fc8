/*
 * Checks three prompt helpers. HeadlessPrompt answers every question with its default and sends
 * each text to an optional LogSink and to an error stream. RecordingPrompt keeps every box in
 * order and answers from a queue of scripted answers. OncePerRun lets a message with a given key
 * through once until that key is rearmed.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "platform/headless_prompt.h"
#include "platform/once_per_run.h"
#include "platform/recording_prompt.h"

namespace corvale {
namespace {

// Collects each write to the log as one line, so the order of texts can be compared.
class CollectingSink final : public LogSink {
public:
    void Write(std::string_view text) override { lines.emplace_back(text); }
    std::vector<std::string> lines;
};

TEST(HeadlessPrompt, WritesToLogAndErrorStreamAndTakesTheDefaultAnswer) {
    CollectingSink log;
    std::ostringstream err;
    HeadlessPrompt prompt(&log, err);
    prompt.Show(PromptKind::kWarning, "isg failed");
    // With no one to ask, the default passed in is the answer. The error stream shows the question
    // together with that answer.
    EXPECT_TRUE(prompt.AskYesNo("Overwrite?", true));
    EXPECT_FALSE(prompt.AskYesNo("Discard?", false));
    EXPECT_EQ(log.lines, (std::vector<std::string>{"isg failed", "Overwrite?", "Discard?"}));
    EXPECT_NE(err.str().find("isg failed"), std::string::npos);
    EXPECT_NE(err.str().find("Discard? -> No"), std::string::npos);

    // A null log is allowed, and the text still reaches the error stream.
    HeadlessPrompt withoutLog(nullptr, err);
    withoutLog.Show(PromptKind::kInformation, "no log attached");
    EXPECT_NE(err.str().find("no log attached"), std::string::npos);
}

TEST(RecordingPrompt, KeepsBoxesInOrderAndAnswersFromTheScript) {
    RecordingPrompt prompt;
    // Queued answers are used in order. Once the queue is empty, the question's default is
    // returned.
    prompt.QueueAnswer(false);
    prompt.Show(PromptKind::kInformation, "first");
    EXPECT_FALSE(prompt.AskYesNo("scripted", true));
    EXPECT_TRUE(prompt.AskYesNo("default", true));
    EXPECT_EQ(prompt.Texts(), (std::vector<std::string>{"first", "scripted", "default"}));
    // Entry 1 is the scripted question, answered false against its default of true.
    EXPECT_TRUE(prompt.Entries()[1].isQuestion);
    EXPECT_FALSE(prompt.Entries()[1].answer);
}

TEST(OncePerRun, ShowsEachKeyOnceUntilRearmed) {
    RecordingPrompt prompt;
    OncePerRun once;
    EXPECT_TRUE(once.Show(prompt, "pulse", PromptKind::kWarning, "Error during PulseGuide"));
    EXPECT_FALSE(once.Show(prompt, "pulse", PromptKind::kWarning, "Error during PulseGuide"));
    EXPECT_TRUE(once.Show(prompt, "query", PromptKind::kWarning, "Error querying is pulseguiding"));
    EXPECT_TRUE(once.WasShown("pulse"));
    once.Rearm("pulse");  // a success ends the run of failures
    EXPECT_FALSE(once.WasShown("pulse"));
    EXPECT_TRUE(once.Show(prompt, "pulse", PromptKind::kWarning, "Error during PulseGuide"));
    // Three boxes in all, since the repeated pulse message before the rearm was held back.
    EXPECT_EQ(prompt.Entries().size(), 3u);
}

}  // namespace
}  // namespace corvale
