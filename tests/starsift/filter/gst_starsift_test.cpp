/*
 * Tests the starsift GStreamer element end to end. Most tests render a gray picture into an
 * accepted input format and push it through appsrc ! starsift ! appsink, built by AppPipeline.
 * They then check the BGRx output, the star read back through the IStarsift interface, the buffer
 * metadata carried over and the element messages. Other tests inspect pad caps, caps
 * transformation, linking of unsupported formats in parsed pipelines, and the contrast-level,
 * istarsift and post-messages properties. Star checks run after PrepareFilter has set stacking and
 * mode flags on the interface.
 */
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <gst/video/gstvideofilter.h>
#include <gst/video/video.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "filter_fixture.h"
#include "gst_test_support.h"
#include "starsift/engine/mode_flags.h"
#include "starsift/filter/gst_measurement_message.h"
#include "starsift/filter/istarsift.h"

namespace starsift {
namespace {

using gsttest::AppPipeline;
using gsttest::RawCaps;
using gsttest::RenderFrame;

// Rows padded to four bytes in BGR, GRAY8 and the planar formats.
constexpr int kWidth = 202;
constexpr int kHeight = 150;
// Fractional star coordinates make the tests check a sub-pixel position, not only the brightest
// pixel.
constexpr double kStarX = 90.3;
constexpr double kStarY = 70.6;

std::vector<uint8_t> Picture(int width = kWidth, int height = kHeight, double x = kStarX,
                             double y = kStarY) {
    // Sigma 1.5 and peak 160 over a background of 20, with a texture of up to 8 levels.
    return filtertest::StarFrame(width, height, x, y, 1.5, 160, 20, 8);
}

// One frame per stack, a threshold above the texture, and no zoom box over the picture.
void PrepareFilter(IStarsift* filter) {
    // ASSERT in a void helper returns only from the helper; the calling test goes on after a
    // failure here.
    ASSERT_NE(filter, nullptr);
    ASSERT_EQ(filter->SetStacking(1, 0.75f, 12, 10.0f), S_OK);
    ASSERT_EQ(filter->SetModeFlags(ModeFlags::CleanView), S_OK);
}

// Gray bytes of the output that differ from the picture, away from the row and column bands
// through the star where its marker is drawn.
int DifferingPixels(GstSample* sample, const std::vector<uint8_t>& gray, int width, int height,
                    double starX, double starY) {
    GstVideoInfo info;
    gst_video_info_from_caps(&info, gst_sample_get_caps(sample));
    GstVideoFrame frame;
    if (!gst_video_frame_map(&frame, &info, gst_sample_get_buffer(sample), GST_MAP_READ)) {
        // A sample that cannot be mapped gives -1, which fails any comparison with 0.
        return -1;
    }
    // Only plane 0 is read, at four bytes per pixel, so the sample is taken as BGRx and its fourth
    // byte is never compared.
    const auto* data = static_cast<const uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0));
    const int stride = GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0);
    // A row or column is in a band when it lies within 5 of the truncated centre; for example,
    // centre 70.6 skips rows 65 to 75.
    const auto inBand = [](int v, double centre) {
        return std::abs(v - static_cast<int>(centre)) < 6;
    };
    int differing = 0;
    for (int row = 0; row < height; ++row) {
        for (int column = 0; column < width; ++column) {
            if (inBand(row, starY) || inBand(column, starX)) {
                continue;
            }
            const uint8_t g = gray[static_cast<size_t>(row * width + column)];
            const uint8_t* pixel = data + static_cast<ptrdiff_t>(row) * stride + column * 4;
            // A pixel differs when any of its B, G or R bytes is not the gray value.
            differing += pixel[0] != g || pixel[1] != g || pixel[2] != g ? 1 : 0;
        }
    }
    gst_video_frame_unmap(&frame);
    return differing;
}

class StarsiftElement : public ::testing::TestWithParam<GstVideoFormat> {};

