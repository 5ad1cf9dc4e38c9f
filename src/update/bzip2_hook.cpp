// libbz2 built without standard I/O calls this on an internal error instead of
// printing and aborting. The library reports nothing and stops nothing: the
// failing call then returns its error code, and the reconstruction fails.
// Hidden like everything else, so it never leaves the library.
extern "C" void bz_internal_error(int errcode) { static_cast<void>(errcode); }
