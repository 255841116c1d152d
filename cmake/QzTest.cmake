# The distribution's Qt is not instrumented: ThreadSanitizer checks every access our code
# makes and leaves out the memory that Qt's own code touches, where its futex-based mutexes
# would otherwise make Qt's internal work look like races. Those mutexes, Qt's semaphores and
# its event queue stay invisible to it, so state our threads share is kept under standard
# mutexes or atomics, and data handed over by pointer in a queued event is marked for it
# (platform/racecheck).
set(QZ_TSAN_OPTIONS "ignore_noninstrumented_modules=1")

# qz_add_test(<name> SOURCES ... LIBS ... [LABEL unit|integration] [TIMEOUT s] [UMOCKDEV])
# One QtTest executable per unit, registered with CTest, run offscreen. UMOCKDEV runs it under
# umockdev-wrapper, with a short TMPDIR so that the testbed's socket paths fit.
function(qz_add_test name)
  cmake_parse_arguments(T "UMOCKDEV" "LABEL;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(NOT T_LABEL)
    set(T_LABEL unit)
  endif()
  # Only a hung test should meet the limit: on a machine busy with other work, a widget test
  # under the sanitizers takes several times what it takes on an idle one.
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 600)
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE Qt5::Test ${T_LIBS})
  # QtTest's own watchdog aborts a test function that runs longer than this, naming it; set
  # well below the limit above, so that a hang is reported by QtTest with its function's name
  # before CTest kills the whole test without one.
  math(EXPR function_ms "${T_TIMEOUT} * 1000 / 2")
  set(env "QT_QPA_PLATFORM=offscreen;QTEST_FUNCTION_TIMEOUT=${function_ms};LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/cmake/lsan.supp:print_suppressions=0;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1;TSAN_OPTIONS=${QZ_TSAN_OPTIONS}")
  if(T_UMOCKDEV)
    find_program(UMOCKDEV_WRAPPER umockdev-wrapper REQUIRED)
    add_test(NAME ${name} COMMAND ${UMOCKDEV_WRAPPER} $<TARGET_FILE:${name}>)
    # The preloaded library comes before the sanitizer runtime in the load order.
    list(APPEND env "TMPDIR=/tmp" "ASAN_OPTIONS=verify_asan_link_order=0")
  else()
    add_test(NAME ${name} COMMAND ${name})
  endif()
  set_tests_properties(${name} PROPERTIES
    LABELS "${T_LABEL}"
    TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "${env}")
  if(name IN_LIST QZ_LINK_PROTECTION_TESTS)
    set_tests_properties(${name} PROPERTIES RESOURCE_LOCK link_protections)
  endif()
endfunction()
