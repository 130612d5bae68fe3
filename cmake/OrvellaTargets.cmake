# Shared settings for every target of the project.

add_library(orvella_options INTERFACE)
target_compile_options(orvella_options INTERFACE
  -Wall -Wextra $<$<CXX_COMPILER_ID:GNU>:-Wshadow=local> -Wno-unused-parameter -Werror=return-type)
target_include_directories(orvella_options INTERFACE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/include)

if(ORVELLA_SANITIZE)
  target_compile_options(orvella_options INTERFACE
    -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  target_link_options(orvella_options INTERFACE -fsanitize=address,undefined)
endif()
if(ORVELLA_FUZZ)
  # Coverage for the fuzz targets reaches into every library they link.
  target_compile_options(orvella_options INTERFACE -fsanitize=fuzzer-no-link)
endif()
if(ORVELLA_TSAN)
  target_compile_options(orvella_options INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(orvella_options INTERFACE -fsanitize=thread)
endif()

# Adds every direct subfolder of PARENT that has a CMakeLists.txt, in name order.
function(orvella_add_folders_below parent)
  file(GLOB children LIST_DIRECTORIES true ${parent}/*)
  list(SORT children)
  foreach(child ${children})
    if(IS_DIRECTORY ${child} AND EXISTS ${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# Adds DIR itself when it has a CMakeLists.txt, else each of its subfolders.
function(orvella_add_subdirectories dir)
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
    add_subdirectory(${dir})
  else()
    orvella_add_folders_below(${CMAKE_CURRENT_SOURCE_DIR}/${dir})
  endif()
endfunction()

# ccache caches files compiled with a precompiled header only when told not
# to mind the macros it cannot see through it.
set(orvella_pch_launcher "")
if(CCACHE_PROGRAM)
  execute_process(COMMAND ${CCACHE_PROGRAM} --get-config sloppiness
                  OUTPUT_VARIABLE sloppiness OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  string(REGEX REPLACE "[ ]+" "" sloppiness "${sloppiness},pch_defines,time_macros")
  string(REGEX REPLACE "^," "" sloppiness "${sloppiness}")
  set(orvella_pch_launcher env CCACHE_SLOPPINESS=${sloppiness} ${CCACHE_PROGRAM})
endif()

# Parsing the standard headers is most of what a library file costs to
# compile. Under Clang (the sanitizer trees) every library takes the common
# ones precompiled, from this one target built with the libraries' options,
# which takes a seventh off their compile time. GCC reads its much larger
# precompiled header whole into every compiler run, which on two cores costs
# more than it saves.
set(orvella_library_pch OFF)
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  set(orvella_library_pch ON)
  file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/orvella_library_pch.cpp
       CONTENT "// Compiled only for the precompiled standard headers beside it.\n")
  add_library(orvella_library_pch OBJECT ${PROJECT_BINARY_DIR}/orvella_library_pch.cpp)
  target_link_libraries(orvella_library_pch PRIVATE orvella_options)
  set(orvella_library_headers
    algorithm array atomic bit cerrno climits cmath cstddef cstdint cstdio cstdlib cstring iterator limits memory
    mutex new ostream span stdexcept string string_view system_error tuple utility vector)
  list(TRANSFORM orvella_library_headers REPLACE "(.+)" "$<$<COMPILE_LANGUAGE:CXX>:<\\1$<ANGLE-R>>")
  target_precompile_headers(orvella_library_pch PRIVATE ${orvella_library_headers})
  if(orvella_pch_launcher)
    set_target_properties(orvella_library_pch PROPERTIES CXX_COMPILER_LAUNCHER "${orvella_pch_launcher}")
  endif()
endif()

# orvella_library(NAME SOURCES ... [DEPS ...]): one static library per area.
function(orvella_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_link_libraries(${name} PUBLIC orvella_options ${ARG_DEPS})
  if(orvella_library_pch)
    target_precompile_headers(${name} REUSE_FROM orvella_library_pch)
    if(orvella_pch_launcher)
      set_target_properties(${name} PROPERTIES CXX_COMPILER_LAUNCHER "${orvella_pch_launcher}")
    endif()
  endif()
endfunction()

# A sanitizer tree runs every test several times slower than the normal
# one, and a busy machine slows either several times more: the limits that
# only guard against a test that hangs (its CTest time-out, a script's wait
# for the player, an X server's start) are this many times longer there;
# the tests see the factor in ORVELLA_TEST_TIME_SCALE.
set(ORVELLA_TEST_TIME_SCALE 1)
if(ORVELLA_SANITIZE OR ORVELLA_TSAN)
  set(ORVELLA_TEST_TIME_SCALE 3)
endif()

# orvella_gtest(NAME SOURCES ... [DEPS ...] [ENV ...] [PARTS PART FILTER ...]
# [TIMED FILTER]): one GoogleTest binary, registered with CTest as one test
# so a full run stays quick under sanitizers. PARTS names pairs of a part
# and a GoogleTest filter (patterns joined by ':'): the tests a filter
# selects run as the CTest entry NAME_PART, the rest as NAME, so that a
# long binary spreads over the cores. TIMED selects the tests that measure
# time: they run as NAME_timed with no other test beside them, so that the
# suite's own load cannot make them late.
find_package(GTest QUIET)
if(GTest_FOUND)
  # Parsing GoogleTest's header is most of what a test file costs to
  # compile: every test binary takes it precompiled, from this one target
  # built with the test binaries' options.
  file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/orvella_gtest_pch.cpp
       CONTENT "// Compiled only for the precompiled GoogleTest header beside it.\n")
  add_library(orvella_gtest_pch OBJECT ${PROJECT_BINARY_DIR}/orvella_gtest_pch.cpp)
  target_link_libraries(orvella_gtest_pch PRIVATE orvella_options GTest::gtest)
  target_compile_options(orvella_gtest_pch PRIVATE -O0)
  target_precompile_headers(orvella_gtest_pch PRIVATE $<$<COMPILE_LANGUAGE:CXX>:<gtest/gtest.h$<ANGLE-R>>)
  if(orvella_pch_launcher)
    set_target_properties(orvella_gtest_pch PROPERTIES CXX_COMPILER_LAUNCHER "${orvella_pch_launcher}")
  endif()
endif()
function(orvella_gtest name)
  cmake_parse_arguments(ARG "" "TIMEOUT;TIMED" "SOURCES;DEPS;ENV;PARTS" ${ARGN})
  if(NOT GTest_FOUND)
    message(WARNING "GoogleTest not found: ${name} is not built")
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE orvella_options ${ARG_DEPS} GTest::gtest GTest::gtest_main)
  # Test code is mostly GoogleTest's templates: optimising it costs more
  # compile time than the tests ever run, while the code under test keeps
  # its own optimisation.
  target_compile_options(${name} PRIVATE -O0)
  target_precompile_headers(${name} REUSE_FROM orvella_gtest_pch)
  # The test files of one binary instantiate the same GoogleTest and library
  # templates; compiled together in small batches they do so once per batch,
  # which takes most of the time out of building the tests. A test file
  # whose file-local names clash with another's is marked
  # SKIP_UNITY_BUILD_INCLUSION in its folder.
  set_target_properties(${name} PROPERTIES UNITY_BUILD ${ORVELLA_UNITY_TESTS} UNITY_BUILD_BATCH_SIZE 8)
  if(orvella_pch_launcher)
    set_target_properties(${name} PROPERTIES CXX_COMPILER_LAUNCHER "${orvella_pch_launcher}")
  endif()
  # The variables stay one value of the property when the list is expanded.
  set(environment ORVELLA_SOURCE_DIR=${PROJECT_SOURCE_DIR} ORVELLA_TEST_TIME_SCALE=${ORVELLA_TEST_TIME_SCALE} ${ARG_ENV})
  string(REPLACE ";" "\\;" environment "${environment}")
  set(props ENVIRONMENT "${environment}")
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  math(EXPR timeout "${ARG_TIMEOUT} * ${ORVELLA_TEST_TIME_SCALE}")
  list(APPEND props TIMEOUT ${timeout})
  set(parts ${ARG_PARTS})
  if(ARG_TIMED)
    list(APPEND parts timed ${ARG_TIMED})
  endif()
  set(others "")
  while(parts)
    list(POP_FRONT parts part filter)
    add_test(NAME ${name}_${part} COMMAND ${name} --gtest_brief=1 --gtest_filter=${filter}
             WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    # A filter that selects nothing (a suite renamed) would pass unseen.
    set_tests_properties(${name}_${part} PROPERTIES ${props} FAIL_REGULAR_EXPRESSION "\\[==========\\] 0 tests from")
    string(APPEND others ":${filter}")
  endwhile()
  if(others)
    string(SUBSTRING "${others}" 1 -1 others)
    set(others --gtest_filter=-${others})
  endif()
  add_test(NAME ${name} COMMAND ${name} --gtest_brief=1 ${others}
           WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  set_tests_properties(${name} PROPERTIES ${props})
  if(ARG_TIMED)
    set_tests_properties(${name}_timed PROPERTIES RUN_SERIAL TRUE)
  endif()
endfunction()

# orvella_fuzz(NAME SOURCES ... [DEPS ...] [SECONDS N] [REGRESSIONS DIR]
# [SEEDS DIR]): a libFuzzer target. Built only with ORVELLA_FUZZ (the
# sanitizer tree, compiled by clang); CTest runs it briefly so every CI run
# exercises it, and runs it once over every input kept in REGRESSIONS
# (findings that were mended). SEEDS holds valid inputs that the runs start
# from, so that a short run gets past the formats' headers; what a run finds
# is kept in a corpus folder of the build tree, never among the seeds.
function(orvella_fuzz name)
  cmake_parse_arguments(ARG "" "SECONDS;REGRESSIONS;SEEDS" "SOURCES;DEPS" ${ARGN})
  if(NOT ORVELLA_FUZZ)
    return()
  endif()
  if(NOT ARG_SECONDS)
    set(ARG_SECONDS 20)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE orvella_options ${ARG_DEPS})
  set(corpus "")
  if(ARG_SEEDS)
    # libFuzzer writes what it finds into the first folder it is given.
    set(corpus ${CMAKE_CURRENT_BINARY_DIR}/${name}_corpus ${ARG_SEEDS})
    file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/${name}_corpus)
  endif()
  add_test(NAME ${name} COMMAND ${name} -max_total_time=${ARG_SECONDS} -rss_limit_mb=2048 -print_final_stats=0
           ${corpus} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  # A few bytes may rightly claim a picture of gigabytes (a GIF's screen, a
  # packed PNG), which the readers then reserve and fill: above 512 MB an
  # allocation fails instead, as on a machine without the memory, and the
  # reader answers with its error within the fuzzer's 2 GB.
  set_tests_properties(${name} PROPERTIES TIMEOUT 600 ENVIRONMENT
                       "ASAN_OPTIONS=$ENV{ASAN_OPTIONS}:allocator_may_return_null=1:max_allocation_size_mb=512")
  if(ARG_REGRESSIONS)
    # Many findings are allocations of what an input only claims; the
    # replays run under limits far below libFuzzer's 2 GB default, which an
    # allocation of hundreds of megabytes would pass: every kept input needs
    # a few megabytes.
    file(GLOB inputs CONFIGURE_DEPENDS ${ARG_REGRESSIONS}/*)
    add_test(NAME ${name}_regressions COMMAND ${name} -malloc_limit_mb=64 -rss_limit_mb=512 ${inputs}
             WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  endif()
endfunction()

# orvella_folder_library(NAME [DEPS ...]): a library of every .cpp/.c file of
# the current folder (not its subfolders). Folders shared by several areas use
# it so that adding a file never means editing a list. Until the folder has
# sources the name stands for an interface library, so dependents still link.
function(orvella_folder_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  if(sources)
    add_library(${name} STATIC ${sources})
    target_link_libraries(${name} PUBLIC orvella_options ${ARG_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE orvella_options ${ARG_DEPS})
  endif()
endfunction()

# orvella_folder_gtest(NAME [DEPS ...] [ENV ...] [PARTS ...] [TIMED FILTER]):
# one test binary of every *_test.cpp of the current folder (the options
# as orvella_gtest's).
function(orvella_folder_gtest name)
  cmake_parse_arguments(ARG "" "TIMED" "DEPS;ENV;PARTS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  if(sources)
    orvella_gtest(${name} SOURCES ${sources} DEPS ${ARG_DEPS} ENV ${ARG_ENV} PARTS ${ARG_PARTS} TIMED ${ARG_TIMED})
  endif()
endfunction()

# Adds every subfolder of the current folder that has a CMakeLists.txt.
function(orvella_add_child_folders)
  orvella_add_folders_below(${CMAKE_CURRENT_SOURCE_DIR})
endfunction()
