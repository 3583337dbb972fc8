#pragma once

#include <gst/gst.h>
#include <gst/video/video.h>

#include <cstdint>
#include <string>
#include <vector>

#include "starsift/filter/istarsift.h"

namespace starsift::gsttest {

// Initialises GStreamer once for the process: a registry file of the test build instead of
// the user's cache, no extra plugin folders, the engine's documents folder in a private
// temporary folder, and the element registered from the test program itself.
void InitGstreamer();

// A buffer of |format| whose luminance (or every colour channel) is the gray picture; chroma
// and padding bytes hold values that differ from it, so a misread byte shows.
GstBuffer* RenderFrame(GstVideoFormat format, int width, int height,
                       const std::vector<uint8_t>& gray);

GstCaps* RawCaps(GstVideoFormat format, int width, int height);

// appsrc ! <middle> ! appsink, with the element named "sift" when |middle| holds one.
class AppPipeline {
public:
    explicit AppPipeline(const std::string& middle = "starsift name=sift");
    ~AppPipeline();
    AppPipeline(const AppPipeline&) = delete;
    AppPipeline& operator=(const AppPipeline&) = delete;

    bool valid() const { return pipeline_ != nullptr; }
    // Sets the caps of what follows and starts the pipeline.
    void SetCaps(GstCaps* caps);
    bool Play();
    GstFlowReturn Push(GstBuffer* buffer);
    // The next output sample (a failure guard, not a timing: waits at most ten seconds).
    GstSample* Pull();
    // Element messages named |name| posted so far.
    std::vector<GstMessage*> TakeElementMessages(const char* name);
    // The text of every error or warning posted so far.
    std::string TakeProblems();

    GstElement* sift() const { return sift_; }
    IStarsift* filter() const;

private:
    GstElement* pipeline_ = nullptr;
    GstElement* source_ = nullptr;
    GstElement* sink_ = nullptr;
    GstElement* sift_ = nullptr;
};

// Runs a gst-launch style description to its end; returns "EOS" or the error text.
std::string RunToEnd(const std::string& description);

}  // namespace starsift::gsttest
