#pragma once

#include <memory>

class QGuiApplication;

namespace starsift {

// Provides the QGuiApplication that text drawing needs in programs and tests without a window
// system: when the process has no Qt application yet it creates one, on the "offscreen"
// platform unless QT_QPA_PLATFORM names another. Create it on the main thread, before any
// conversion, and keep it for as long as conversions run; it does nothing when the process
// already has an application.
class HeadlessGuiApplication {
public:
    HeadlessGuiApplication();
    ~HeadlessGuiApplication();
    HeadlessGuiApplication(const HeadlessGuiApplication&) = delete;
    HeadlessGuiApplication& operator=(const HeadlessGuiApplication&) = delete;

private:
    int argc_ = 1;
    char name_[16] = "starsift";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QGuiApplication> application_;
};

}  // namespace starsift
