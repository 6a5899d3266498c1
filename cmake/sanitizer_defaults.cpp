// Linked into every executable of a -DTARNVIK_SANITIZE=ON build: the
// sanitizers' defaults for this project, so a bare ctest needs no
// environment.
//
// The Firebird client keeps a few allocations of its first attachment for
// the life of the process (its SRP big numbers, its iconv conversions, whose
// glibc caches show up with the client's frames lost); they are the
// library's, not ours.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfbclient.so\n"
           "leak:libtommath.so\n"
           "leak:__gconv_open\n"
           "leak:__gconv_lookup_cache\n";
}

// Without this the leak check at the exit of the real program (Qt's and the
// Firebird client's threads still alive) crashes its own tracer thread in
// __tls_get_addr and fails the run on the exit code alone.
extern "C" const char* __asan_default_options() {
    return "intercept_tls_get_addr=0";
}
