/*
 * Builds and runs a GStreamer pipeline for one camera request: it picks one of the camera's
 * formats, routes frames through the starsift element into an appsink, and reports frames,
 * measurements and health to the registered sinks. Start releases any old pipeline and calls
 * Build, which makes the source (a V4L2 element, a parsed element description, or an appsrc filled
 * by a GrayFrameFeeder thread), queries its caps, chooses a capability and links the elements with
 * as many converters as the caps need. Frames reach OnNewSample on the streaming thread, and
 * errors and measurements reach the synchronous bus handler. Both share health_ under healthLock_.
 * Teardown joins the feeding thread before it releases the pipeline under graphLock_.
 */
#include "corvale/capture/gst_video_capture.h"

#include <gst/app/gstappsrc.h>
#include <gst/video/video.h>

#include <time.h>

#include <cstdlib>

#include "corvale/capture/gst_capabilities.h"
#include "corvale/capture/starsift_plugin_path.h"
#include "corvale/capture/v4l2_controls.h"
#include "platform/c_format.h"
#include "starsift/engine/mode_flags.h"
#include "starsift/filter/gst_measurement_message.h"

namespace corvale {

namespace {

constexpr const char* kNoDeviceMessage =
    "No video capture device was detected on your system.\r\n\r\nCorvale requires a functional "
    "video capture device, such\r\nas a USB web camera.  Video capture will be disabled.";
constexpr const char* kNoSizeMessage =
    "Could not find a camera that supports requested image size.\r\n\r\n";
constexpr const char* kNoStarsiftMessage =
    "Could not install Starsift.\nPlease make sure the GStreamer plugin libgststarsift.so is "
    "installed (starsift element not found).";
constexpr const char* kNoRunMessage =
    "Could not run graph\nIf running two cameras, try starting this one first";

// Serves as the upper bound for capture times in OnNewSample and as the fallback when a buffer has
// no usable timestamp.
std::int64_t MonotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// rfind from position 0 can only match at the start, so "v4l2:/dev/video0" matches "v4l2:" and
// "xv4l2:..." does not.
bool StartsWith(const std::string& text, const char* prefix) {
    return text.rfind(prefix, 0) == 0;
}

// Links two elements only when their pads can agree on caps now, as a direct connection that
// refuses a media type fails.
bool TryLink(GstElement* from, GstElement* to) {
    // Only static pads named "src" and "sink" are tried; an element without them is never linked
    // here. Both references are dropped whatever the outcome.
    GstPad* src = gst_element_get_static_pad(from, "src");
    GstPad* sink = gst_element_get_static_pad(to, "sink");
    bool linked = false;
    if (src != nullptr && sink != nullptr) {
        // With caps checked at link time, an incompatible pair fails right here instead of during
        // negotiation, so LinkThroughFilter can still try another arrangement.
        linked = gst_pad_link_full(src, sink, GST_PAD_LINK_CHECK_CAPS) == GST_PAD_LINK_OK;
    }
    if (src != nullptr) {
        gst_object_unref(src);
    }
    if (sink != nullptr) {
        gst_object_unref(sink);
    }
    return linked;
}

// Accepts null so that a failed AddConverter can still be unwound by the same calls.
void Unlink(GstElement* from, GstElement* to) {
    if (from != nullptr && to != nullptr) {
        gst_element_unlink(from, to);
    }
}

GstElement* AddConverter(GstElement* pipeline, const char* name) {
    // Null when the videoconvert plugin is missing; each caller checks for that before linking.
    GstElement* converter = gst_element_factory_make("videoconvert", name);
    if (converter != nullptr) {
        gst_bin_add(GST_BIN(pipeline), converter);
    }
    return converter;
}

// The element goes to NULL before removal so that it gives up its resources, and the reference is
// cleared so later code sees no converter.
void RemoveElement(GstElement* pipeline, GstElement*& element) {
    if (element != nullptr) {
        gst_element_set_state(element, GST_STATE_NULL);
        gst_bin_remove(GST_BIN(pipeline), element);
        element = nullptr;
    }
}

}  // namespace

GstVideoCapture::GstVideoCapture(const CaptureRequest& request,
                                 std::unique_ptr<GrayFrameFeeder> feeder)
    : request_(request), feeder_(std::move(feeder)) {
    // Only the first instance in a process initialises the library; later instances reuse it.
    if (!gst_is_initialized()) {
        gst_init(nullptr, nullptr);
    }
}

GstVideoCapture::~GstVideoCapture() {
    Teardown(false);
}

void GstVideoCapture::Log(const std::string& text) {
    if (request_.log != nullptr) {
        request_.log->Write(text);
    }
}

// Logs the optional line, records the result for LastResult, copies the user-facing message and
// returns false, so callers can simply write `return Fail(...)`. Start then tears down whatever
// Build left behind.
bool GstVideoCapture::Fail(std::int32_t result, const char* line, const std::string& message,
                           std::string* error) {
    if (line != nullptr) {
        Log(line);
    }
    lastResult_ = result;
    if (error != nullptr) {
        *error = message;
    }
    return false;
}

bool GstVideoCapture::Start(std::string* error) {
    // A second Start releases the running pipeline first. stopping_ is cleared so that the new
    // feeding thread loops, and frame indices begin again at 0.
    if (pipeline_ != nullptr) {
        Stop();
    }
    stopping_ = false;
    {
        std::lock_guard<std::mutex> guard(healthLock_);
        health_.running = false;
    }
    frameIndex_ = 0;
    if (!Build(error)) {
        Teardown(false);
        return false;
    }
    return true;
}

GstElement* GstVideoCapture::MakeSource(std::string* error) {
    const std::string& id = request_.camera.id;
    // The feeder is opened first because its size and rate go into the appsrc caps. feederOpen_
    // tells Teardown that Close is owed.
    if (feeder_) {
        if (!feeder_->Open(error)) {
            return nullptr;
        }
        feederOpen_ = true;
        width_ = feeder_->Width();
        height_ = feeder_->Height();
        GstElement* appsrc = gst_element_factory_make("appsrc", "Cap");
        if (appsrc == nullptr) {
            return nullptr;
        }
        gint numerator = 0;
        gint denominator = 1;
        // 30.0 becomes 30/1 and 0.5 becomes 1/2.
        gst_util_double_to_fraction(feeder_->FramesPerSecond(), &numerator, &denominator);
        GstCaps* caps = gst_caps_new_simple(
            "video/x-raw", "format", G_TYPE_STRING, "GRAY8", "width", G_TYPE_INT, width_, "height",
            G_TYPE_INT, height_, "framerate", GST_TYPE_FRACTION, numerator, denominator, nullptr);
        // A live source that never blocks its feeder: when the pipeline falls behind, the
        // oldest queued frames go.
        g_object_set(appsrc, "caps", caps, "is-live", TRUE, "format", GST_FORMAT_TIME,
                     "do-timestamp", TRUE, "block", FALSE, "max-buffers", guint64{2}, "leaky-type",
                     2, nullptr);
        gst_caps_unref(caps);
        return appsrc;
    }
    if (StartsWith(id, "v4l2:")) {
        GstElement* source = gst_element_factory_make("v4l2src", "Cap");
        if (source != nullptr) {
            // substr(5) drops the prefix, so "v4l2:/dev/video0" sets the device "/dev/video0".
            g_object_set(source, "device", id.substr(5).c_str(), nullptr);
        }
        return source;
    }
    if (StartsWith(id, "gst:")) {
        GError* parseError = nullptr;
        // TRUE ghosts the unlinked pads, so a description such as a single source element gets a
        // "src" pad on the bin. Build later looks that pad up by name.
        GstElement* bin = gst_parse_bin_from_description(id.substr(4).c_str(), TRUE, &parseError);
        if (parseError != nullptr) {
            // A description with an error may still give a half-built bin: never use it.
            if (error != nullptr) {
                *error = parseError->message;
            }
            g_error_free(parseError);
            if (bin != nullptr) {
                // Sinking and then unreffing releases a floating bin that nobody owns.
                gst_object_unref(gst_object_ref_sink(bin));
            }
            return nullptr;
        }
        if (bin != nullptr) {
            gst_object_set_name(GST_OBJECT(bin), "Cap");
        }
        return bin;
    }
    // Any id without a known prefix, and any id when no feeder exists, ends here.
    if (error != nullptr) {
        *error = "unknown camera " + id;
    }
    return nullptr;
}

bool GstVideoCapture::Build(std::string* error) {
    Log("ISG starting");
    // pipeline_ is assigned before any later failure, so Teardown can release whatever was added
    // to it.
    pipeline_ = gst_pipeline_new("capture");
    if (pipeline_ == nullptr) {
        Log(FormatC("Create filter graph hr %x", static_cast<unsigned>(kCaptureFailed)));
        return Fail(kCaptureFailed, nullptr, "Could not create filter graph", error);
    }
    GstBus* bus = gst_pipeline_get_bus(GST_PIPELINE(pipeline_));
    // The handler holds a raw this pointer, so Teardown unregisters it before the pipeline is
    // released.
    gst_bus_set_sync_handler(bus, &GstVideoCapture::OnBusMessage, this, nullptr);
    gst_object_unref(bus);

    std::string why;
    source_ = MakeSource(&why);
    if (source_ == nullptr) {
        Log("No video device found");
        // The feeder or parse error, when one exists, goes only to the log; the caller gets the
        // generic message.
        return Fail(kCaptureFailed, why.empty() ? nullptr : why.c_str(), kNoDeviceMessage, error);
    }
    // When the add fails, the bin never took the floating reference, so it is sunk and dropped
    // here.
    if (!gst_bin_add(GST_BIN(pipeline_), source_)) {
        gst_object_unref(gst_object_ref_sink(source_));
        source_ = nullptr;
        return Fail(kCaptureFailed, "Could not add capture device to graph",
                    "Could not put capture device in graph", error);
    }
    // Held until Build returns, so a Teardown from another thread waits until the graph is either
    // complete or abandoned.
    std::lock_guard<std::mutex> graph(graphLock_);

    // The formats the camera offers, with the device open.
    GstCaps* offered = nullptr;
    if (feeder_) {
        g_object_get(source_, "caps", &offered, nullptr);  // what the feeder delivers
    } else if (gst_element_set_state(source_, GST_STATE_READY) != GST_STATE_CHANGE_FAILURE) {
        GstPad* pad = gst_element_get_static_pad(source_, "src");
        if (pad != nullptr) {
            offered = gst_pad_query_caps(pad, nullptr);
            gst_object_unref(pad);
        }
    }
    if (offered == nullptr || gst_caps_is_empty(offered)) {
        if (offered != nullptr) {
            gst_caps_unref(offered);
        }
        return Fail(kCaptureFailed, "Failed in find video interface with null",
                    "Cannot find good video pin", error);
    }
    const FormatTarget target{request_.width, request_.height, request_.framesPerSecond};
    // A size range contributes the size nearest the target, so a camera with a 320..1280 width
    // range and a 640 target offers 640.
    const std::vector<GstCapability> capabilities = CapabilitiesOfCaps(offered, target);
    gchar* offeredText = gst_caps_to_string(offered);
    Log(std::string("Camera caps ") + offeredText);
    g_free(offeredText);
    gst_caps_unref(offered);
    Log(FormatC("NumCaps %d", static_cast<int>(capabilities.size())));
    Log(FormatC("target width, height, npix, rate %d %d %lld %f", target.width, target.height,
                static_cast<long long>(target.width) * target.height, target.framesPerSecond));

    std::vector<VideoCapability> formats;
    for (const GstCapability& c : capabilities) {
        formats.push_back(c.format);
    }
    // The index refers to capabilities as well, because formats is copied from it in the same
    // order.
    const FormatChoice choice = ChooseFormat(formats, target, request_.log);
    if (choice.index < 0) {
        return Fail(kCaptureFailed, "did not gotit", kNoSizeMessage, error);
    }
    const GstCapability& chosen = capabilities[static_cast<std::size_t>(choice.index)];
    Log(choice.compatibleSeen ? "Got compatible format"
                              : "Video format is not compatible but hoping for conversion");
    Log(FormatC("Setting final best format %d", choice.index));
    Log(FormatC("Final Best: %d %d %d %s %f", chosen.format.bitsPerPixel, chosen.format.width,
                chosen.format.height, chosen.format.subtype.c_str(), choice.rate));
    // The interval is in 100 ns units, so 30 fps is 333333.
    GstCaps* fixed = FixedCapsOf(chosen, choice.interval, target.framesPerSecond);
    GstElement* capsFilter = gst_element_factory_make("capsfilter", "CameraFormat");
    g_object_set(capsFilter, "caps", fixed, nullptr);
    gst_caps_unref(fixed);
    gst_bin_add(GST_BIN(pipeline_), capsFilter);
    Log(FormatC("Set final best format, hr=%x", 0u));
    // std::abs keeps the sizes positive whatever sign the capability carries; orientation comes
    // from choice.topDown instead.
    width_ = std::abs(chosen.format.width);
    height_ = std::abs(chosen.format.height);
    rate_ = choice.rate;
    topDown_ = choice.topDown;
    Log(FormatC("Deleted media type and set scope camera to %d x %d", width_, height_));

    // The starsift element is created only after EnsureStarsiftElement succeeds; otherwise filter_
    // stays null.
    if (!EnsureStarsiftElement() ||
        (filter_ = gst_element_factory_make("starsift", "Starsift")) == nullptr) {
        return Fail(kCaptureFailed, "starsift element not found", kNoStarsiftMessage, error);
    }
    gst_bin_add(GST_BIN(pipeline_), filter_);
    g_object_set(filter_, "post-messages", TRUE, nullptr);  // the per-frame star
    gpointer engine = nullptr;
    // The engine pointer is borrowed from the filter, and Teardown clears it before the pipeline
    // (and the filter) is released.
    g_object_get(filter_, "istarsift", &engine, nullptr);
    engine_ = static_cast<starsift::IStarsift*>(engine);
    if (engine_ == nullptr || engine_->SetFrameSize(width_, height_) != starsift::S_OK) {
        engine_ = nullptr;
        // A distinct result lets callers tell a refused size from other failures through
        // LastResult.
        return Fail(kCaptureSizeRefused, "Could not set size for Starsift",
                    "Could not set size for Starsift.  Try different camera width/height.", error);
    }
    if (request_.lockRadius > 0) {
        engine_->SetLockRadius(request_.lockRadius);
    }
    if (topDown_) {
        Log("Setting allow upsidedown");
        std::uint32_t flags = 0;
        engine_->GetModeFlags(&flags);
        // Other mode flags are read first and kept; only AllowUpsideDown is added.
        engine_->SetModeFlags(flags | starsift::ModeFlags::AllowUpsideDown);
    }
    Log("Set size and radius");

    appsink_ = gst_element_factory_make("appsink", "Output");
    GstCaps* bgrx = gst_caps_from_string("video/x-raw, format=(string)BGRx");
    // sync FALSE delivers frames as soon as they arrive. One buffer with drop enabled keeps only
    // the newest frame, so a slow frame sink loses frames instead of stalling the filter.
    g_object_set(appsink_, "caps", bgrx, "sync", FALSE, "max-buffers", 1u, "drop", TRUE,
                 "enable-last-sample", FALSE, nullptr);
    gst_caps_unref(bgrx);
    // Zero-initialised so that only new_sample is set; the other callbacks stay null.
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = &GstVideoCapture::OnNewSample;
    gst_app_sink_set_callbacks(GST_APP_SINK(appsink_), &callbacks, this, nullptr);
    gst_bin_add(GST_BIN(pipeline_), appsink_);

    // The capsfilter forces the chosen fixed format onto the source, so this link is where the
    // camera commits to it.
    if (!gst_element_link(source_, capsFilter)) {
        return Fail(kCaptureFailed, "Cannot find capture pin", "Cannot find capture pin", error);
    }
    // The camera's output as the filter sees it: compressed frames are decoded first.
    GstElement* cameraOutput = capsFilter;
    // Motion JPEG is decoded to raw video before any converter or the filter sees it.
    if (chosen.mediaType == kJpegMediaType) {
        GstElement* decoder = gst_element_factory_make("jpegdec", "Decoder");
        if (decoder == nullptr) {
            return Fail(kCaptureFailed, "jpegdec element not found", kNoRunMessage, error);
        }
        gst_bin_add(GST_BIN(pipeline_), decoder);
        if (!gst_element_link(capsFilter, decoder)) {
            return Fail(kCaptureFailed, "Cannot link the decoder", kNoRunMessage, error);
        }
        cameraOutput = decoder;
    }
    const bool rendered = LinkThroughFilter(cameraOutput);
    Log(rendered ? "Rendered starsift output" : "Failed to render starsift output");
    Log("done trying to install cam");

    if (!rendered) {
        Log(FormatC("Could not run graph, error %d", static_cast<int>(kCaptureFailed)));
        return Fail(kCaptureFailed, nullptr, kNoRunMessage, error);
    }
    {
        // Running from here on, so that a failure while it starts is counted.
        std::lock_guard<std::mutex> guard(healthLock_);
        health_.running = true;
    }
    // Because running was set just above, a bus error raised while the state changes is counted as
    // a fault.
    if (gst_element_set_state(pipeline_, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        Log(FormatC("Could not run graph, error %d", static_cast<int>(kCaptureFailed)));
        return Fail(kCaptureFailed, nullptr, kNoRunMessage, error);
    }
    if (feeder_) {
        // The feeding thread starts only after the pipeline is playing, so its first push finds a
        // running appsrc.
        feeding_ = std::thread([this] { FeedLoop(); });
    }
    Log("running graph");
    Log("ISG completed");
    lastResult_ = 0;
    return true;
}

// The connection attempts in their order: directly; a converter after the filter; one before
// it; one on each side.
bool GstVideoCapture::LinkThroughFilter(GstElement* camera) {
    // Reset so that Converters reports this build, even if an earlier attempt counted one.
    converters_ = 0;
    if (TryLink(camera, filter_)) {
        if (TryLink(filter_, appsink_)) {
            return true;
        }
        Log("Render of starsift output failed, adding ColorSpaceConverter1");
        converter1_ = AddConverter(pipeline_, "ColorSpaceConverter1");
        if (converter1_ != nullptr && TryLink(filter_, converter1_) &&
            TryLink(converter1_, appsink_)) {
            converters_ = 1;
            return true;
        }
        // The first attempt is undone so the camera's src and the filter's sink pads are free for
        // the chain through ColorSpaceConverter1.
        Unlink(filter_, converter1_);
        Unlink(camera, filter_);
        RemoveElement(pipeline_, converter1_);
    } else {
        Log("Connect cam -> starsift failed");
    }
    Log("Failed cam -> gf so trying cam -> csc1 -> gf.  First add csc1");
    converter1_ = AddConverter(pipeline_, "ColorSpaceConverter1");
    // Elements left linked or added after a failure are released with the pipeline by Teardown.
    if (converter1_ == nullptr || !TryLink(camera, converter1_)) {
        Log("Connect cam -> ColorSpaceConverter1 failed");
        return false;
    }
    if (!TryLink(converter1_, filter_)) {
        Log("Connect ColorSpaceConverter1 -> starsift failed");
        return false;
    }
    converters_ = 1;
    if (TryLink(filter_, appsink_)) {
        return true;
    }
    Log("Render of starsift output failed, adding ColorSpaceConverter2");
    converter2_ = AddConverter(pipeline_, "ColorSpaceConverter2");
    // If this also fails, the filter has no route to the appsink and Build reports that the graph
    // cannot run.
    if (converter2_ != nullptr && TryLink(filter_, converter2_) && TryLink(converter2_, appsink_)) {
        converters_ = 2;
        return true;
    }
    return false;
}

void GstVideoCapture::Stop() {
    Teardown(true);
}

void GstVideoCapture::Teardown(bool logged) {
    if (logged) {
        Log("in clear graphs");
    }
    {
        // Marked as not running first, so errors posted while the pipeline shuts down are not
        // counted as faults.
        std::lock_guard<std::mutex> guard(healthLock_);
        health_.running = false;
    }
    stopping_ = true;
    if (feeder_) {
        // Wakes a feeder blocked in NextFrame, so that the join below cannot wait on a frame that
        // never comes.
        feeder_->Interrupt();
    }
    if (feeding_.joinable()) {
        // Joined before the pipeline goes, so the thread never pushes into a freed appsrc.
        feeding_.join();
    }
    std::lock_guard<std::mutex> graph(graphLock_);
    engine_ = nullptr;
    if (pipeline_ != nullptr) {
        if (logged) {
            Log("have graph");
        }
        // NULL stops the streaming threads, so no sample or bus callback runs once the state
        // change returns.
        gst_element_set_state(pipeline_, GST_STATE_NULL);
        if (filter_ != nullptr && logged) {
            Log("stop");
            Log("remove filter");
            Log("done");
        }
        GstBus* bus = gst_pipeline_get_bus(GST_PIPELINE(pipeline_));
        gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
        gst_object_unref(bus);
        gst_object_unref(pipeline_);
        pipeline_ = nullptr;
        // These pointers were borrowed from the pipeline, which owned the elements and released
        // them on unref.
        source_ = nullptr;
        filter_ = nullptr;
        converter1_ = nullptr;
        converter2_ = nullptr;
        appsink_ = nullptr;
        if (logged) {
            Log("release graph");
        }
    }
    // The feeder is closed only after its thread has been joined, and only if Open succeeded.
    if (feederOpen_) {
        feeder_->Close();
        feederOpen_ = false;
    }
    if (logged) {
        Log("done clear graphs");
    }
}

// Runs on feeding_: it pulls gray frames, copies them into buffers for the appsrc, and exits when
// stopping_ is set or the feeder reports the camera lost.
void GstVideoCapture::FeedLoop() {
    std::vector<std::uint8_t> gray;
    std::string lastFault;
    GstAppSrc* appsrc = GST_APP_SRC(source_);
    // GRAY8 has one byte per pixel, so 640 x 480 needs 307200 bytes.
    const std::size_t frameBytes =
        static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_);
    while (!stopping_) {
        switch (feeder_->NextFrame(gray)) {
            case GrayFrameFeeder::Next::kFrame: {
                // Every mismatched frame counts as a fault and is dropped.
                if (gray.size() != frameBytes) {
                    RecordFault("the camera changed its frame size");
                    break;
                }
                GstBuffer* buffer = gst_buffer_new_allocate(nullptr, frameBytes, nullptr);
                gst_buffer_fill(buffer, 0, gray.data(), frameBytes);
                // The appsrc takes ownership of the buffer, so it is not unreffed here.
                gst_app_src_push_buffer(appsrc, buffer);
                // After a good frame, the same failure is counted again when it recurs.
                lastFault.clear();
                break;
            }
            case GrayFrameFeeder::Next::kFailed: {
                const std::string why = feeder_->LastError();
                // A failure that repeats with the same text counts once until a frame arrives or
                // the text changes.
                if (why != lastFault) {
                    RecordFault(why);
                    lastFault = why;
                }
                break;
            }
            case GrayFrameFeeder::Next::kLost: {
                std::lock_guard<std::mutex> guard(healthLock_);
                // A fault is counted only if capture was still running; the thread then ends, and
                // only a new Start feeds frames again.
                if (health_.running) {
                    health_.running = false;
                    ++health_.faults;
                    health_.lastError = feeder_->LastError();
                }
                return;
            }
            case GrayFrameFeeder::Next::kNone:
                // Nothing arrived in time; the loop checks stopping_ and asks again.
                break;
        }
    }
}

void GstVideoCapture::RecordFault(const std::string& text) {
    std::lock_guard<std::mutex> guard(healthLock_);
    ++health_.faults;
    health_.lastError = text;
}

GstBusSyncReply GstVideoCapture::OnBusMessage(GstBus* /*bus*/, GstMessage* message, gpointer data) {
    // Runs on whichever thread posts the message. Errors and end of stream become the health error
    // text, and element messages become measurements.
    auto* self = static_cast<GstVideoCapture*>(data);
    std::string text;
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
        GError* error = nullptr;
        gchar* debug = nullptr;
        gst_message_parse_error(message, &error, &debug);
        text = error != nullptr ? error->message : "stream error";
        if (GST_MESSAGE_SRC_NAME(message) != nullptr) {
            // A message from the element "Cap" with the text "busy" becomes "Cap: busy".
            text = std::string(GST_MESSAGE_SRC_NAME(message)) + ": " + text;
        }
        g_clear_error(&error);
        g_free(debug);
    } else if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS) {
        text = "the camera stopped sending frames (end of stream)";
    } else if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ELEMENT) {
        // Posted synchronously by the filter on the streaming thread, so it belongs to exactly
        // the frame just analysed, however the sink behind it drops or queues frames.
        starsift::FrameMeasurement measurement;
        if (starsift::MeasurementOfStructure(gst_message_get_structure(message), &measurement)) {
            std::lock_guard<std::mutex> guard(self->measurementLock_);
            if (self->measurementSink_) {
                // The message carries no frame time, so the sink receives kNoFrameTime.
                self->measurementSink_(measurement, kNoFrameTime);
            }
        }
    }
    if (!text.empty()) {
        // One failure posts several messages; the first names the cause.
        std::lock_guard<std::mutex> guard(self->healthLock_);
        if (self->health_.running) {
            self->health_.running = false;
            ++self->health_.faults;
            self->health_.lastError = text;
        }
    }
    // Nobody reads this bus: what matters is kept above. A dropped message is ours to release.
    gst_message_unref(message);
    return GST_BUS_DROP;
}

