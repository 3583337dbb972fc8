#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace corvale {

// Results a progress box closes with: kDone when the program finished the work, anything else
// when the user cancelled or the work stopped.
inline constexpr int kProgressDone = 1;
inline constexpr int kProgressCancelled = 2;

// The "Calibrating..." and "Centering..." boxes: a progress bar and "Cancel". Timers keep
// running while it is open. The box calls the handler given to Open exactly once, when it
// closes, with the result: Close(result) from the program, or kProgressCancelled for Cancel.
class ProgressBox {
public:
    using ClosedHandler = std::function<void(int result)>;

    virtual ~ProgressBox() = default;
    virtual void Open(std::string_view title, ClosedHandler onClosed) = 0;
    virtual void SetProgress(int percent) = 0;
    virtual void Close(int result) = 0;
    virtual bool IsOpen() const = 0;
};

// A box without a screen: remembers what it was told; Cancel plays the user's button.
class HeadlessProgressBox final : public ProgressBox {
public:
    void Open(std::string_view title, ClosedHandler onClosed) override;
    void SetProgress(int percent) override;
    void Close(int result) override;
    bool IsOpen() const override { return open_; }

    void Cancel() { Close(kProgressCancelled); }
    const std::string& Title() const { return title_; }
    int Progress() const { return progress_; }
    const std::vector<int>& ProgressHistory() const { return history_; }
    int LastResult() const { return lastResult_; }

private:
    bool open_ = false;
    std::string title_;
    int progress_ = 0;
    std::vector<int> history_;
    int lastResult_ = 0;
    ClosedHandler onClosed_;
};

}  // namespace corvale
