/*
 * Wraps the star engine as a GStreamer video filter that turns any accepted input format into BGRx
 * frames of the same size. Caps negotiation swaps only the format field. SetInfo then configures
 * the engine for the input format and size. For each frame, TransformFrame passes the mapped input
 * plane to ProcessStreamFrame and gives it either the output plane itself or the scratch buffer. A
 * refused frame is dropped and a run of refusals raises a single warning, and the measurement can
 * be posted as an element message. Properties expose the engine's IStarsift pointer, its contrast
 * level and the message switch.
 */
#include "starsift/filter/gst_starsift.h"

#include <gst/video/video.h>

#include <cstring>
#include <string>
#include <vector>

#include "starsift/filter/gst_measurement_message.h"
#include "starsift/filter/gst_pixel_formats.h"
#include "starsift/filter/gst_sample_properties.h"
#include "starsift/filter/starsift_filter.h"

GST_DEBUG_CATEGORY_STATIC(gst_starsift_debug);
#define GST_CAT_DEFAULT gst_starsift_debug

struct _GstStarsift {
    GstVideoFilter parent;
    // The C++ objects are held by pointer because GObject allocates this struct without running
    // C++ constructors. gst_starsift_init creates them and Finalize deletes them.
    starsift::StarsiftFilter* core;
    gint postMessages;              // atomic: set by the application, read per frame
    gboolean refusing;              // streaming thread: a run of refused frames is warned once
    std::vector<uint8_t>* scratch;  // streaming thread: output frames with padded rows
};

// Defines gst_starsift_get_type and gst_starsift_parent_class, which DecideAllocation and Finalize
// use to chain up.
G_DEFINE_TYPE(GstStarsift, gst_starsift, GST_TYPE_VIDEO_FILTER)

namespace {

using starsift::FrameMeasurement;
using starsift::HRESULT;
using starsift::InputFrame;
using starsift::OutputFrame;
using starsift::PixelFormat;

// PROP_0 takes id 0, because GObject property ids must be non-zero.
enum Property { PROP_0, PROP_ISTARSIFT, PROP_CONTRAST_LEVEL, PROP_POST_MESSAGES };

// BGRx has 4 bytes per pixel. The factor 4 in OutputRowsPacked, CopyPackedRows, ProcessVideoFrame
// and DecideAllocation depends on it.
constexpr const char* kOutputFormat = "BGRx";

GstCaps* SinkTemplateCaps() {
    return gst_caps_from_string(starsift::RawVideoCaps(starsift::AcceptedFormatList()).c_str());
}

GstCaps* SrcTemplateCaps() {
    return gst_caps_from_string(starsift::RawVideoCaps(kOutputFormat).c_str());
}

// Bytes of the mapped plane from its first byte to the end of its mapping.
size_t PlaneBytes(const GstVideoFrame* frame, guint plane) {
    const auto* start = static_cast<const guint8*>(GST_VIDEO_FRAME_PLANE_DATA(frame, plane));
    const GstMapInfo& map = frame->map[plane];
    // A plane pointer outside its mapping yields 0 bytes. Example: a 1000-byte map whose plane
    // starts at offset 600 yields 400.
    if (start < map.data || start > map.data + map.size) {
        return 0;
    }
    return map.size - static_cast<size_t>(start - map.data);
}

// The format cannot be refused here: the caps admit only formats the engine reads.
PixelFormat InputFormatOf(const GstVideoFrame* frame) {
    return starsift::PixelFormatOfVideoFormat(GST_VIDEO_FRAME_FORMAT(frame))
        .value_or(PixelFormat::Gray8);
}

InputFrame InputFrameOf(const GstVideoFrame* frame) {
    InputFrame input;
    // Only plane 0 is passed. Its size runs to the end of the whole mapping, so it also covers any
    // planes that follow it in that mapping.
    input.data = static_cast<const uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(frame, 0));
    input.size = PlaneBytes(frame, 0);
    input.width = GST_VIDEO_FRAME_WIDTH(frame);
    input.height = GST_VIDEO_FRAME_HEIGHT(frame);
    input.stride = GST_VIDEO_FRAME_PLANE_STRIDE(frame, 0);
    input.format = InputFormatOf(frame);
    input.properties = starsift::SamplePropertiesOf(frame->buffer);
    return input;
}

// The engine writes packed rows; a frame whose rows are padded goes through the scratch buffer.
bool OutputRowsPacked(const GstVideoFrame* frame) {
    // Example: width 642 packs into 2568 bytes per row, so a stride of 2576 sends the frame
    // through scratch.
    return GST_VIDEO_FRAME_PLANE_STRIDE(frame, 0) == GST_VIDEO_FRAME_WIDTH(frame) * 4;
}

