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
# Coverage: every unit, test and program counts its lines with gcc's counters
# (atomic: threads lose no count) and writes them (.gcda, merged under a lock)
# when a process exits; a killed one writes none.
if(TERROVA_COVERAGE)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    message(FATAL_ERROR "TERROVA_COVERAGE needs gcc")
  endif()
  add_compile_options(--coverage -fprofile-update=atomic)
  add_link_options(--coverage)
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

# The floors, bottom to top: a library links only libraries of lower floors or
# of its own top folder (the rooms of one floor link in their order). kernel/
# and engine/ share a floor and never link each other.
set(TERROVA_FLOORS platform 1 kernel 2 engine 2 project 3 view 4 bindings 5 player 6 ide 7)
# Libraries that are models: nothing they link, however deep, is the controls
# layer, the view or Qt Widgets.
set(TERROVA_NO_WIDGETS terrova_vcl terrova_view_earth terrova_view_forms Qt6::Widgets)

function(terrova_apply_flags target)
  target_compile_options(${target} PRIVATE ${TERROVA_WARNINGS})
endfunction()

# Records the floor of a library made in the calling folder.
function(_terrova_set_floor target)
  file(RELATIVE_PATH _rel ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  string(REGEX REPLACE "/.*" "" _top "${_rel}")
  list(FIND TERROVA_FLOORS ${_top} _i)
  if(_i LESS 0)
    message(FATAL_ERROR "${_rel}: a library outside the floors (${TERROVA_FLOORS})")
  endif()
  math(EXPR _i "${_i} + 1")
  list(GET TERROVA_FLOORS ${_i} _floor)
  set_property(GLOBAL PROPERTY TERROVA_FLOOR_OF_${target} ${_floor})
  set_property(GLOBAL PROPERTY TERROVA_TOP_OF_${target} ${_top})
endfunction()

# terrova_library(NAME [MODEL] [DEPS libs...] [PCH headers...])
# Sources are the .cpp files of the calling folder; its folder is the public
# include folder, so units are included by their own name ("Classes.h").
# MODEL: the library links no widget (checked with the floors).
function(terrova_library name)
  cmake_parse_arguments(ARG "MODEL" "" "DEPS;PCH" ${ARGN})
  _terrova_set_floor(terrova_${name})
  set_property(GLOBAL APPEND PROPERTY TERROVA_ALL_LIBRARIES terrova_${name})
  if(ARG_MODEL)
    set_property(GLOBAL APPEND PROPERTY TERROVA_MODEL_LIBRARIES terrova_${name})
  endif()
  file(GLOB _src CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT _src)
    # A folder that has no sources yet: headers only.
    add_library(terrova_${name} INTERFACE)
    target_include_directories(terrova_${name} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR})
    target_link_libraries(terrova_${name} INTERFACE ${ARG_DEPS})
    return()
  endif()
  add_library(terrova_${name} STATIC ${_src})
  target_include_directories(terrova_${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(terrova_${name} PUBLIC ${ARG_DEPS})
  terrova_apply_flags(terrova_${name})
  if(TERROVA_PCH)
    target_precompile_headers(terrova_${name} PRIVATE <string> <vector> <cstdint> <cstring> <memory> <algorithm> ${ARG_PCH})
  endif()
endfunction()

# The direct links of a target, generator expressions of LINK_ONLY unwrapped.
function(_terrova_direct_links target out)
  set(_all)
  foreach(prop INTERFACE_LINK_LIBRARIES LINK_LIBRARIES)
    get_target_property(_deps ${target} ${prop})
    if(_deps)
      foreach(d IN LISTS _deps)
        string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" d "${d}")
        list(APPEND _all ${d})
      endforeach()
    endif()
  endforeach()
  list(REMOVE_DUPLICATES _all)
  set(${out} ${_all} PARENT_SCOPE)
endfunction()

# Refuses a link that runs up a floor or across to a sibling floor, and a model
# library that links a widget however deep. Runs once every library is defined.
function(terrova_check_floors)
  get_property(_libs GLOBAL PROPERTY TERROVA_ALL_LIBRARIES)
  foreach(lib IN LISTS _libs)
    get_property(_floor GLOBAL PROPERTY TERROVA_FLOOR_OF_${lib})
    get_property(_top GLOBAL PROPERTY TERROVA_TOP_OF_${lib})
    _terrova_direct_links(${lib} _deps)
    foreach(d IN LISTS _deps)
      get_property(_dfloor GLOBAL PROPERTY TERROVA_FLOOR_OF_${d})
      if(NOT _dfloor)
        continue()
      endif()
      get_property(_dtop GLOBAL PROPERTY TERROVA_TOP_OF_${d})
      if(NOT _dtop STREQUAL _top AND NOT _dfloor LESS _floor)
        message(FATAL_ERROR "${lib} (${_top}/, floor ${_floor}) links ${d} (${_dtop}/, floor ${_dfloor}): "
                            "a library links only the floors below its own")
      endif()
    endforeach()
  endforeach()
  get_property(_models GLOBAL PROPERTY TERROVA_MODEL_LIBRARIES)
  foreach(model IN LISTS _models)
    set(_seen)
    set(_todo ${model})
    while(_todo)
      list(POP_FRONT _todo _t)
      if(_t IN_LIST _seen OR NOT TARGET ${_t})
        continue()
      endif()
      list(APPEND _seen ${_t})
      if(_t IN_LIST TERROVA_NO_WIDGETS)
        message(FATAL_ERROR "${model} links ${_t}: a model links no controls, view or Qt Widgets")
      endif()
      _terrova_direct_links(${_t} _deps)
      list(APPEND _todo ${_deps})
    endwhile()
  endforeach()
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
  # TestProcess.cpp: the user's folders of each test process its own.
  add_executable(test_${name} ${_src} ${CMAKE_SOURCE_DIR}/tests/TestProcess.cpp)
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
