// Every thread Qt starts for itself (the cipher workers' pool threads, the
// daemon thread that asks libproxy for the system proxy before a connection)
// owns a 152-byte QThreadData made in the QThread constructor. The thread
// drops its own reference to it only as it ends, after QThread::wait() has
// already returned to whoever stopped it, and Qt starts these threads
// detached, so nobody can wait for that. A runner that ends on SIGTERM right
// after stopping such a thread now and then reaches the leak check inside
// that gap, with the block referenced from nowhere LeakSanitizer looks.
//
// Only blocks made inside the QThread constructor are let go: a thread
// object of ours that leaked would still be reported by its own block. The
// suppression needs the whole allocation stack, which the fast unwinder
// cannot give: it stops at the first frame of Qt, which is built without
// frame pointers. So the runner unwinds the slow way; an ASAN_OPTIONS that
// sets fast_unwind_on_malloc=1 brings the flaky failure back.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:QThread::QThread\n";
}

extern "C" const char* __asan_default_options()
{
    return "fast_unwind_on_malloc=0";
}
