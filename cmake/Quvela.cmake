# Shared helpers for the project's targets.

# Warnings for our own code only.
# Optimised builds of GCC 12 report false "restrict" overlaps inside std::string and
# false "maybe uninitialized" on std::optional; the debug build (CI) keeps them.
set(QV_WARNINGS -Wall -Wextra -Werror -Wno-unused-parameter
  $<$<NOT:$<CONFIG:Debug>>:-Wno-restrict> $<$<NOT:$<CONFIG:Debug>>:-Wno-maybe-uninitialized>)

# Batches: the sources of a target compile a few at a time as one translation unit, so the
# standard library, the JSON library and the kit's headers are read and their templates
# made once per batch instead of once per file (a cold build of the test tree takes about
# a third less). A file whose private names clash with another's is left out of its
# batch (UNITY_SKIP). -DQV_UNITY=OFF compiles file by file (quicker after a one-file edit).
option(QV_UNITY "Compile the sources of each target in batches" ON)
function(qv_batches target)
  cmake_parse_arguments(QB "" "SIZE" "SKIP" ${ARGN})
  if(NOT QV_UNITY)
    return()
  endif()
  if(NOT QB_SIZE)
    set(QB_SIZE 8)
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${QB_SIZE})
  # A file of a batch counts as a header for this warning: a type of one file's anonymous
  # namespace used in the next file's class is not an ODR risk there.
  target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  if(QB_SKIP)
    set_source_files_properties(${QB_SKIP} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endif()
endfunction()

# Static builds without the sanitizers (the application's release build) put every function
# in a section of its own, so that the link can lay the code a start runs side by side
# (app/CMakeLists.txt, app/startup-order.txt). Shared and sanitizer builds keep the usual
# sections.
include(CheckCXXCompilerFlag)
set(QV_FUNCTION_SECTIONS OFF)
if(NOT QV_SANITIZE AND NOT QV_SHARED_LIBS)
  check_cxx_compiler_flag(-ffunction-sections QV_COMPILER_FUNCTION_SECTIONS)
  set(QV_FUNCTION_SECTIONS ${QV_COMPILER_FUNCTION_SECTIONS})
endif()
function(qv_function_sections target)
  if(QV_FUNCTION_SECTIONS)
    target_compile_options(${target} PRIVATE -ffunction-sections)
  endif()
endfunction()

# qv_library(<name> DIR <dir> [DIRS <more dirs...>] [EXCLUDE <files...>] [DEPS <targets...>]
#            [PCH <headers...>] [UNITY_SKIP <files...>])
# One library (static, or shared with QV_SHARED_LIBS) from every .cpp below <dir> (and the further DIRS). Sources are globbed, so adding a
# file needs no edit here. A folder without sources yet gives an interface library
# that still carries its dependencies. Its sources compile in batches (qv_batches).
function(qv_library name)
  cmake_parse_arguments(QL "" "DIR" "DIRS;EXCLUDE;DEPS;PCH;UNITY_SKIP" ${ARGN})
  set(srcs)
  foreach(d ${QL_DIR} ${QL_DIRS})
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${d}/*.cpp ${d}/*.c)
    list(APPEND srcs ${found})
  endforeach()
  if(QL_EXCLUDE)
    list(REMOVE_ITEM srcs ${QL_EXCLUDE})
  endif()
  if(srcs)
    add_library(${name} ${QV_LIBRARY_KIND} ${srcs})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${QL_DEPS})
    target_compile_options(${name} PRIVATE ${QV_WARNINGS})
    qv_function_sections(${name})
    if(QL_PCH)
      target_precompile_headers(${name} PRIVATE ${QL_PCH})
    endif()
    qv_batches(${name} SKIP ${QL_UNITY_SKIP})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${QL_DEPS})
  endif()
endfunction()

# qv_test(<name> DIR <dirs...> LIBS <targets...>)
# One GoogleTest executable from every .cpp below the <dirs>, registered with CTest. It links
# <targets> and the base test support (qv_test_support); the fixture server and the UI
# driver come as qv_test_support_net and qv_test_support_ui in <targets> where used.
function(qv_test name)
  cmake_parse_arguments(QT "" "" "DIR;LIBS;UNITY_SKIP" ${ARGN})
  set(srcs)
  foreach(d ${QT_DIR})
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${d}/*.cpp)
    list(APPEND srcs ${found})
  endforeach()
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs})
  target_link_libraries(${name} PRIVATE ${QT_LIBS} qv_test_support GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_options(${name} PRIVATE ${QV_WARNINGS})
  qv_batches(${name} SIZE 16 SKIP ${QT_UNITY_SKIP})
  qv_register_tests(${name})
endfunction()

# Registers the tests of a GoogleTest executable with CTest: one CTest test per suite (the
# cases of a suite run in one process; each case's application context is its reset), listed
# when CTest runs, so that a rebuilt executable brings its new suites without a configure.
# A suite that runs long is split: set QV_SHARDS_<target> to a list of Suite=N before
# qv_test. With QV_TESTS_PER_CASE=ON every case is a CTest test of its own (slower: one
# process each), for a developer who wants `ctest -R` on single cases.
option(QV_TESTS_PER_CASE "Register one CTest test per GoogleTest case instead of per suite" OFF)
function(qv_register_tests target)
  if(QV_TESTS_PER_CASE)
    gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                         PROPERTIES TIMEOUT 300)
    return()
  endif()
  set(out "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake")
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites_include.cmake")
  set(shards "${QV_SHARDS_${target}}")
  file(GENERATE OUTPUT "${include_file}" CONTENT
"set(exe \"$<TARGET_FILE:${target}>\")
if(NOT EXISTS \"\${exe}\")
  add_test([==[${target}:not-built]==] [==[${target}:not-built]==])
  return()
endif()
if(NOT EXISTS \"${out}\" OR \"\${exe}\" IS_NEWER_THAN \"${out}\"
   OR \"\${CMAKE_CURRENT_LIST_FILE}\" IS_NEWER_THAN \"${out}\")
  set(QV_EXE \"\${exe}\")
  set(QV_NAME ${target})
  set(QV_OUT \"${out}\")
  set(QV_WORKDIR \"${CMAKE_CURRENT_BINARY_DIR}\")
  set(QV_TIMEOUT 900)
  set(QV_SHARDS [==[${shards}]==])
  include(\"${PROJECT_SOURCE_DIR}/cmake/QvSuiteList.cmake\")
endif()
include(\"${out}\")
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()
