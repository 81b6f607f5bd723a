// Debian's WildMidi 0.4.3 never frees the copyright text of a song it closes.
// The MIDI plug-in hands it songs without their copyright events, but a
// damaged track that WildMidi reads differently from the plug-in's own
// scanner can still bring one to it: that library's leaks alone are not
// reported.
extern "C" const char *__lsan_default_suppressions() { return "leak:libWildMidi.so\n"; }
