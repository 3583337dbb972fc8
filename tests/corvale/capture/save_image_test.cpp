/*
 * Runs SaveImage end to end against a fake filter and checks what it leaves behind. The fake
 * records every sky position, axis-angle pair and mode-flag word it receives, and on a request
 * with DumpImage it runs a test-chosen action that writes drawings and a semaphore into a
 * per-process temp folder. SaveImage gets its services from the fixture: a virtual clock and
 * scheduler for time, a recording prompt, and a converter lambda that logs each drawing-to-PNG
 * pair and writes a placeholder PNG unless told to fail. Each case checks the returned status, the
 * prompt texts, the conversion log and which files remain. A last test covers MakeOutputName on
 * its own.
 */
#include "corvale/capture/save_image.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <vector>

#include "corvale/capture/output_file_name.h"
#include "platform/recording_prompt.h"
#include "platform/virtual_clock.h"
#include "platform/virtual_scheduler.h"
#include "starsift/engine/mode_flags.h"

namespace corvale {
namespace {

namespace fs = std::filesystem;
using starsift::HRESULT;
using starsift::S_OK;

// The filter side of a dump, as far as Save Image sees it: the calls it receives, and what it
// does on a DumpImage request (write the files, or nothing as a stopped stream does).
class FakeStarsift final : public starsift::IStarsift {
public:
    // Runs inside SetModeFlags, so anything it writes exists before SaveImage starts waiting; left
    // empty, the fake behaves like a filter that never answers.
    std::function<void()> onDumpRequest;
    std::vector<uint32_t> modeFlags;
    std::vector<std::pair<float, float>> skyPositions;
    std::vector<std::pair<float, float>> axisAngles;
    // Returned by every SetModeFlags call; a failure code here makes SaveImage report
    // RequestRefused.
    HRESULT modeFlagsAnswer = S_OK;

    HRESULT SetModeFlags(uint32_t flags) override {
        // The flags are recorded before the action runs, so a test can check them even when the
        // action writes nothing.
        modeFlags.push_back(flags);
        if ((flags & starsift::ModeFlags::DumpImage) != 0 && onDumpRequest) {
            onDumpRequest();
        }
        return modeFlagsAnswer;
    }
    HRESULT SetSkyPosition(float ra, float dec) override {
        skyPositions.emplace_back(ra, dec);
        return S_OK;
    }
    HRESULT SetAxisAngles(float west, float north) override {
        axisAngles.emplace_back(west, north);
        return S_OK;
    }