// Runs once per accepted input format. The output must be BGRx of the same size at the 10/1 rate
// set by RawCaps, and must match the gray bytes exactly, even though YUY2 carries alternating
// chroma and other planes hold filler bytes.
TEST_P(StarsiftElement, GivesTheGrayPictureAndMeasuresTheStar) {
    const GstVideoFormat format = GetParam();
    AppPipeline pipeline;
    ASSERT_TRUE(pipeline.valid());
    PrepareFilter(pipeline.filter());
    pipeline.SetCaps(RawCaps(format, kWidth, kHeight));
    ASSERT_TRUE(pipeline.Play());
    const auto gray = Picture();
    ASSERT_EQ(pipeline.Push(RenderFrame(format, kWidth, kHeight, gray)), GST_FLOW_OK);
    GstSample* sample = pipeline.Pull();
    ASSERT_NE(sample, nullptr) << pipeline.TakeProblems();

    GstStructure* caps = gst_caps_get_structure(gst_sample_get_caps(sample), 0);
    EXPECT_STREQ(gst_structure_get_string(caps, "format"), "BGRx");
    int width = 0, height = 0, rateN = 0, rateD = 0;
    gst_structure_get_int(caps, "width", &width);
    gst_structure_get_int(caps, "height", &height);
    gst_structure_get_fraction(caps, "framerate", &rateN, &rateD);
    EXPECT_EQ(width, kWidth);
    EXPECT_EQ(height, kHeight);
    EXPECT_EQ(rateN, 10);
    EXPECT_EQ(rateD, 1);
    // A row of 202 × 4 = 808 bytes is already a multiple of four, so there is no row padding and
    // the size is exactly width × height × 4.
    EXPECT_EQ(gst_buffer_get_size(gst_sample_get_buffer(sample)),
              static_cast<gsize>(kWidth * kHeight * 4));
    EXPECT_EQ(DifferingPixels(sample, gray, kWidth, kHeight, kStarX, kStarY), 0);
    gst_sample_unref(sample);

    float x = 0, y = 0, background = 0, fwhm = 0, intensity = 0;
    ASSERT_EQ(pipeline.filter()->GetStar(&x, &y, &background, &fwhm, &intensity), S_OK);
    EXPECT_NEAR(x, kStarX, 0.3);
    EXPECT_NEAR(y, kStarY, 0.3);
    // 2.3548 × 1.5 ≈ 3.53, the FWHM of the rendered star.
    EXPECT_NEAR(fwhm, 2.3548 * 1.5, 0.6);
    // Any error or warning posted on the bus would show up here.
    EXPECT_EQ(pipeline.TakeProblems(), "");
}

INSTANTIATE_TEST_SUITE_P(AcceptedFormats, StarsiftElement,
                         ::testing::Values(GST_VIDEO_FORMAT_BGRx, GST_VIDEO_FORMAT_BGR,
                                           GST_VIDEO_FORMAT_YUY2, GST_VIDEO_FORMAT_I420,
                                           GST_VIDEO_FORMAT_YV12, GST_VIDEO_FORMAT_YVU9,
                                           GST_VIDEO_FORMAT_GRAY8),
                         [](const auto& info) {
                             // Test names come from the format string, so a failure names the
                             // format that broke.
                             return std::string(gst_video_format_to_string(info.param));
                         });

TEST(StarsiftElementCaps, SinkTakesTheFormatsInOrderAndSourceIsBgrxOfTheSameSize) {
    gsttest::InitGstreamer();
    GstElement* element = gst_element_factory_make("starsift", nullptr);
    ASSERT_NE(element, nullptr);
    GstPad* sink = gst_element_get_static_pad(element, "sink");
    GstPad* src = gst_element_get_static_pad(element, "src");

    // The format field of the template is a value list whose order is the element's order of
    // preference.
    GstCaps* template_ = gst_pad_get_pad_template_caps(sink);
    const GValue* formats = gst_structure_get_value(gst_caps_get_structure(template_, 0), "format");
    std::vector<std::string> names;
    for (guint i = 0; i < gst_value_list_get_size(formats); ++i) {
        names.emplace_back(g_value_get_string(gst_value_list_get_value(formats, i)));
    }
    EXPECT_EQ(names,
              (std::vector<std::string>{"BGRx", "BGR", "YUY2", "I420", "YV12", "YVU9", "GRAY8"}));
    gst_caps_unref(template_);

    // What the source pad offers for a given input, and what the sink takes for a given output.
    GstCaps* input = RawCaps(GST_VIDEO_FORMAT_YUY2, 640, 480);
    GstCaps* expectedOut =
        gst_caps_from_string("video/x-raw, format=BGRx, width=640, height=480, framerate=10/1");
    GstCaps* transformed = nullptr;
    {
        // transform_caps is called directly through the class, from the sink direction and without
        // filter caps, as negotiation would call it.
        GstBaseTransformClass* klass = GST_BASE_TRANSFORM_GET_CLASS(element);
        transformed =
            klass->transform_caps(GST_BASE_TRANSFORM(element), GST_PAD_SINK, input, nullptr);
    }
    EXPECT_TRUE(gst_caps_can_intersect(transformed, expectedOut))
        << gst_caps_to_string(transformed);
    GstStructure* s = gst_caps_get_structure(transformed, 0);
    EXPECT_STREQ(gst_structure_get_string(s, "format"), "BGRx");
    int width = 0;
    gst_structure_get_int(s, "width", &width);
    EXPECT_EQ(width, 640);
    // The colorimetry of the YUY2 input must not carry over into the BGRx output caps.
    EXPECT_FALSE(gst_structure_has_field(s, "colorimetry"));
    gst_caps_unref(transformed);
    gst_caps_unref(expectedOut);
    gst_caps_unref(input);

    gst_object_unref(sink);
    gst_object_unref(src);
    gst_object_unref(element);
}