// Copies each packed row to its strided place and leaves the padding bytes untouched.
void CopyPackedRows(const std::vector<uint8_t>& packed, GstVideoFrame* frame) {
    const size_t rowBytes = static_cast<size_t>(GST_VIDEO_FRAME_WIDTH(frame)) * 4;
    const int stride = GST_VIDEO_FRAME_PLANE_STRIDE(frame, 0);
    auto* out = static_cast<uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(frame, 0));
    for (int row = 0; row < GST_VIDEO_FRAME_HEIGHT(frame); ++row) {
        std::memcpy(out + static_cast<ptrdiff_t>(row) * stride,
                    packed.data() + static_cast<size_t>(row) * rowBytes, rowBytes);
    }
}

HRESULT ProcessVideoFrame(GstStarsift* self, GstVideoFrame* in, GstVideoFrame* out,
                          FrameMeasurement& published) {
    const InputFrame input = InputFrameOf(in);
    OutputFrame output;
    const bool packed = OutputRowsPacked(out);
    if (packed) {
        output.data = static_cast<uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(out, 0));
        output.size = PlaneBytes(out, 0);
    } else {
        // SetInfo has checked that output and input share a size, so the input's width and height
        // fit the output frame.
        self->scratch->resize(static_cast<size_t>(input.width) * static_cast<size_t>(input.height) *
                              4);
        output.data = self->scratch->data();
        output.size = self->scratch->size();
    }
    const HRESULT hr = self->core->ProcessStreamFrame(input, output, &published);
    // After a refusal the scratch contents are not copied into the output frame.
    if (hr == starsift::S_OK && !packed) {
        CopyPackedRows(*self->scratch, out);
    }
    return hr;
}

GstFlowReturn TransformFrame(GstVideoFilter* filter, GstVideoFrame* in, GstVideoFrame* out) {
    GstStarsift* self = GST_STARSIFT(filter);
    FrameMeasurement published;
    const HRESULT hr = ProcessVideoFrame(self, in, out, published);
    if (hr != starsift::S_OK) {
        // One refused frame must not stop the camera: drop it, and say so once per run.
        if (!self->refusing) {
            GST_ELEMENT_WARNING(
                self, STREAM, FAILED, ("The star engine refused a frame"),
                ("result 0x%08x; dropping frames until one is accepted", static_cast<guint32>(hr)));
            self->refusing = TRUE;
        }
        // Returning this status drops the buffer without stopping the stream.
        return GST_BASE_TRANSFORM_FLOW_DROPPED;
    }
    // An accepted frame ends the run, so the next refusal warns again.
    self->refusing = FALSE;
    if (g_atomic_int_get(&self->postMessages) != 0) {
        // The timestamp is passed unchanged, including GST_CLOCK_TIME_NONE when the buffer has
        // none. The message takes the structure, and posting takes the message.
        GstStructure* s = starsift::MeasurementStructure(published, GST_BUFFER_PTS(in->buffer));
        gst_element_post_message(GST_ELEMENT(self), gst_message_new_element(GST_OBJECT(self), s));
    }
    return GST_FLOW_OK;
}

gboolean SetInfo(GstVideoFilter* filter, GstCaps* /*incaps*/, GstVideoInfo* inInfo,
                 GstCaps* /*outcaps*/, GstVideoInfo* outInfo) {
    GstStarsift* self = GST_STARSIFT(filter);
    const auto format = starsift::PixelFormatOfVideoFormat(GST_VIDEO_INFO_FORMAT(inInfo));
    // The input format must map to an engine format, the output must be BGRx, and both sides must
    // have the same width and height.
    if (!format || GST_VIDEO_INFO_FORMAT(outInfo) != GST_VIDEO_FORMAT_BGRx ||
        GST_VIDEO_INFO_WIDTH(outInfo) != GST_VIDEO_INFO_WIDTH(inInfo) ||
        GST_VIDEO_INFO_HEIGHT(outInfo) != GST_VIDEO_INFO_HEIGHT(inInfo)) {
        GST_WARNING_OBJECT(self, "caps the element cannot convert");
        return FALSE;
    }
    const HRESULT hr = self->core->ConfigureInput(*format, GST_VIDEO_INFO_WIDTH(inInfo),
                                                  GST_VIDEO_INFO_HEIGHT(inInfo));
    if (hr != starsift::S_OK) {
        GST_ELEMENT_ERROR(self, RESOURCE, NO_SPACE_LEFT, ("No memory for the star engine images"),
                          ("%d x %d, result 0x%08x", GST_VIDEO_INFO_WIDTH(inInfo),
                           GST_VIDEO_INFO_HEIGHT(inInfo), static_cast<guint32>(hr)));
        return FALSE;
    }
    // New caps start a new run, so the first refusal after renegotiation warns again.
    self->refusing = FALSE;
    return TRUE;
}

