/*
 * A progress box without a screen that records its title, each progress value and the last result.
 * Close runs the handler given to Open at most once per opening.
 */
#include "corvale/guiding/progress_box.h"

#include <utility>

namespace corvale {

void HeadlessProgressBox::Open(std::string_view title, ClosedHandler onClosed) {
    open_ = true;
    title_ = title;
    progress_ = 0;
    history_.clear();
    onClosed_ = std::move(onClosed);
}

void HeadlessProgressBox::SetProgress(int percent) {
    progress_ = percent;
    history_.push_back(percent);
}

void HeadlessProgressBox::Close(int result) {
    if (!open_) {
        return;
    }
    open_ = false;
    lastResult_ = result;
    // The handler is taken out and cleared before it is called. A handler that reopens the box, or
    // closes it again, therefore cannot trigger itself a second time.
    ClosedHandler handler = std::move(onClosed_);
    onClosed_ = nullptr;
    if (handler) {
        handler(result);
    }
}

}  // namespace corvale
