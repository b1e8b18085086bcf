// The fuzz targets' sanitizer defaults: undefined behaviour ends the run as a crash the fuzzer
// reports and keeps the input of, instead of a line in a job's log that fork mode throws away.
extern "C" const char* __ubsan_default_options()
{
  return "halt_on_error=1:print_stacktrace=1";
}
