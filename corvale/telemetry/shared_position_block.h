#pragma once

#include <string>

#include "platform/log_sink.h"

namespace corvale {

// The 64-byte shared block "QVDATA" through which two Corvale instances on one machine trade
// their guide-star positions (for the flexure measurement): floats at offset 0 and 4 hold the
// column and row of the instance that created the block, at 8 and 12 those of the instance
// that found it present; the rest is unused. POSIX shared memory, mode 0600, owned by the user.
//
// The creator waits (inactive) until the other instance has written a non-zero position; the
// other instance is active at once. Each instance writes only its own slot. There is no lock:
// each float is read and written whole, a pair may be torn.
class SharedPositionBlock {
public:
    static constexpr const char* kDefaultName = "/QVDATA";
    static constexpr std::size_t kSize = 64;

    enum class OpenCode {
        kCreated,
        kOpenedExisting,
        kUnavailable,  // neither opened nor created: the exchange is off
    };

    struct Position {
        float column = 0;
        float row = 0;  // from the top
    };

    // `name` is a POSIX shared-memory name ("/QVDATA"; tests use their own).
    explicit SharedPositionBlock(std::string name = kDefaultName, LogSink* reporter = nullptr);
    ~SharedPositionBlock();
    SharedPositionBlock(const SharedPositionBlock&) = delete;
    SharedPositionBlock& operator=(const SharedPositionBlock&) = delete;

    // Opens the block, or creates it (zeroed) when none exists. A block owned by another user
    // is not used.
    OpenCode Open();

    // Unmaps the block. The creator also removes the name, so that a later pair of instances
    // starts from a fresh block instead of stale positions; the other instance keeps its view.
    void Close();

    bool IsMapped() const { return view_ != nullptr; }
    bool Created() const { return created_; }
    bool Active() const { return active_; }

    // Once per main-loop tick: the creator becomes active when the other slot holds a
    // non-zero value. Returns Active().
    bool CheckActivation();

    // Writes this instance's slot; does nothing while inactive.
    void WriteOwn(Position position);

    Position ReadOwn() const;
    Position ReadOther() const;

    // Removes the name (tests clean up with it).
    static bool Unlink(const std::string& name);

private:
    float Load(int slot) const;
    void Store(int slot, float value);

    std::string name_;
    LogSink* reporter_;
    void* view_ = nullptr;
    bool created_ = false;
    bool active_ = false;
};

}  // namespace corvale