TEST(StarsiftElementCaps, UnsupportedFormatsDoNotLinkButConvertedOnesRun) {
    gsttest::InitGstreamer();
    const std::string nv21 =
        "videotestsrc num-buffers=2 ! video/x-raw,format=NV21,width=320,"
        "height=240 ! ";
    // NV21 is not in the sink list, so parsing with fatal errors fails at linking; rfind(..., 0)
    // == 0 checks that the result starts with "link error".
    EXPECT_EQ(gsttest::RunToEnd(nv21 + "starsift ! fakesink").rfind("link error", 0), 0u);
    // With videoconvert in between, the caps negotiate and both buffers reach EOS.
    EXPECT_EQ(gsttest::RunToEnd(nv21 + "videoconvert ! starsift ! fakesink"), "EOS");

    GstElementFactory* jpegenc = gst_element_factory_find("jpegenc");
    if (jpegenc == nullptr) {
        // GTEST_SKIP ends the test here, and the NV21 checks above still count.
        GTEST_SKIP() << "no JPEG encoder installed";
    }
    gst_object_unref(jpegenc);
    const std::string jpeg =
        "videotestsrc num-buffers=2 ! video/x-raw,width=320,height=240 ! "
        "jpegenc ! ";
    // Encoded JPEG caps do not link directly, but they do after jpegdec and videoconvert.
    EXPECT_EQ(gsttest::RunToEnd(jpeg + "starsift ! fakesink").rfind("link error", 0), 0u);
    EXPECT_EQ(gsttest::RunToEnd(jpeg + "jpegdec ! videoconvert ! starsift ! fakesink"), "EOS");
}

