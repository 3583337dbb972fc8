// The plugin entry point of libgststarsift.so.
#include <gst/gst.h>

#include "starsift/filter/gst_starsift.h"

#define PACKAGE "corvale"

GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, starsift,
                  "Star analysis filter of the Corvale autoguider", gst_starsift_plugin_init,
                  "6.1.0", "Proprietary", "Corvale", "https://corvale.invalid/")
