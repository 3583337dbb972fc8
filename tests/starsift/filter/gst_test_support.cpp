/*
 * Helpers behind the element tests. InitGstreamer prepares GStreamer once per process, with a
 * private documents folder, a test registry and the starsift plugin registered statically;
 * AppPipeline and RunToEnd call it first, so tests may build pipelines in any order. RawCaps and
 * RenderFrame turn a packed gray picture into caps and a buffer of a chosen raw format.
 * AppPipeline wraps appsrc ! middle ! appsink with push, pull and bus-draining methods. RunToEnd
 * plays a parsed pipeline until EOS or an error and reports the outcome as text.
 */
#include "gst_test_support.h"

#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "filter_fixture.h"
#include "starsift/filter/gst_starsift.h"

namespace starsift::gsttest {
namespace {

// Every byte that a fill function does not write keeps this filler: row padding, the x byte of
// BGRx and the chroma planes of the planar formats.
constexpr guint8 kFiller = 0xA5;
// Pull gives up after this long and returns null, so a stalled pipeline does not hang a test.
constexpr GstClockTime kPullGuard = 10 * GST_SECOND;

// Static registration lets gst_element_factory_make find starsift without a plugin file on disk.
void RegisterElement() {
    gst_plugin_register_static(GST_VERSION_MAJOR, GST_VERSION_MINOR, "starsift",
                               "Star analysis filter (registered by the tests)",
                               gst_starsift_plugin_init, "6.1.0", "Proprietary", "corvale",
                               "Corvale", "https://corvale.invalid/");
}

void FillColour(GstVideoFrame* frame, const std::vector<uint8_t>& gray) {
    const int width = GST_VIDEO_FRAME_WIDTH(frame);
    // The pixel stride is 3 for BGR and 4 for BGRx; all three colour bytes get the gray value.
    const int pixelStride = GST_VIDEO_FRAME_COMP_PSTRIDE(frame, 0);
    auto* data = static_cast<uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(frame, 0));
    for (int row = 0; row < GST_VIDEO_FRAME_HEIGHT(frame); ++row) {
        uint8_t* line = data + static_cast<ptrdiff_t>(row) * GST_VIDEO_FRAME_PLANE_STRIDE(frame, 0);
        for (int column = 0; column < width; ++column) {
            const uint8_t g = gray[static_cast<size_t>(row * width + column)];
            std::memset(line + column * pixelStride, g, 3);
        }
    }
}

void FillYuy2(GstVideoFrame* frame, const std::vector<uint8_t>& gray) {
    const int width = GST_VIDEO_FRAME_WIDTH(frame);
    auto* data = static_cast<uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(frame, 0));
    for (int row = 0; row < GST_VIDEO_FRAME_HEIGHT(frame); ++row) {
        uint8_t* line = data + static_cast<ptrdiff_t>(row) * GST_VIDEO_FRAME_PLANE_STRIDE(frame, 0);
        for (int column = 0; column < width; ++column) {
            line[column * 2] = gray[static_cast<size_t>(row * width + column)];
            // Luma sits at the even bytes. The chroma bytes alternate between 60 and 200, away
            // from neutral, so any chroma reaching the output would change the compared gray.
            line[column * 2 + 1] = column % 2 == 0 ? 60 : 200;
        }
    }
}

void FillLuminance(GstVideoFrame* frame, const std::vector<uint8_t>& gray) {
    const int width = GST_VIDEO_FRAME_WIDTH(frame);
    auto* data = static_cast<uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(frame, 0));
    // Only plane 0, the luma or gray plane, is copied, row by row to respect the plane stride.
    for (int row = 0; row < GST_VIDEO_FRAME_HEIGHT(frame); ++row) {
        std::memcpy(data + static_cast<ptrdiff_t>(row) * GST_VIDEO_FRAME_PLANE_STRIDE(frame, 0),
                    gray.data() + static_cast<size_t>(row * width), static_cast<size_t>(width));
    }
}

}  // namespace

