// Fontconfig, loaded by Qt for the caption font, keeps a few blocks of its configuration
// until the process ends without a pointer to them; the leak checker of sanitizer builds is
// told to pass over that library only.
extern "C" __attribute__((used)) const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}
