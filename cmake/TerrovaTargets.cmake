# Helpers that every folder uses: one static library per folder, one test
# program per tested folder, fuzz targets and small tool programs.

# -Wno-psabi: gcc's note on the long double ABI change of GCC 4.4 is no warning.
# gcc 12 at -O3 warns stringop-overflow, array-bounds and restrict inside std::string's own
# code for "literal" + string (false positives of gcc 12): off there.
set(TERROVA_WARNINGS -Wall -Wextra -Wno-unused-parameter)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  list(APPEND TERROVA_WARNINGS -Wno-psabi)
  if(CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    list(APPEND TERROVA_WARNINGS -Wno-stringop-overflow -Wno-array-bounds -Wno-restrict)
  endif()
  # The sanitizers' instrumentation makes gcc's maybe-uninitialized analysis report
  # values that are set (inside std::regex, for one): off in sanitizer builds.
  if(TERROVA_SANITIZE)
    list(APPEND TERROVA_WARNINGS -Wno-maybe-uninitialized)
  endif()
endif()
if(TERROVA_WERROR)
  list(APPEND TERROVA_WARNINGS -Werror)
endif()
set(TERROVA_SANITIZE_FLAGS)
if(TERROVA_SANITIZE)
  set(TERROVA_SANITIZE_FLAGS -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_compile_options(${TERROVA_SANITIZE_FLAGS})
  add_link_options(${TERROVA_SANITIZE_FLAGS})
endif()
# libFuzzer: every unit gets the coverage instrumentation, the fuzz targets the
# fuzzer's main (see terrova_fuzz).
set(TERROVA_FUZZ_ACTIVE OFF)
if(TERROVA_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "TERROVA_FUZZ needs clang (CC=clang CXX=clang++)")
  endif()
  set(TERROVA_FUZZ_ACTIVE ON)
  add_compile_options(-fsanitize=fuzzer-no-link)
  add_link_options(-fsanitize=fuzzer-no-link)
endif()

set_property(GLOBAL PROPERTY TERROVA_ALL_LIBRARIES "")

function(terrova_apply_flags target)
  target_compile_options(${target} PRIVATE ${TERROVA_WARNINGS})
endfunction()

# terrova_library(NAME [DEPS libs...] [PCH headers...])
# Sources are the .cpp files of the calling folder; its folder is the public
# include folder, so units are included by their own name ("Classes.h").
function(terrova_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;PCH" ${ARGN})
  file(GLOB _src CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT _src)
    # A folder that has no sources yet: headers only.
    add_library(terrova_${name} INTERFACE)
    target_include_directories(terrova_${name} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR})
    target_link_libraries(terrova_${name} INTERFACE ${ARG_DEPS})
    set_property(GLOBAL APPEND PROPERTY TERROVA_ALL_LIBRARIES terrova_${name})
    return()
  endif()
  add_library(terrova_${name} STATIC ${_src})
  target_include_directories(terrova_${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(terrova_${name} PUBLIC ${ARG_DEPS})
  terrova_apply_flags(terrova_${name})
  if(TERROVA_PCH)
    target_precompile_headers(terrova_${name} PRIVATE <string> <vector> <cstdint> <cstring> <memory> <algorithm> ${ARG_PCH})
  endif()
  set_property(GLOBAL APPEND PROPERTY TERROVA_ALL_LIBRARIES terrova_${name})
endfunction()

set(TERROVA_TEST_DATA ${CMAKE_SOURCE_DIR}/tests/data)
set(TERROVA_TEST_OUTPUT ${CMAKE_BINARY_DIR}/test-output)

# terrova_test(NAME LIBS libs...): every .cpp of the calling folder in one
# GoogleTest program, its cases registered with CTest.
function(terrova_test name)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB _src CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT _src)
    return()
  endif()
  add_executable(test_${name} ${_src})
  target_link_libraries(test_${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  # Helpers shared by every test program (tests/*.h).
  target_include_directories(test_${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_compile_definitions(test_${name} PRIVATE
    TERROVA_TEST_DATA="${TERROVA_TEST_DATA}"
    TERROVA_TEST_OUTPUT="${TERROVA_TEST_OUTPUT}"
    TERROVA_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    TERROVA_BINARY_DIR="${CMAKE_BINARY_DIR}")
  terrova_apply_flags(test_${name})
  if(TERROVA_PCH)
    target_precompile_headers(test_${name} PRIVATE <gtest/gtest.h> <string> <vector>)
  endif()
  # Each environment property holds one variable: the discovered tests' property
  # lists split at semicolons, so a second variable in one value would be lost.
  gtest_discover_tests(test_${name} DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
               ENVIRONMENT_MODIFICATION "TERROVA_TEST_OUTPUT=set:${TERROVA_TEST_OUTPUT}")
endfunction()

# terrova_fuzz(NAME SOURCE file LIBS libs... [CORPUS dir]): a libFuzzer target
# with TERROVA_FUZZ under clang; otherwise the same entry point linked with our
# driver, which replays the corpus and a fixed set of mutations under CTest.
function(terrova_fuzz name)
  cmake_parse_arguments(ARG "" "SOURCE;CORPUS" "LIBS" ${ARGN})
  add_executable(fuzz_${name} ${ARG_SOURCE})
  target_link_libraries(fuzz_${name} PRIVATE ${ARG_LIBS})
  terrova_apply_flags(fuzz_${name})
  if(TERROVA_FUZZ_ACTIVE)
    target_compile_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
  else()
    target_sources(fuzz_${name} PRIVATE ${CMAKE_SOURCE_DIR}/fuzz/driver.cpp)
    if(TERROVA_TESTS)
      set(_corpus ${ARG_CORPUS})
      if(NOT _corpus)
        set(_corpus ${CMAKE_SOURCE_DIR}/fuzz/corpus/${name})
      endif()
      add_test(NAME fuzz.${name} COMMAND fuzz_${name} ${_corpus})
    endif()
  endif()
endfunction()
