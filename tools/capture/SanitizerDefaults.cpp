// Sanitizer builds only. The helper starts with an empty environment, so the
// suite's suppressions file (LSAN_OPTIONS) never reaches it: the one
// third-party leak it meets is named here instead. libpcap keeps a block of
// a handle whose activation failed (no such device, interface down) after
// pcap_close; without this, the leak report turns the helper's exit status
// into a plain failure.
extern "C" const char* __lsan_default_suppressions() { return "leak:libpcap.so\n"; }