// Called on the streaming thread for each sample the appsink keeps. It maps the BGRx buffer, hands
// a borrowed view to the frame sink and updates the delivery counters.
GstFlowReturn GstVideoCapture::OnNewSample(GstAppSink* sink, gpointer data) {
    auto* self = static_cast<GstVideoCapture*>(data);
    GstSample* sample = gst_app_sink_pull_sample(sink);
    if (sample == nullptr) {
        return GST_FLOW_OK;
    }
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    GstVideoInfo info;
    GstMapInfo map;
    if (buffer != nullptr && gst_video_info_from_caps(&info, gst_sample_get_caps(sample)) &&
        gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        VideoFrame frame;
        frame.bgrx = map.data;
        frame.width = GST_VIDEO_INFO_WIDTH(&info);
        frame.height = GST_VIDEO_INFO_HEIGHT(&info);
        // The stride from the caps is the default; a video meta, when present, overrides it with
        // the stride the producer actually used.
        frame.strideBytes = GST_VIDEO_INFO_PLANE_STRIDE(&info, 0);
        if (GstVideoMeta* meta = gst_buffer_get_video_meta(buffer)) {
            frame.strideBytes = meta->stride[0];
        }
        // frameIndex_ is written only here and in Start, so it counts the frames delivered in this
        // run.
        frame.index = self->frameIndex_++;
        const std::int64_t now = MonotonicNs();
        // Base time plus PTS gives the clock time of the frame, e.g. 5 s + 2 s = 7 s.
        frame.captureTimeNs =
            GST_BUFFER_PTS_IS_VALID(buffer)
                ? static_cast<std::int64_t>(gst_element_get_base_time(GST_ELEMENT(sink)) +
                                            GST_BUFFER_PTS(buffer))
                : now;
        // A time in the future or at or below zero is replaced by the current monotonic time.
        if (frame.captureTimeNs > now || frame.captureTimeNs <= 0) {
            frame.captureTimeNs = now;
        }
        {
            std::lock_guard<std::mutex> guard(self->sinkLock_);
            if (self->sink_) {
                // frame.bgrx points into the mapped buffer, which is unmapped right after, so the
                // sink must copy what it keeps.
                self->sink_(frame);
            }
        }
        gst_buffer_unmap(buffer, &map);
        std::lock_guard<std::mutex> guard(self->healthLock_);
        ++self->health_.framesDelivered;
        self->health_.lastFrameTimeNs = frame.captureTimeNs;
    }
    gst_sample_unref(sample);
    return GST_FLOW_OK;
}

