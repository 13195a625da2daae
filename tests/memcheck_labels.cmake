# Read by ctest after the discovered tests: the library's tests that valgrind
# runs, listed by their discovery, carry both labels.
if(tamsel_memcheck_tests)
  set_tests_properties(${tamsel_memcheck_tests} PROPERTIES LABELS "library;memcheck")
endif()
