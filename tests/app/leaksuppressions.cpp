// The sound system's client library keeps its connection state for the
// whole process and never frees it; LeakSanitizer is told so here, in the
// program that makes Qt Multimedia objects, rather than for every test program.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libpulse.so\n";
}