// Each structure keeps its size, rate and aspect; only the format (and the colour fields that
// belong to it) change sides.
GstCaps* TransformCaps(GstBaseTransform* trans, GstPadDirection direction, GstCaps* caps,
                       GstCaps* filter) {
    // A sink direction means the given caps are sink caps and the result is for the source pad.
    const bool toSource = direction == GST_PAD_SINK;
    GstCaps* result = nullptr;
    if (gst_caps_is_any(caps)) {
        result = toSource ? SrcTemplateCaps() : SinkTemplateCaps();
    } else {
        result = gst_caps_new_empty();
        // Toward the source the format becomes BGRx; toward the sink it becomes the whole accepted
        // list. Example: YUY2 at 640 x 480, 30/1 becomes BGRx at 640 x 480, 30/1.
        const std::string formats = toSource ? kOutputFormat : starsift::AcceptedFormatList();
        GstCaps* formatCaps =
            gst_caps_from_string(("video/x-raw, format=(string)" + formats).c_str());
        const GValue* formatValue =
            gst_structure_get_value(gst_caps_get_structure(formatCaps, 0), "format");
        for (guint i = 0; i < gst_caps_get_size(caps); ++i) {
            GstCapsFeatures* features = gst_caps_get_features(caps, i);
            // Structures that need memory other than system memory are left out, because the
            // engine reads and writes mapped system memory.
            if (features != nullptr && !gst_caps_features_is_any(features) &&
                !gst_caps_features_is_equal(features, GST_CAPS_FEATURES_MEMORY_SYSTEM_MEMORY)) {
                continue;
            }
            GstStructure* s = gst_structure_copy(gst_caps_get_structure(caps, i));
            // These fields describe the other side's format, so they are removed before the format
            // is swapped.
            gst_structure_remove_fields(s, "colorimetry", "chroma-site", nullptr);
            gst_structure_set_value(s, "format", formatValue);
            result = gst_caps_merge_structure(result, s);
        }
        gst_caps_unref(formatCaps);
    }
    if (filter != nullptr) {
        // Intersecting with the filter first keeps the filter's order of preference.
        GstCaps* intersected = gst_caps_intersect_full(filter, result, GST_CAPS_INTERSECT_FIRST);
        gst_caps_unref(result);
        result = intersected;
    }
    GST_DEBUG_OBJECT(trans, "transformed %" GST_PTR_FORMAT " into %" GST_PTR_FORMAT, caps, result);
    return result;
}

// One output buffer of at least width x height x 4 bytes.
gboolean DecideAllocation(GstBaseTransform* trans, GstQuery* query) {
    GstCaps* outcaps = nullptr;
    gst_query_parse_allocation(query, &outcaps, nullptr);
    GstVideoInfo info;
    if (outcaps == nullptr || !gst_video_info_from_caps(&info, outcaps)) {
        return FALSE;
    }
    // Example: 640 x 480 needs 640 × 480 × 4 = 1 228 800 bytes.
    const guint needed = static_cast<guint>(GST_VIDEO_INFO_WIDTH(&info)) *
                         static_cast<guint>(GST_VIDEO_INFO_HEIGHT(&info)) * 4u;
    if (gst_query_get_n_allocation_pools(query) > 0) {
        GstBufferPool* pool = nullptr;
        guint size = 0;
        guint min = 0;
        guint max = 0;
        gst_query_parse_nth_allocation_pool(query, 0, &pool, &size, &min, &max);
        // Only the first proposed pool is adjusted: its size is raised to at least needed and its
        // minimum to at least one buffer. Parsing returned a reference to the pool, which is
        // released after the pool is set again.
        gst_query_set_nth_allocation_pool(query, 0, pool, MAX(size, needed), MAX(min, 1u), max);
        if (pool != nullptr) {
            gst_object_unref(pool);
        }
    }
    return GST_BASE_TRANSFORM_CLASS(gst_starsift_parent_class)->decide_allocation(trans, query);
}

void SetProperty(GObject* object, guint id, const GValue* value, GParamSpec* pspec) {
    GstStarsift* self = GST_STARSIFT(object);
    switch (id) {
        case PROP_CONTRAST_LEVEL:
            // The param spec limits the value to -127..127, so the int8_t cast keeps it. The
            // change time of 0 is ignored by the interface.
            self->core->SetContrastLevel(static_cast<int8_t>(g_value_get_int(value)), 0);
            break;
        case PROP_POST_MESSAGES:
            g_atomic_int_set(&self->postMessages, g_value_get_boolean(value) ? 1 : 0);
            break;
        default:
            G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
            break;
    }
}

