# The sanitizers' run-time options for the sanitizer build's tests and for
# the fuzz targets; sourced, with the source root as the current folder.
#  - leaks are reported at exit, except those lsan.supp names (kept in
#    system libraries, not in ours);
#  - an allocation too large fails as it does without the sanitizer (the
#    readers refuse sizes by catching that failure);
#  - UBSan stops the program at the first report, so that undefined
#    behaviour fails the test instead of scrolling past.
sanitizer_root=$(pwd)
export ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1:strict_string_checks=1:detect_stack_use_after_return=1
export LSAN_OPTIONS=suppressions=$sanitizer_root/scripts/sanitizers/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