    // The rest of the interface does nothing and reports success, since these tests only need the
    // three recording calls.
    HRESULT GetContrastLevel(int8_t*) override { return S_OK; }
    HRESULT SetContrastLevel(int8_t, uint32_t) override { return S_OK; }
    HRESULT ResetContrastLevel() override { return S_OK; }
    HRESULT GetModeFlags(uint32_t*) override { return S_OK; }
    HRESULT SetDisplayLow(int32_t) override { return S_OK; }
    HRESULT SetDisplayHigh(int32_t) override { return S_OK; }
    HRESULT SetOptics(float, float, float, float, float) override { return S_OK; }
    HRESULT GetStar(float*, float*, float*, float*, float*) override { return S_OK; }
    HRESULT SetStacking(int32_t, float, int32_t, float) override { return S_OK; }
    HRESULT GetVersion(int32_t, int32_t*, int32_t*, int32_t*) override { return S_OK; }
    HRESULT SetObserverTexts(const char*, const char*, const char*) override { return S_OK; }
    HRESULT SetFrameSize(int32_t, int32_t) override { return S_OK; }
    HRESULT SetLockRadius(int32_t) override { return S_OK; }
    HRESULT SetLockPosition(int32_t, int32_t) override { return S_OK; }
    HRESULT SetGuideTarget(int32_t, int32_t) override { return S_OK; }
    HRESULT GetStarQuality(float*, float*, float*, int32_t*, float*, int32_t*, float*) override {
        return S_OK;
    }
    HRESULT GetLockPosition(int32_t*, int32_t*) override { return S_OK; }
    HRESULT GetHotPixelCount(int32_t*) override { return S_OK; }
    HRESULT FindHotPixels(float) override { return S_OK; }
    HRESULT LoadHotPixels(int32_t*) override { return S_OK; }
    HRESULT GetFrameCounter(int32_t*) override { return S_OK; }
    HRESULT SetWavelength(float) override { return S_OK; }
};

// The temporary stream closes at the end of the statement, so the text is on disk before the
// caller looks. Binary mode keeps the "\n" separators of a semaphore unchanged.
void WriteFile(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

class SaveImageTest : public ::testing::Test {
protected:
    // Members are built in declaration order, and services_ is declared after clock_, scheduler_,
    // prompt_ and the conversion state, so the references and the capturing lambdas it holds point
    // at constructed objects. The folder name carries the process id so parallel test processes do
    // not share files.
    SaveImageTest()
        : folder_(fs::temp_directory_path() / ("corvale-save-image-" + std::to_string(::getpid()))),
          clock_(VirtualClock::Start{5000, 1741176245000, 0}),  // 2025-03-05 12:04:05 UTC
          scheduler_(clock_),
          services_{clock_, [this](std::uint32_t ms) { scheduler_.Sleep(ms); }, prompt_,
                    [this](const fs::path& drawing, const fs::path& png) {
                        // The pair is logged before the success check, so failed attempts count
                        // too; the failure test relies on this to see that only one conversion was
                        // tried.
                        conversions_.emplace_back(drawing, png);
                        if (!convertSucceeds_) {
                            return false;
                        }
                        WriteFile(png, "png");
                        return true;
                    }} {
        // Clearing first means leftovers from an earlier run with the same process id cannot take
        // names and shift the numbering.
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        request_.outputDirectory = folder_;
        // Name and scope contain spaces, a dot and a slash; the expected file names show them
        // reduced to "JDoe" and "C8f10".
        request_.userName = "J. Doe";
        request_.scopeDesc = "C8 f/10";
        request_.modeFlags = starsift::ModeFlags::Crosshair;
        request_.westAngle = 0.25f;
        request_.northAngle = 1.75f;
    }
    ~SaveImageTest() override {
        // The error_code overload keeps the destructor from throwing if removal fails.
        std::error_code error;
        fs::remove_all(folder_, error);
    }

    // The filter answers at once with two drawing files and the semaphore naming them.
    void FilterAnswers(const std::string& semaphoreText = "QV_Screen_x_1.fqv\nQV_x_1.fqv") {
        // The text is captured by value because the lambda is called later, after this function
        // has returned.
        filter_.onDumpRequest = [this, semaphoreText] {
            WriteFile(folder_ / "QV_Screen_x_1.fqv", "drawing");
            WriteFile(folder_ / "QV_x_1.fqv", "drawing");
            WriteFile(folder_ / kDumpSemaphoreFile, semaphoreText);
        };
    }

    SaveImageResult Save() { return SaveImage(&filter_, request_, services_); }

    fs::path folder_;
    VirtualClock clock_;
    VirtualScheduler scheduler_;
    RecordingPrompt prompt_;
    std::vector<std::pair<fs::path, fs::path>> conversions_;
    bool convertSucceeds_ = true;
    SaveImageServices services_;
    SaveImageRequest request_;
    FakeStarsift filter_;
};

TEST_F(SaveImageTest, ConvertsBothDrawingsAndDeletesThemAndTheSemaphore) {
    FilterAnswers();
    request_.mountPosition = SkyPosition{6.5f, -12.25f};
    const SaveImageResult result = Save();
    ASSERT_EQ(result.status, SaveImageStatus::Saved);
    EXPECT_TRUE(prompt_.Entries().empty());

    ASSERT_EQ(filter_.skyPositions.size(), 1u);
    EXPECT_EQ(filter_.skyPositions[0], std::make_pair(6.5f, -12.25f));
    ASSERT_EQ(filter_.axisAngles.size(), 1u);
    EXPECT_EQ(filter_.axisAngles[0], std::make_pair(0.25f, 1.75f));
    ASSERT_EQ(filter_.modeFlags.size(), 1u);
    // A single call carries the request's Crosshair flag with DumpImage OR-ed in.
    EXPECT_EQ(filter_.modeFlags[0],
              starsift::ModeFlags::Crosshair | starsift::ModeFlags::DumpImage);

    ASSERT_EQ(conversions_.size(), 2u);
    // The live-view drawing is converted first and the star-panel drawing second, matching the
    // order the semaphore names them in.
    EXPECT_EQ(conversions_[0].first, folder_ / "QV_Screen_x_1.fqv");
    EXPECT_EQ(conversions_[0].second, folder_ / "QV_Screen_JDoe_C8f10_250305_1.png");
    EXPECT_EQ(conversions_[1].first, folder_ / "QV_x_1.fqv");
    EXPECT_EQ(conversions_[1].second, folder_ / "QV_JDoe_C8f10_250305_1.png");
    EXPECT_EQ(result.liveViewPng, conversions_[0].second);
    EXPECT_EQ(result.starPanelPng, conversions_[1].second);
    // After a successful save both drawings and the semaphore are gone; only the PNGs stay.
    EXPECT_FALSE(fs::exists(folder_ / "QV_Screen_x_1.fqv"));
    EXPECT_FALSE(fs::exists(folder_ / "QV_x_1.fqv"));
    EXPECT_FALSE(fs::exists(folder_ / kDumpSemaphoreFile));

    // A second save on the same day takes the next free names.
    FilterAnswers();
    // The first PNGs are still in the folder, so the counter at the end of the name moves from 1
    // to 2.
    ASSERT_EQ(Save().status, SaveImageStatus::Saved);
    EXPECT_EQ(conversions_[2].second, folder_ / "QV_Screen_JDoe_C8f10_250305_2.png");
}

TEST_F(SaveImageTest, WithoutAMountTheSkyPositionIsZero) {
    FilterAnswers();
    ASSERT_EQ(Save().status, SaveImageStatus::Saved);
    EXPECT_EQ(filter_.skyPositions[0], std::make_pair(0.0f, 0.0f));
}

TEST_F(SaveImageTest, StaleSemaphoreIsRemovedBeforeTheRequest) {
    // Stale drawings and a stale semaphore naming them; the action writes nothing new, so the save
    // can only time out.
    WriteFile(folder_ / "QV_Screen_old_1.fqv", "old");
    WriteFile(folder_ / "QV_old_1.fqv", "old");
    WriteFile(folder_ / kDumpSemaphoreFile, "QV_Screen_old_1.fqv\nQV_old_1.fqv");
    bool staleSeenAtRequest = true;
    filter_.onDumpRequest = [this, &staleSeenAtRequest] {
        // Records whether the old semaphore still exists at the moment the request arrives.
        staleSeenAtRequest = fs::exists(folder_ / kDumpSemaphoreFile);
    };
    const SaveImageResult result = Save();
    EXPECT_FALSE(staleSeenAtRequest);
    EXPECT_EQ(result.status, SaveImageStatus::TimedOut);
    EXPECT_TRUE(conversions_.empty());
    // The drawing named by the stale semaphore is left in place.
    EXPECT_TRUE(fs::exists(folder_ / "QV_old_1.fqv"));
}

TEST_F(SaveImageTest, NoAnswerWithinFiveSecondsShowsTheProblemOnce) {
    const std::uint64_t start = clock_.ElapsedMs();
    const SaveImageResult result = Save();
    EXPECT_EQ(result.status, SaveImageStatus::TimedOut);
    EXPECT_EQ(prompt_.Texts(), std::vector<std::string>{kSaveImageProblem});
    const std::uint64_t waited = clock_.ElapsedMs() - start;
    // The wait must cover 100 ms plus kSemaphoreTimeLimitMs and overshoot by at most one
    // kSemaphorePollMs, so polling stops at the first poll past the limit.
    EXPECT_GE(waited, 100u + kSemaphoreTimeLimitMs);
    EXPECT_LE(waited, 100u + kSemaphoreTimeLimitMs + kSemaphorePollMs);
    EXPECT_TRUE(conversions_.empty());
}

TEST_F(SaveImageTest, SemaphoreThatAppearsLateIsStillTaken) {
    // The filter writes its drawings at once but the semaphore only 1.2 s later: a clock that
    // drops the semaphore into the folder once virtual time has got that far.
    filter_.onDumpRequest = [this] {
        WriteFile(folder_ / "QV_Screen_x_1.fqv", "drawing");
        WriteFile(folder_ / "QV_x_1.fqv", "drawing");
    };
    // Uses the same 100 ms offset as the timeout bounds above.
    const std::uint64_t requested = clock_.ElapsedMs() + 100;
    // Wraps the virtual clock and writes the semaphore, if absent, on a MillisecondCounter read at
    // or after `at`. The test relies on SaveImage reading that counter while it polls.
    struct LateSemaphoreClock final : Clock {
        LateSemaphoreClock(VirtualClock& inner, fs::path semaphore, std::uint64_t at)
            : inner(inner), semaphore(std::move(semaphore)), at(at) {}
        std::uint32_t MillisecondCounter() const override {
            if (inner.ElapsedMs() >= at && !fs::exists(semaphore)) {
                WriteFile(semaphore, "QV_Screen_x_1.fqv\nQV_x_1.fqv");
            }
            return inner.MillisecondCounter();
        }
        std::int64_t ProcessClockMs() const override { return inner.ProcessClockMs(); }
        CalendarTime UtcNow() const override { return inner.UtcNow(); }
        CalendarTime LocalNow() const override { return inner.LocalNow(); }
        VirtualClock& inner;
        fs::path semaphore;
        std::uint64_t at;
    } late(clock_, folder_ / kDumpSemaphoreFile, requested + 1200);
    // Only the clock is replaced; sleep still advances clock_ through the scheduler, so the late
    // clock sees time move.
    SaveImageServices services{late, services_.sleep, prompt_, services_.convert};
    const SaveImageResult result = SaveImage(&filter_, request_, services);
    EXPECT_EQ(result.status, SaveImageStatus::Saved);
    EXPECT_EQ(conversions_.size(), 2u);
    // Finishing before requested + 1500 shows the semaphore was taken within 300 ms of appearing,
    // not at the time limit.
    EXPECT_LT(clock_.ElapsedMs(), requested + 1500);
}

TEST_F(SaveImageTest, SemaphoreNamingFilesElsewhereIsRefused) {
    // Four refused texts: a relative path climbing out of the folder, a single name, an absolute
    // second path, and an empty file.
    for (const std::string& text :
         {std::string("../../etc/passwd\nQV_x_1.fqv"), std::string("QV_Screen_x_1.fqv"),
          std::string("QV_Screen_x_1.fqv\n/tmp/QV_x_1.fqv"), std::string("")}) {
        // Cleared each round so the prompt check sees only this round's entry.
        prompt_.Clear();
        FilterAnswers(text);
        const SaveImageResult result = Save();
        EXPECT_EQ(result.status, SaveImageStatus::SemaphoreUnreadable) << text;
        EXPECT_EQ(prompt_.Texts(), std::vector<std::string>{kSaveImageProblem}) << text;
        EXPECT_TRUE(conversions_.empty()) << text;
        // A refused semaphore deletes none of the drawings.
        EXPECT_TRUE(fs::exists(folder_ / "QV_x_1.fqv"));
    }
}

TEST_F(SaveImageTest, FailedConversionKeepsTheDrawingAndReportsTheProblem) {
    FilterAnswers();
    convertSucceeds_ = false;
    const SaveImageResult result = Save();
    EXPECT_EQ(result.status, SaveImageStatus::ConversionFailed);
    EXPECT_EQ(prompt_.Texts(), std::vector<std::string>{kSaveImageProblem});
    // One logged attempt means SaveImage stops after the first failed conversion, and that drawing
    // is kept.
    EXPECT_EQ(conversions_.size(), 1u);
    EXPECT_TRUE(fs::exists(folder_ / "QV_Screen_x_1.fqv"));
}

TEST_F(SaveImageTest, RefusedRequestAndMissingFilter) {
    // Any failure from SetModeFlags ends the save before waiting and shows the problem text.
    filter_.modeFlagsAnswer = starsift::E_UNEXPECTED;
    EXPECT_EQ(Save().status, SaveImageStatus::RequestRefused);
    EXPECT_EQ(prompt_.Texts(), std::vector<std::string>{kSaveImageProblem});

    prompt_.Clear();
    // A null filter returns NoFilter without prompting.
    EXPECT_EQ(SaveImage(nullptr, request_, services_).status, SaveImageStatus::NoFilter);
    EXPECT_TRUE(prompt_.Entries().empty());
}

TEST(OutputFileName, FollowsTheNamingRuleAndSkipsTakenNames) {
    const fs::path folder =
        fs::temp_directory_path() / ("corvale-output-name-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    // Only the fields used below are set; the name takes year, month and day as two digits each,
    // and the time stamp reads hh:mm:ss mm/dd/yy.
    CalendarTime local;
    local.year = 2025;
    local.month = 3;
    local.day = 5;
    local.hour = 21;
    local.minute = 4;
    local.second = 5;
    const OutputFileName first =
        MakeOutputName("QV_Screen_", "J. Doe", "C8 f/10", ".png", folder, local);
    EXPECT_EQ(first.path, folder / "QV_Screen_JDoe_C8f10_250305_1.png");
    EXPECT_EQ(first.timeStamp, "21:04:05 03/05/25");
    // Creating the first path makes that name taken, so the same call now yields counter 2.
    WriteFile(first.path, "x");
    EXPECT_EQ(MakeOutputName("QV_Screen_", "J. Doe", "C8 f/10", ".png", folder, local).path,
              folder / "QV_Screen_JDoe_C8f10_250305_2.png");
    fs::remove_all(folder);
}

}  // namespace
}  // namespace corvale
