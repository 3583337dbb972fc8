/*
 * Exercises SharedPositionBlock, a named POSIX shared-memory block through which two instances
 * exchange star positions. The first Open creates the block, and that side stays inactive until
 * CheckActivation sees a position from the other side. A second Open of the same name attaches to
 * the block and is active at once. Each side writes its own slot and reads the other's, and writes
 * from an inactive side are dropped. The tests also cover permissions and size, a zero-sized block
 * left behind, an invalid name and a real second process.
 */
#include "corvale/telemetry/shared_position_block.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <sys/mman.h>

namespace corvale {
namespace {

// Never the real "/QVDATA".
std::string TestName(const char* what) {
    // The pid and the test name give each test its own block, apart from other tests and from
    // other test processes.
    return std::string("/QVDATA-test-") + what + "-" + std::to_string(getpid());
}

class SharedBlockTest : public ::testing::Test {
protected:
    // Unlinking here means a failed test leaves no block behind for the next run.
    void TearDown() override { SharedPositionBlock::Unlink(name); }
    // The name is built from the running test's name when the fixture is constructed, before SetUp
    // and the test body run.
    std::string name = TestName(::testing::UnitTest::GetInstance()->current_test_info()->name());
};

TEST_F(SharedBlockTest, CreatorWaitsForTheOtherInstanceWhichIsActiveAtOnce) {
    SharedPositionBlock first(name);
    ASSERT_EQ(first.Open(), SharedPositionBlock::OpenCode::kCreated);
    EXPECT_TRUE(first.Created());
    // No other instance exists yet, so activation is refused.
    EXPECT_FALSE(first.CheckActivation());
    first.WriteOwn({100, 200});  // ignored while inactive
    EXPECT_EQ(first.ReadOwn().column, 0.0f);

    SharedPositionBlock second(name);
    ASSERT_EQ(second.Open(), SharedPositionBlock::OpenCode::kOpenedExisting);
    // Created tells the two sides apart; only the creator waits for activation.
    EXPECT_FALSE(second.Created());
    EXPECT_TRUE(second.Active());
    EXPECT_FALSE(first.CheckActivation());  // nothing written yet

    second.WriteOwn({0, 12.5f});  // a zero column with a non-zero row is a position too
    EXPECT_TRUE(first.CheckActivation());
    // Now that the creator is active, its write goes through and shows up as the other position
    // for the second side.
    first.WriteOwn({320.25f, 240.75f});
    EXPECT_EQ(second.ReadOther().column, 320.25f);
    EXPECT_EQ(second.ReadOther().row, 240.75f);
    EXPECT_EQ(first.ReadOther().row, 12.5f);
    // One side's own slot is the other side's other slot: the second side reads 12.5 as its own
    // row, and the first reads it as the other's.
    EXPECT_EQ(second.ReadOwn().row, 12.5f);
}

TEST_F(SharedBlockTest, BlockIsPrivateToTheUserAndGoesWithItsCreator) {
    {
        SharedPositionBlock first(name);
        ASSERT_EQ(first.Open(), SharedPositionBlock::OpenCode::kCreated);
        // The object is opened read-only here, only to inspect its mode and size.
        const int fd = shm_open(name.c_str(), O_RDONLY, 0);
        ASSERT_GE(fd, 0);
        struct stat info {};
        ASSERT_EQ(fstat(fd, &info), 0);
        close(fd);
        // Only the permission bits are compared: read and write for the owner alone.
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        EXPECT_EQ(static_cast<std::size_t>(info.st_size), SharedPositionBlock::kSize);
    }
    // The next pair starts from a fresh block, not from stale positions.
    SharedPositionBlock next(name);
    // When the creator went out of scope the block was removed, so this Open creates a new block
    // instead of attaching.
    EXPECT_EQ(next.Open(), SharedPositionBlock::OpenCode::kCreated);
}

TEST_F(SharedBlockTest, EmptyBlockLeftByACrashedCreatorIsSizedBeforeUse) {
    // Creates the object with no size, as a creator that stopped before sizing it would leave it.
    const int fd = shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    close(fd);
    SharedPositionBlock block(name);
    // The block is attached as existing and so is active at once. The write and the read-back of
    // row 2 show that Open sized it before use.
    ASSERT_EQ(block.Open(), SharedPositionBlock::OpenCode::kOpenedExisting);
    block.WriteOwn({1, 2});
    EXPECT_EQ(block.ReadOwn().row, 2.0f);
}

TEST(SharedBlock, InvalidNameTurnsTheExchangeOff) {
    SharedPositionBlock block("no-slash/at/all");
    // A name without a leading slash cannot be opened. The block then stays off: writes do nothing
    // and reads return zeros.
    EXPECT_EQ(block.Open(), SharedPositionBlock::OpenCode::kUnavailable);
    EXPECT_FALSE(block.CheckActivation());
    block.WriteOwn({1, 2});
    EXPECT_EQ(block.ReadOther().column, 0.0f);
}

// Waits for one byte from the other process (a step of the exchange, not a time).
bool Await(int fd) {
    char byte = 0;
    // Blocks until a byte arrives, and returns false on end of file or on error.
    return read(fd, &byte, 1) == 1;
}

void Signal(int fd) {
    const char byte = 1;
    // Writes one byte to wake the matching Await; the result is not checked.
    [[maybe_unused]] const ssize_t sent = write(fd, &byte, 1);
}

TEST_F(SharedBlockTest, TwoProcessesSeeEachOthersPositions) {
    SharedPositionBlock creator(name);
    ASSERT_EQ(creator.Open(), SharedPositionBlock::OpenCode::kCreated);

    // Two pipes order the steps. The child signals after writing its position, then waits until
    // the creator has written its own.
    int toChild[2];
    int toParent[2];
    ASSERT_EQ(pipe(toChild), 0);
    ASSERT_EQ(pipe(toParent), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child counts mismatches instead of using EXPECT, because its test results would not
    // reach the parent. The count becomes its exit status.
    if (child == 0) {
        SharedPositionBlock other(name);
        int failures = 0;
        failures += other.Open() != SharedPositionBlock::OpenCode::kOpenedExisting;
        failures += !other.Active();
        other.WriteOwn({11.5f, 22.5f});
        Signal(toParent[1]);
        Await(toChild[0]);  // the creator has written its position
        failures += other.ReadOther().column != 333.0f;
        failures += other.ReadOther().row != 444.0f;
        other.Close();
        // _exit skips destructors and exit handlers. So the child's copy of the creator is not
        // destroyed and does not remove the block, as the previous test shows a creator does.
        _exit(failures);
    }

    ASSERT_TRUE(Await(toParent[0]));
    // The child's write is what activates the creator.
    EXPECT_TRUE(creator.CheckActivation());
    EXPECT_EQ(creator.ReadOther().column, 11.5f);
    EXPECT_EQ(creator.ReadOther().row, 22.5f);
    creator.WriteOwn({333.0f, 444.0f});
    Signal(toChild[1]);

    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    // A non-zero status means at least one of the child's four checks failed.
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the other process saw wrong values";
    // The other instance leaving keeps the block and its values.
    EXPECT_EQ(creator.ReadOther().column, 11.5f);
    for (int fd : {toChild[0], toChild[1], toParent[0], toParent[1]}) {
        close(fd);
    }
}

}  // namespace
}  // namespace corvale
