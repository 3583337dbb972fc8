#pragma once

#include <gst/gst.h>
#include <gst/video/gstvideofilter.h>

G_BEGIN_DECLS

#define GST_TYPE_STARSIFT (gst_starsift_get_type())
G_DECLARE_FINAL_TYPE(GstStarsift, gst_starsift, GST, STARSIFT, GstVideoFilter)

// Registers the element "starsift" with a plugin: from the plugin's entry point, or from a
// program that registers the plugin statically.
gboolean gst_starsift_plugin_init(GstPlugin* plugin);

G_END_DECLS
