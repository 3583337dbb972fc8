#pragma once

#include "starsift/filter/istarsift.h"

namespace corvale {

// How a handler reaches the star analysis engine: obtained anew for every event and given
// back before the handler returns, never kept. Acquire gives null while there is no filter.
class EngineAccess {
public:
    virtual ~EngineAccess() = default;
    virtual starsift::IStarsift* Acquire() = 0;
    virtual void Release(starsift::IStarsift* engine) = 0;
};

// One event's use of the engine.
class EngineLease {
public:
    explicit EngineLease(EngineAccess& access) : access_(access), engine_(access.Acquire()) {}
    ~EngineLease() {
        if (engine_ != nullptr) {
            access_.Release(engine_);
        }
    }
    EngineLease(const EngineLease&) = delete;
    EngineLease& operator=(const EngineLease&) = delete;

    starsift::IStarsift* operator->() const { return engine_; }
    starsift::IStarsift& Get() const { return *engine_; }
    explicit operator bool() const { return engine_ != nullptr; }

private:
    EngineAccess& access_;
    starsift::IStarsift* engine_;
};

// An engine that is always there (headless runs and tests).
class FixedEngineAccess final : public EngineAccess {
public:
    explicit FixedEngineAccess(starsift::IStarsift* engine) : engine_(engine) {}
    void Set(starsift::IStarsift* engine) { engine_ = engine; }
    starsift::IStarsift* Acquire() override { return engine_; }
    void Release(starsift::IStarsift*) override {}

private:
    starsift::IStarsift* engine_;
};

}  // namespace corvale
