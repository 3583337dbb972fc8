/*
 * Maps the small POSIX shared-memory block through which two instances trade positions. Open
 * attaches to an existing block or creates one exclusively, checks its owner, sizes and maps it,
 * and sets created_ and active_. The other methods choose slots by created_: the creator owns
 * floats 0-1 and the other instance floats 2-3. Close unmaps the block and, for the creator only,
 * removes the name.
 */
#include "corvale/telemetry/shared_position_block.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace corvale {

namespace {

// Slots as float indices.
constexpr int kCreatorColumn = 0;
constexpr int kCreatorRow = 1;
constexpr int kOtherColumn = 2;
constexpr int kOtherRow = 3;

}  // namespace

SharedPositionBlock::SharedPositionBlock(std::string name, LogSink* reporter)
    : name_(std::move(name)), reporter_(reporter) {}

SharedPositionBlock::~SharedPositionBlock() {
    Close();
}

SharedPositionBlock::OpenCode SharedPositionBlock::Open() {
    Close();
    bool created = false;
    int fd = -1;
    // Two instances starting together: one creates, the other opens; a lost race retries.
    for (int attempt = 0; attempt < 3 && fd < 0; ++attempt) {
        fd = shm_open(name_.c_str(), O_RDWR | O_CLOEXEC, 0600);
        // Only a missing name is worth creating; any other error ends the loop at once.
        if (fd >= 0 || errno != ENOENT) {
            break;
        }
        // O_EXCL fails with EEXIST when another instance created the name after the first
        // shm_open; the next round opens it instead, for three rounds at most.
        fd = shm_open(name_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        created = fd >= 0;
        if (fd < 0 && errno != EEXIST) {
            break;
        }
    }
    const auto unavailable = [&](const char* why) {
        if (reporter_ != nullptr) {
            reporter_->Write(std::string("Shared position block not available: ") + why);
        }
        return OpenCode::kUnavailable;
    };
    if (fd < 0) {
        return unavailable("cannot open or create");
    }
    struct stat info {};
    // A block that opened but belongs to another effective user is refused.
    if (fstat(fd, &info) != 0 || info.st_uid != geteuid()) {
        ::close(fd);
        return unavailable("owned by another user");
    }
    // A block still at size 0 (its creator has not sized it yet, or ended before) is sized
    // here: mapping beyond the end would fault on first access.
    if (static_cast<std::size_t>(info.st_size) < kSize &&
        ftruncate(fd, static_cast<off_t>(kSize)) != 0) {
        ::close(fd);
        // Only a block this call created is removed again; one found present is left for its
        // creator.
        if (created) {
            shm_unlink(name_.c_str());
        }
        return unavailable("cannot size");
    }
    void* view = mmap(nullptr, kSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    if (view == MAP_FAILED) {
        if (created) {
            shm_unlink(name_.c_str());
        }
        return unavailable("cannot map");
    }
    view_ = view;
    created_ = created;
    // The creator zeroes all four slots and starts inactive until the other slot turns non-zero;
    // the opener is active at once.
    if (created_) {
        for (int slot = 0; slot < 4; ++slot) {
            Store(slot, 0.0f);
        }
        active_ = false;
        return OpenCode::kCreated;
    }
    active_ = true;
    return OpenCode::kOpenedExisting;
}

void SharedPositionBlock::Close() {
    if (view_ == nullptr) {
        return;
    }
    munmap(view_, kSize);
    view_ = nullptr;
    if (created_) {
        shm_unlink(name_.c_str());
    }
    created_ = false;
    active_ = false;
}

bool SharedPositionBlock::CheckActivation() {
    if (view_ != nullptr && created_ && !active_) {
        // Either coordinate being non-zero wakes the creator, so a position of exactly (0, 0)
        // never does.
        active_ = Load(kOtherColumn) != 0.0f || Load(kOtherRow) != 0.0f;
    }
    return active_;
}

void SharedPositionBlock::WriteOwn(Position position) {
    if (!active_) {
        return;
    }
    Store(created_ ? kCreatorColumn : kOtherColumn, position.column);
    Store(created_ ? kCreatorRow : kOtherRow, position.row);
}

SharedPositionBlock::Position SharedPositionBlock::ReadOwn() const {
    if (view_ == nullptr) {
        return {};
    }
    return created_ ? Position{Load(kCreatorColumn), Load(kCreatorRow)}
                    : Position{Load(kOtherColumn), Load(kOtherRow)};
}

SharedPositionBlock::Position SharedPositionBlock::ReadOther() const {
    if (view_ == nullptr) {
        return {};
    }
    return created_ ? Position{Load(kOtherColumn), Load(kOtherRow)}
                    : Position{Load(kCreatorColumn), Load(kCreatorRow)};
}

bool SharedPositionBlock::Unlink(const std::string& name) {
    return shm_unlink(name.c_str()) == 0;
}

float SharedPositionBlock::Load(int slot) const {
    // Another process writes the same memory: read each float whole.
    float* address = static_cast<float*>(view_) + slot;
    // Relaxed order is enough here: only each float's atomicity is needed, not ordering between
    // slots.
    return std::atomic_ref<float>(*address).load(std::memory_order_relaxed);
}

void SharedPositionBlock::Store(int slot, float value) {
    float* address = static_cast<float*>(view_) + slot;
    std::atomic_ref<float>(*address).store(value, std::memory_order_relaxed);
}

}  // namespace corvale
