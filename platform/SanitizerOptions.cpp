// Built into every program of the sanitizer build: AddressSanitizer also
// reports a global that is read before it is constructed (static start-up
// order across files). ASAN_OPTIONS given at run time still apply.
extern "C" const char* __asan_default_options() { return "check_initialization_order=1:strict_init_order=1"; }