void InitGstreamer() {
    static std::once_flag once;
    static filtertest::TempFolder* documents = nullptr;
    // The environment is set before gst_init, which reads it. The documents folder lives until
    // exit, when the atexit handler deletes it and so removes the folder.
    std::call_once(once, [] {
        documents = new filtertest::TempFolder();
        setenv("XDG_DOCUMENTS_DIR", documents->path().c_str(), 1);
        setenv("GST_REGISTRY", STARSIFT_TEST_REGISTRY, 1);
        // Clearing GST_PLUGIN_PATH keeps plugins from extra directories named in the environment
        // out of the test registry.
        unsetenv("GST_PLUGIN_PATH");
        gst_init(nullptr, nullptr);
        RegisterElement();
        std::atexit([] { delete documents; });
    });
}

GstCaps* RawCaps(GstVideoFormat format, int width, int height) {
    GstVideoInfo info;
    gst_video_info_set_format(&info, format, static_cast<guint>(width), static_cast<guint>(height));
    // Every caps built here carries 10/1, the rate the element tests expect back.
    GST_VIDEO_INFO_FPS_N(&info) = 10;
    GST_VIDEO_INFO_FPS_D(&info) = 1;
    return gst_video_info_to_caps(&info);
}

GstBuffer* RenderFrame(GstVideoFormat format, int width, int height,
                       const std::vector<uint8_t>& gray) {
    GstVideoInfo info;
    gst_video_info_set_format(&info, format, static_cast<guint>(width), static_cast<guint>(height));
    // The size comes from the video info, so it includes stride padding and every plane.
    GstBuffer* buffer = gst_buffer_new_allocate(nullptr, GST_VIDEO_INFO_SIZE(&info), nullptr);
    gst_buffer_memset(buffer, 0, kFiller, GST_VIDEO_INFO_SIZE(&info));
    GstVideoFrame frame;
    // On failure the buffer is released and null is returned. Otherwise the caller owns the
    // buffer, and Push hands that ownership to appsrc.
    if (!gst_video_frame_map(&frame, &info, buffer, GST_MAP_WRITE)) {
        gst_buffer_unref(buffer);
        return nullptr;
    }
    switch (format) {
        case GST_VIDEO_FORMAT_BGRx:
        case GST_VIDEO_FORMAT_BGR:
            FillColour(&frame, gray);
            break;
        case GST_VIDEO_FORMAT_YUY2:
            FillYuy2(&frame, gray);
            break;
        // GRAY8 and the planar YUV formats take the gray picture as their first plane.
        default:
            FillLuminance(&frame, gray);
            break;
    }
    gst_video_frame_unmap(&frame);
    return buffer;
}

AppPipeline::AppPipeline(const std::string& middle) {
    InitGstreamer();
    const std::string description =
        "appsrc name=src format=time ! " + middle + " ! appsink name=sink sync=false";
    GError* error = nullptr;
    pipeline_ =
        gst_parse_launch_full(description.c_str(), nullptr, GST_PARSE_FLAG_FATAL_ERRORS, &error);
    // With fatal errors, any parse or link problem leaves pipeline_ null, and valid pipelines are
    // never half built.
    if (error != nullptr) {
        g_error_free(error);
        if (pipeline_ != nullptr) {
            gst_object_unref(pipeline_);
            pipeline_ = nullptr;
        }
        return;
    }
    source_ = gst_bin_get_by_name(GST_BIN(pipeline_), "src");
    sink_ = gst_bin_get_by_name(GST_BIN(pipeline_), "sink");
    // Each lookup returns a new reference, released in the destructor; sift_ is null when no
    // element is named sift.
    sift_ = gst_bin_get_by_name(GST_BIN(pipeline_), "sift");
}

AppPipeline::~AppPipeline() {
    if (pipeline_ == nullptr) {
        return;
    }
    // The pipeline is set to NULL before the references are dropped, so streaming has stopped
    // first.
    gst_element_set_state(pipeline_, GST_STATE_NULL);
    for (GstElement* element : {source_, sink_, sift_}) {
        if (element != nullptr) {
            gst_object_unref(element);
        }
    }
    gst_object_unref(pipeline_);
}