TEST(StarsiftElementStream, TimestampsOffsetsAndFlagsAreCarriedOver) {
    AppPipeline pipeline;
    ASSERT_TRUE(pipeline.valid());
    pipeline.SetCaps(RawCaps(GST_VIDEO_FORMAT_GRAY8, kWidth, kHeight));
    ASSERT_TRUE(pipeline.Play());

    struct Case {
        GstClockTime pts;
        GstClockTime dts;
        GstClockTime duration;
        guint64 offset;
        guint64 offsetEnd;
        GstBufferFlags flags;
    };
    // The first buffer has a DTS and the DISCONT and DELTA_UNIT flags; the second has DTS NONE and
    // no flags. Both set and unset values must come through unchanged.
    const Case cases[] = {
        {GST_SECOND, 900 * GST_MSECOND, 100 * GST_MSECOND, 7, 8,
         static_cast<GstBufferFlags>(GST_BUFFER_FLAG_DISCONT | GST_BUFFER_FLAG_DELTA_UNIT)},
        {1100 * GST_MSECOND, GST_CLOCK_TIME_NONE, 100 * GST_MSECOND, 8, 9,
         static_cast<GstBufferFlags>(0)},
    };
    for (const Case& c : cases) {
        GstBuffer* buffer = RenderFrame(GST_VIDEO_FORMAT_GRAY8, kWidth, kHeight, Picture());
        GST_BUFFER_PTS(buffer) = c.pts;
        GST_BUFFER_DTS(buffer) = c.dts;
        GST_BUFFER_DURATION(buffer) = c.duration;
        GST_BUFFER_OFFSET(buffer) = c.offset;
        GST_BUFFER_OFFSET_END(buffer) = c.offsetEnd;
        GST_BUFFER_FLAG_SET(buffer, c.flags);
        ASSERT_EQ(pipeline.Push(buffer), GST_FLOW_OK);
        GstSample* sample = pipeline.Pull();
        ASSERT_NE(sample, nullptr);
        GstBuffer* out = gst_sample_get_buffer(sample);
        EXPECT_EQ(GST_BUFFER_PTS(out), c.pts);
        EXPECT_EQ(GST_BUFFER_DTS(out), c.dts);
        EXPECT_EQ(GST_BUFFER_DURATION(out), c.duration);
        EXPECT_EQ(GST_BUFFER_OFFSET(out), c.offset);
        EXPECT_EQ(GST_BUFFER_OFFSET_END(out), c.offsetEnd);
        EXPECT_EQ(GST_BUFFER_FLAG_IS_SET(out, GST_BUFFER_FLAG_DELTA_UNIT),
                  (c.flags & GST_BUFFER_FLAG_DELTA_UNIT) != 0);
        EXPECT_EQ(GST_BUFFER_FLAG_IS_SET(out, GST_BUFFER_FLAG_DISCONT),
                  (c.flags & GST_BUFFER_FLAG_DISCONT) != 0);
        gst_sample_unref(sample);
    }
}

TEST(StarsiftElementStream, PostsOneMeasurementMessagePerFrameWhenAsked) {
    for (const bool post : {false, true}) {
        SCOPED_TRACE(post);
        // A fresh pipeline is built for each setting. name=sift lets AppPipeline find the element,
        // and post-messages turns on one element message per frame.
        AppPipeline pipeline(post ? "starsift name=sift post-messages=true" : "starsift name=sift");
        ASSERT_TRUE(pipeline.valid());
        PrepareFilter(pipeline.filter());
        pipeline.SetCaps(RawCaps(GST_VIDEO_FORMAT_GRAY8, kWidth, kHeight));
        ASSERT_TRUE(pipeline.Play());
        for (int i = 0; i < 3; ++i) {
            GstBuffer* buffer = RenderFrame(GST_VIDEO_FORMAT_GRAY8, kWidth, kHeight, Picture());
            GST_BUFFER_PTS(buffer) = static_cast<GstClockTime>(i) * 100 * GST_MSECOND;
            ASSERT_EQ(pipeline.Push(buffer), GST_FLOW_OK);
            GstSample* sample = pipeline.Pull();
            ASSERT_NE(sample, nullptr);
            gst_sample_unref(sample);
        }
        // Messages are taken from the bus after all three frames, so with posting on there is
        // exactly one per frame, in frame order.
        std::vector<GstMessage*> messages = pipeline.TakeElementMessages("starsift");
        ASSERT_EQ(messages.size(), post ? 3u : 0u);
        for (size_t i = 0; i < messages.size(); ++i) {
            const GstStructure* s = gst_message_get_structure(messages[i]);
            EXPECT_EQ(GST_MESSAGE_SRC(messages[i]), GST_OBJECT(pipeline.sift()));
            int counter = 0;
            float x = 0, y = 0;
            guint64 timestamp = 0;
            EXPECT_TRUE(gst_structure_get_int(s, "frameCounter", &counter));
            // frameCounter starts at 1 for the first frame.
            EXPECT_EQ(counter, static_cast<int>(i) + 1);
            EXPECT_TRUE(gst_structure_get(s, "x", G_TYPE_FLOAT, &x, "y", G_TYPE_FLOAT, &y,
                                          "timestamp", G_TYPE_UINT64, &timestamp, nullptr));
            EXPECT_NEAR(x, kStarX, 0.3);
            EXPECT_NEAR(y, kStarY, 0.3);
            // timestamp carries each buffer's PTS: 0, 100 and 200 ms.
            EXPECT_EQ(timestamp, i * 100 * GST_MSECOND);
            for (const char* field : {"bkgnd", "fwhm", "intens", "seeing", "totIntens", "gaussFwhm",
                                      "snr", "backgroundSd"}) {
                EXPECT_EQ(gst_structure_get_field_type(s, field), G_TYPE_FLOAT) << field;
            }
            for (const char* field : {"saturated", "nSignalPixels", "hotPixelCount"}) {
                EXPECT_EQ(gst_structure_get_field_type(s, field), G_TYPE_INT) << field;
            }
            // This frame's own star rides along, and the whole message reads back.
            FrameMeasurement read;
            // MeasurementOfStructure parses the same structure into a FrameMeasurement, which must
            // agree with the fields read by hand.
            ASSERT_TRUE(MeasurementOfStructure(s, &read));
            EXPECT_EQ(read.frameCounter, counter);
            EXPECT_FLOAT_EQ(read.x, x);
            EXPECT_EQ(read.frameFound, 1);
            EXPECT_NEAR(read.frameX, kStarX, 0.3);
            EXPECT_NEAR(read.frameY, kStarY, 0.3);
            EXPECT_GT(read.frameFlux, 0.0f);
            gst_message_unref(messages[i]);
        }
    }
}

