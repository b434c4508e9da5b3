# Checks that the plug-in module (-DMODULE) holds nothing of the test feed: neither its entry
# points nor the names of its interface and functions (wide strings, UTF-32 here), while the test
# module (-DTEST_MODULE) holds both.
set(names "QuorinVFBTestFeed|submitFrame|holdFinalRender")

function(feed_traces module result)
  execute_process(COMMAND nm -D --defined-only ${module} OUTPUT_VARIABLE defined RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "nm ${module} failed")
  endif()
  string(REGEX MATCHALL "QuorinTest[A-Za-z]*" entries "${defined}")
  file(STRINGS ${module} texts ENCODING UTF-32LE REGEX "${names}")
  set(${result} "${entries};${texts}" PARENT_SCOPE)
endfunction()

feed_traces(${MODULE} shipped)
if(NOT shipped STREQUAL ";")
  message(FATAL_ERROR "${MODULE} carries the test feed: ${shipped}")
endif()
feed_traces(${TEST_MODULE} test)
if(NOT test MATCHES "QuorinTestAttach" OR NOT test MATCHES "QuorinVFBTestFeed")
  message(FATAL_ERROR "the check finds no test feed in ${TEST_MODULE}: ${test}")
endif()
message(STATUS "no test interface in ${MODULE}")
