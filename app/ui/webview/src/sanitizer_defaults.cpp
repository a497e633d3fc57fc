// Sanitizer defaults for the programs that run the web engine (added to
// each of them through tavi_ui_webview_sanitizer). The engine's own code is
// not built with the sanitizers: it frees some objects through a base of
// another size and keeps some allocations (its own, fontconfig's and those
// of the D-Bus connection the notification area uses) to the end of the
// process. ASAN_OPTIONS and LSAN_OPTIONS from the environment
// still apply on top; without a sanitizer nothing calls these.
extern "C" {

__attribute__((visibility("default"), used)) const char* __asan_default_options() {
    return "new_delete_type_mismatch=0";
}

__attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
    return "leak:libQt6WebEngineCore.so\n"
           "leak:libfontconfig.so\n"
           "leak:libdbus-1.so\n";
}
}