void AppPipeline::SetCaps(GstCaps* caps) {
    gst_app_src_set_caps(GST_APP_SRC(source_), caps);
    // appsrc keeps its own reference, so this call takes ownership of caps from the caller.
    gst_caps_unref(caps);
}

bool AppPipeline::Play() {
    return gst_element_set_state(pipeline_, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE;
}

GstFlowReturn AppPipeline::Push(GstBuffer* buffer) {
    return gst_app_src_push_buffer(GST_APP_SRC(source_), buffer);
}

GstSample* AppPipeline::Pull() {
    return gst_app_sink_try_pull_sample(GST_APP_SINK(sink_), kPullGuard);
}

std::vector<GstMessage*> AppPipeline::TakeElementMessages(const char* name) {
    std::vector<GstMessage*> messages;
    GstBus* bus = gst_element_get_bus(pipeline_);
    // Only element messages are popped, and those with other structure names are dropped, so a
    // later call sees only newer messages. The caller unrefs the returned messages.
    while (GstMessage* message = gst_bus_pop_filtered(bus, GST_MESSAGE_ELEMENT)) {
        if (gst_message_has_name(message, name)) {
            messages.push_back(message);
        } else {
            gst_message_unref(message);
        }
    }
    gst_object_unref(bus);
    return messages;
}

std::string AppPipeline::TakeProblems() {
    std::string problems;
    GstBus* bus = gst_element_get_bus(pipeline_);
    while (GstMessage* message = gst_bus_pop_filtered(
               bus, static_cast<GstMessageType>(GST_MESSAGE_ERROR | GST_MESSAGE_WARNING))) {
        GError* error = nullptr;
        gchar* debug = nullptr;
        if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
            gst_message_parse_error(message, &error, &debug);
        } else {
            gst_message_parse_warning(message, &error, &debug);
        }
        // Each error or warning becomes one line of message and debug text, so an empty result
        // means none was posted.
        problems += std::string(error->message) + " (" + (debug ? debug : "") + ")\n";
        g_error_free(error);
        g_free(debug);
        gst_message_unref(message);
    }
    gst_object_unref(bus);
    return problems;
}

IStarsift* AppPipeline::filter() const {
    gpointer pointer = nullptr;
    // Reads the raw interface pointer from the istarsift property of the element named sift.
    g_object_get(sift_, "istarsift", &pointer, nullptr);
    return static_cast<IStarsift*>(pointer);
}

std::string RunToEnd(const std::string& description) {
    InitGstreamer();
    GError* error = nullptr;
    GstElement* pipeline =
        gst_parse_launch_full(description.c_str(), nullptr, GST_PARSE_FLAG_FATAL_ERRORS, &error);
    if (error != nullptr) {
        // Link failures are told apart from other parse errors, so that tests can check for the
        // "link error" prefix.
        const bool link = error->domain == GST_PARSE_ERROR && error->code == GST_PARSE_ERROR_LINK;
        std::string text = (link ? "link error: " : "parse error: ") + std::string(error->message);
        g_error_free(error);
        if (pipeline != nullptr) {
            gst_object_unref(pipeline);
        }
        return text;
    }
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstBus* bus = gst_element_get_bus(pipeline);
    // Waits up to 30 seconds for EOS or an error. If neither comes, the result stays "no end".
    GstMessage* message = gst_bus_timed_pop_filtered(
        bus, 30 * GST_SECOND, static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    std::string result = "no end";
    if (message != nullptr && GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS) {
        result = "EOS";
    } else if (message != nullptr) {
        GError* runError = nullptr;
        gst_message_parse_error(message, &runError, nullptr);
        result = "error: " + std::string(runError->message);
        g_error_free(runError);
    }
    if (message != nullptr) {
        gst_message_unref(message);
    }
    gst_object_unref(bus);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    return result;
}

}  // namespace starsift::gsttest
