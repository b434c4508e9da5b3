# Shared compile settings and helpers for libraries, tests and fuzzers.

# One warning policy for every target of the project, the Vulkan layer and test helpers included.
# Two warnings stay off on purpose: unused parameters (interfaces and callbacks name what they
# are given) and missing field initializers (Vulkan structures are written as {sType} with the
# rest zeroed). With QUORIN_WERROR (CI turns it on) any other warning fails the build.
option(QUORIN_WERROR "Treat compiler warnings as errors" OFF)
set(QUORIN_WARNING_FLAGS -Wall -Wextra -Wno-unused-parameter -Wno-missing-field-initializers)
if(QUORIN_WERROR)
  list(APPEND QUORIN_WARNING_FLAGS -Werror)
endif()
add_compile_options(${QUORIN_WARNING_FLAGS})

add_library(quorin_options INTERFACE)
target_include_directories(quorin_options INTERFACE ${PROJECT_SOURCE_DIR})
if(QUORIN_SANITIZE)
  target_compile_options(quorin_options INTERFACE
    -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  target_link_options(quorin_options INTERFACE -fsanitize=address,undefined)
endif()
if(QUORIN_THREAD_SANITIZER)
  # The frame sections' seqlock uses fences, which ThreadSanitizer does not model (-Wtsan); the
  # thread tests built in this tree do not use frame sections.
  target_compile_options(quorin_options INTERFACE -fsanitize=thread -fno-omit-frame-pointer -Wno-tsan)
  target_link_options(quorin_options INTERFACE -fsanitize=thread)
endif()
if(QUORIN_FUZZ)
  # Instrument every library for coverage; the fuzz targets add the libFuzzer main.
  target_compile_options(quorin_options INTERFACE -fsanitize=fuzzer-no-link,address,undefined)
  target_link_options(quorin_options INTERFACE -fsanitize=address,undefined)
endif()

# quorin_add_library(name SOURCES ... [PUBLIC_LIBS ...] [PRIVATE_LIBS ...])
function(quorin_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_link_libraries(${name} PUBLIC quorin_options ${ARG_PUBLIC_LIBS} PRIVATE ${ARG_PRIVATE_LIBS})
endfunction()

# quorin_add_test(name SOURCES ... LIBS ... [ENVIRONMENT ...] [DEPENDS ...] [GPU])
# A GoogleTest program whose tests CTest runs one by one. GPU tests carry the label "gpu",
# share one resource lock (one GPU test process at a time) and run on the software RTX device.
# CPU tests carry the label "cpu"; the sanitizer build runs only those. DEPENDS names targets the
# test program runs or loads (e.g. quorincli), so building the test builds them first.
function(quorin_add_test name)
  cmake_parse_arguments(ARG "GPU" "" "SOURCES;LIBS;ENVIRONMENT;DEPENDS" ${ARGN})
  if(NOT QUORIN_TESTS)
    return()
  endif()
  if(ARG_GPU AND NOT QUORIN_GPU)
    return()
  endif()
  set(env "QUORIN_BIN_DIR=${CMAKE_BINARY_DIR}/bin" "QUORIN_SOURCE_DIR=${PROJECT_SOURCE_DIR}" ${ARG_ENVIRONMENT})
  if(ARG_GPU)
    list(APPEND env ${QUORIN_SOFTWARE_RTX_ENV} "QUORIN_GPU_TEST_LOCK=/tmp/quorin-gpu-tests.lock")
  endif()
  # The environment is compiled into the test program (see common/testing/test_main.cpp), so
  # running a test binary by hand behaves as under CTest.
  set(env_source "${CMAKE_CURRENT_BINARY_DIR}/${name}_environment.cpp")
  set(env_text "extern const char* const kQuorinTestEnvironment[];\nconst char* const kQuorinTestEnvironment[] = {\n")
  foreach(entry IN LISTS env)
    string(REPLACE "\\" "\\\\" entry "${entry}")
    string(REPLACE "\"" "\\\"" entry "${entry}")
    string(APPEND env_text "    \"${entry}\",\n")
  endforeach()
  string(APPEND env_text "    nullptr};\n")
  file(CONFIGURE OUTPUT "${env_source}" CONTENT "${env_text}")

  add_executable(${name} ${ARG_SOURCES} ${env_source} ${PROJECT_SOURCE_DIR}/common/testing/test_main.cpp)
  target_link_libraries(${name} PRIVATE quorin_options ${ARG_LIBS} GTest::gtest GTest::gmock)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  if(ARG_DEPENDS)
    add_dependencies(${name} ${ARG_DEPENDS})
  endif()
  if(ARG_GPU)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
      PROPERTIES LABELS gpu RESOURCE_LOCK gpu TIMEOUT 600)
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
      PROPERTIES LABELS cpu TIMEOUT 300)
  endif()
endfunction()

# quorin_add_fuzzer(name SOURCES ... LIBS ... CORPUS dir)
# With QUORIN_FUZZ: a libFuzzer program in build/fuzz. Always: a CPU test that replays the
# seed corpus through the same entry point, so the corpus stays valid in the normal build.
function(quorin_add_fuzzer name)
  cmake_parse_arguments(ARG "" "CORPUS" "SOURCES;LIBS" ${ARGN})
  if(QUORIN_FUZZ)
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE quorin_options ${ARG_LIBS})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
    set_property(GLOBAL APPEND PROPERTY QUORIN_FUZZERS "${name}=${ARG_CORPUS}")
  elseif(QUORIN_TESTS)
    add_executable(${name}_replay ${ARG_SOURCES} ${PROJECT_SOURCE_DIR}/common/testing/fuzz_replay_main.cpp)
    target_link_libraries(${name}_replay PRIVATE quorin_options ${ARG_LIBS})
    set_target_properties(${name}_replay PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    add_test(NAME ${name}.corpus_replay COMMAND ${name}_replay ${ARG_CORPUS})
    set_tests_properties(${name}.corpus_replay PROPERTIES LABELS cpu)
  endif()
endfunction()