CaptureHealth GstVideoCapture::Health() const {
    std::lock_guard<std::mutex> guard(healthLock_);
    // Returns a copy taken under the lock, so readers never see a half-updated record.
    return health_;
}

void GstVideoCapture::SetFrameSink(FrameSink sink) {
    std::lock_guard<std::mutex> guard(sinkLock_);
    sink_ = std::move(sink);
}

void GstVideoCapture::SetMeasurementSink(MeasurementSink sink) {
    std::lock_guard<std::mutex> guard(measurementLock_);
    measurementSink_ = std::move(sink);
}

// -1 for feeder and element-description sources, and whatever "device-fd" reports for a V4L2
// source.
int GstVideoCapture::DeviceFd() const {
    if (source_ == nullptr || !StartsWith(request_.camera.id, "v4l2:")) {
        return -1;
    }
    gint fd = -1;
    g_object_get(source_, "device-fd", &fd, nullptr);
    return fd;
}

ControlRange GstVideoCapture::Exposure() {
    // Feeder cameras answer for themselves; V4L2 sources go through the device's controls.
    if (feeder_) {
        return feeder_->Exposure();
    }
    return ReadV4l2Exposure(DeviceFd());
}

bool GstVideoCapture::SetExposure(double milliseconds) {
    if (feeder_) {
        return feeder_->SetExposure(milliseconds);
    }
    return SetV4l2Exposure(DeviceFd(), milliseconds);
}

ControlRange GstVideoCapture::Gain() {
    if (feeder_) {
        return feeder_->Gain();
    }
    return ReadV4l2Gain(DeviceFd());
}

bool GstVideoCapture::SetGain(double value) {
    if (feeder_) {
        return feeder_->SetGain(value);
    }
    return SetV4l2Gain(DeviceFd(), value);
}

}  // namespace corvale
