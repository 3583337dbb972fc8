// GLib's thread pool lets idle streaming threads go on its own schedule; one that is ending
// as the test process exits leaves its 16 KB block unreferenced, with no frame of ours on the
// stack. Leaks of our own pipelines show up as threads and descriptors left behind, which
// the tear-down test counts.
extern "C" __attribute__((used)) const char* __lsan_default_suppressions() {
    return "leak:libglib-2.0.so\n";
}
