#include <stdlib.h>

// Every test process keeps GStreamer's registry in its own build's folder and scans plugins
// in process: a registry shared between a sanitizer build and a normal one would hand one of
// them the other's star analysis plugin, and the scanner helper cannot load an instrumented one.
__attribute__((constructor)) static void UseTheBuildsGstreamerRegistry() {
    ::setenv("GST_REGISTRY", CORVALE_TEST_GST_REGISTRY, 0);
    ::setenv("GST_REGISTRY_FORK", "no", 0);
}
