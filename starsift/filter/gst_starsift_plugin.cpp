// The plugin entry point of libgststarsift.so.
#include <gst/gst.h>

#include "corvale_build_info.h"
#include "starsift/filter/gst_starsift.h"

// GST_PLUGIN_DEFINE reads PACKAGE, so it must be defined before the macro.
#define PACKAGE "corvale"

// Names the plugin "starsift" and makes gst_starsift_plugin_init its entry point.
GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, starsift,
                  "Star analysis filter of the Corvale autoguider", gst_starsift_plugin_init,
                  CORVALE_VERSION_TEXT, "Proprietary", "Corvale", "https://corvale.invalid/")