void GetProperty(GObject* object, guint id, GValue* value, GParamSpec* pspec) {
    GstStarsift* self = GST_STARSIFT(object);
    switch (id) {
        case PROP_ISTARSIFT:
            // The element keeps ownership, and the pointer is valid until Finalize deletes the
            // core.
            g_value_set_pointer(value, static_cast<starsift::IStarsift*>(self->core));
            break;
        case PROP_CONTRAST_LEVEL: {
            int8_t level = 0;
            self->core->GetContrastLevel(&level);
            g_value_set_int(value, level);
            break;
        }
        case PROP_POST_MESSAGES:
            g_value_set_boolean(value, g_atomic_int_get(&self->postMessages) != 0);
            break;
        default:
            G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
            break;
    }
}

void Finalize(GObject* object) {
    GstStarsift* self = GST_STARSIFT(object);
    // Any IStarsift pointer read from the "istarsift" property becomes invalid here.
    delete self->core;
    self->core = nullptr;
    delete self->scratch;
    self->scratch = nullptr;
    G_OBJECT_CLASS(gst_starsift_parent_class)->finalize(object);
}

void InstallProperties(GObjectClass* objectClass) {
    g_object_class_install_property(
        objectClass, PROP_ISTARSIFT,
        g_param_spec_pointer("istarsift", "IStarsift",
                             "The element's IStarsift interface (starsift::IStarsift*), valid "
                             "while the element exists",
                             static_cast<GParamFlags>(G_PARAM_READABLE | G_PARAM_STATIC_STRINGS)));
    g_object_class_install_property(
        objectClass, PROP_CONTRAST_LEVEL,
        g_param_spec_int("contrast-level", "Contrast level",
                         "Contrast level kept for the contrast dialog", -127, 127, 0,
                         static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));
    g_object_class_install_property(
        objectClass, PROP_POST_MESSAGES,
        g_param_spec_boolean("post-messages", "Post messages",
                             "Post an element message \"starsift\" with the measurement of every "
                             "frame",
                             FALSE,
                             static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));
}

}  // namespace

static void gst_starsift_class_init(GstStarsiftClass* klass) {
    GST_DEBUG_CATEGORY_INIT(gst_starsift_debug, "starsift", 0, "star analysis filter");

    GObjectClass* objectClass = G_OBJECT_CLASS(klass);
    objectClass->set_property = SetProperty;
    objectClass->get_property = GetProperty;
    objectClass->finalize = Finalize;
    InstallProperties(objectClass);

    GstElementClass* elementClass = GST_ELEMENT_CLASS(klass);
    gst_element_class_set_static_metadata(
        elementClass, "Starsift", "Filter/Analyzer/Video",
        "Finds, stacks and measures the guide star of every frame and draws the live view",
        "Corvale developers");
    GstCaps* sinkCaps = SinkTemplateCaps();
    GstCaps* srcCaps = SrcTemplateCaps();
    gst_element_class_add_pad_template(
        elementClass, gst_pad_template_new("sink", GST_PAD_SINK, GST_PAD_ALWAYS, sinkCaps));
    gst_element_class_add_pad_template(
        elementClass, gst_pad_template_new("src", GST_PAD_SRC, GST_PAD_ALWAYS, srcCaps));
    gst_caps_unref(sinkCaps);
    gst_caps_unref(srcCaps);

    GstBaseTransformClass* transformClass = GST_BASE_TRANSFORM_CLASS(klass);
    transformClass->transform_caps = TransformCaps;
    transformClass->decide_allocation = DecideAllocation;
    // Even with BGRx on both sides the frame must pass through the engine, which draws the live
    // view.
    transformClass->passthrough_on_same_caps = FALSE;

    GstVideoFilterClass* filterClass = GST_VIDEO_FILTER_CLASS(klass);
    filterClass->set_info = SetInfo;
    filterClass->transform_frame = TransformFrame;
}

static void gst_starsift_init(GstStarsift* self) {
    self->core = new starsift::StarsiftFilter();
    self->scratch = new std::vector<uint8_t>();
    self->postMessages = 0;
    self->refusing = FALSE;
    // Formatting the engine's trace costs per frame; only pay it when someone listens.
    if (gst_debug_category_get_threshold(gst_starsift_debug) >= GST_LEVEL_TRACE) {
        // The threshold is checked only here, so raising it after the element exists installs no
        // sink.
        self->core->SetTraceSink([self](std::string_view text) {
            GST_TRACE_OBJECT(self, "%.*s", static_cast<int>(text.size()), text.data());
        });
    }
}

gboolean gst_starsift_plugin_init(GstPlugin* plugin) {
    // With rank NONE, autoplugging never picks the element, so it must be created by its name
    // "starsift".
    return gst_element_register(plugin, "starsift", GST_RANK_NONE, GST_TYPE_STARSIFT);
}