// A structure with another name, even one with a frameCounter field, and a null structure both
// give false, and the output record keeps its counter of 7.
TEST(StarsiftElementStream, OnlyTheMeasurementStructureReadsAsAMeasurement) {
    FrameMeasurement kept;
    kept.frameCounter = 7;
    GstStructure* other = gst_structure_new("other", "frameCounter", G_TYPE_INT, 3, nullptr);
    EXPECT_FALSE(MeasurementOfStructure(other, &kept));
    EXPECT_FALSE(MeasurementOfStructure(nullptr, &kept));
    EXPECT_EQ(kept.frameCounter, 7);
    gst_structure_free(other);
}

TEST(StarsiftElementStream, CapsChangeReallocatesForTheNewSize) {
    AppPipeline pipeline;
    ASSERT_TRUE(pipeline.valid());
    PrepareFilter(pipeline.filter());
    pipeline.SetCaps(RawCaps(GST_VIDEO_FORMAT_GRAY8, kWidth, kHeight));
    ASSERT_TRUE(pipeline.Play());
    ASSERT_EQ(pipeline.Push(RenderFrame(GST_VIDEO_FORMAT_GRAY8, kWidth, kHeight, Picture())),
              GST_FLOW_OK);
    GstSample* sample = pipeline.Pull();
    ASSERT_NE(sample, nullptr);
    gst_sample_unref(sample);

    // After the first GRAY8 frame the caps change mid-stream to YUY2 at 320 × 240. The output
    // buffer must follow the new size, and the star must follow its new position.
    pipeline.SetCaps(RawCaps(GST_VIDEO_FORMAT_YUY2, 320, 240));
    const auto gray = Picture(320, 240, 250.5, 200.2);
    ASSERT_EQ(pipeline.Push(RenderFrame(GST_VIDEO_FORMAT_YUY2, 320, 240, gray)), GST_FLOW_OK);
    sample = pipeline.Pull();
    ASSERT_NE(sample, nullptr) << pipeline.TakeProblems();
    EXPECT_EQ(gst_buffer_get_size(gst_sample_get_buffer(sample)), 320u * 240u * 4u);
    EXPECT_EQ(DifferingPixels(sample, gray, 320, 240, 250.5, 200.2), 0);
    gst_sample_unref(sample);

    float x = 0, y = 0, background = 0, fwhm = 0, intensity = 0;
    ASSERT_EQ(pipeline.filter()->GetStar(&x, &y, &background, &fwhm, &intensity), S_OK);
    EXPECT_NEAR(x, 250.5, 0.3);
    EXPECT_NEAR(y, 200.2, 0.3);
}

TEST(StarsiftElementStream, FrameSizeSetWhileFramesFlowDoesNotStopTheStream) {
    AppPipeline pipeline;
    ASSERT_TRUE(pipeline.valid());
    IStarsift* filter = pipeline.filter();
    PrepareFilter(filter);
    pipeline.SetCaps(RawCaps(GST_VIDEO_FORMAT_GRAY8, kWidth, kHeight));
    ASSERT_TRUE(pipeline.Play());
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(pipeline.Push(RenderFrame(GST_VIDEO_FORMAT_GRAY8, kWidth, kHeight, Picture())),
                  GST_FLOW_OK);
        GstSample* sample = pipeline.Pull();
        ASSERT_NE(sample, nullptr) << "frame " << i;
        gst_sample_unref(sample);
        // SetFrameSize through the interface between frames returns S_OK. Both frames are still
        // passed and counted, with nothing posted on the bus.
        ASSERT_EQ(filter->SetFrameSize(100, 100), S_OK);
    }
    int32_t frames = 0;
    ASSERT_EQ(filter->GetFrameCounter(&frames), S_OK);
    EXPECT_EQ(frames, 2);
    EXPECT_EQ(pipeline.TakeProblems(), "");
}

TEST(StarsiftElementProperties, ContrastLevelIsTheInterfacesContrastLevel) {
    gsttest::InitGstreamer();
    GstElement* element = gst_element_factory_make("starsift", nullptr);
    ASSERT_NE(element, nullptr);
    gpointer pointer = nullptr;
    g_object_get(element, "istarsift", &pointer, nullptr);
    auto* filter = static_cast<IStarsift*>(pointer);
    ASSERT_NE(filter, nullptr);

    // Starting from 99 shows that the read really stores the default of 0.
    gint level = 99;
    g_object_get(element, "contrast-level", &level, nullptr);
    EXPECT_EQ(level, 0);
    // The property and the interface share one value: a set through either one is seen by the
    // other, and ResetContrastLevel returns it to 0.
    g_object_set(element, "contrast-level", 40, nullptr);
    int8_t stored = 0;
    ASSERT_EQ(filter->GetContrastLevel(&stored), S_OK);
    EXPECT_EQ(stored, 40);
    ASSERT_EQ(filter->SetContrastLevel(-127, 0), S_OK);
    g_object_get(element, "contrast-level", &level, nullptr);
    EXPECT_EQ(level, -127);
    ASSERT_EQ(filter->ResetContrastLevel(), S_OK);
    g_object_get(element, "contrast-level", &level, nullptr);
    EXPECT_EQ(level, 0);

    // The property spec limits the level to -127 through 127, with a default of 0.
    GParamSpec* spec = g_object_class_find_property(G_OBJECT_GET_CLASS(element), "contrast-level");
    ASSERT_NE(spec, nullptr);
    EXPECT_EQ(G_PARAM_SPEC_INT(spec)->minimum, -127);
    EXPECT_EQ(G_PARAM_SPEC_INT(spec)->maximum, 127);
    EXPECT_EQ(G_PARAM_SPEC_INT(spec)->default_value, 0);
    gst_object_unref(element);
}

TEST(StarsiftElementProperties, InterfacePointerIsReadOnlyStableAndAnswersTheHandshake) {
    gsttest::InitGstreamer();
    GstElement* element = gst_element_factory_make("starsift", nullptr);
    ASSERT_NE(element, nullptr);
    GParamSpec* spec = g_object_class_find_property(G_OBJECT_GET_CLASS(element), "istarsift");
    ASSERT_NE(spec, nullptr);
    EXPECT_EQ(G_PARAM_SPEC_VALUE_TYPE(spec), G_TYPE_POINTER);
    EXPECT_TRUE((spec->flags & G_PARAM_READABLE) != 0);
    EXPECT_FALSE((spec->flags & G_PARAM_WRITABLE) != 0);

    gpointer first = nullptr;
    gpointer second = nullptr;
    // Two reads of the read-only pointer property must give the same interface. Its GetVersion
    // with VersionMagic answers 6.1.0.
    g_object_get(element, "istarsift", &first, nullptr);
    g_object_get(element, "istarsift", &second, nullptr);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);

    int32_t major = 0, minor = 0, build = 0;
    ASSERT_EQ(static_cast<IStarsift*>(first)->GetVersion(VersionMagic, &major, &minor, &build),
              S_OK);
    EXPECT_EQ(major, 6);
    EXPECT_EQ(minor, 1);
    EXPECT_EQ(build, 0);

    // Starting from TRUE shows that the read really stores the default FALSE.
    gboolean post = TRUE;
    g_object_get(element, "post-messages", &post, nullptr);
    EXPECT_FALSE(post);
    gst_object_unref(element);
}

}  // namespace
}  // namespace starsift
