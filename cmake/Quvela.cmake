# Shared helpers for the project's targets.

# Warnings for our own code only.
# Optimised builds of GCC 12 report false "restrict" overlaps inside std::string and
# false "maybe uninitialized" on std::optional; the debug build (CI) keeps them.
set(QV_WARNINGS -Wall -Wextra -Werror -Wno-unused-parameter
  $<$<NOT:$<CONFIG:Debug>>:-Wno-restrict> $<$<NOT:$<CONFIG:Debug>>:-Wno-maybe-uninitialized>)

# qv_library(<name> DIR <dir> [DIRS <more dirs...>] [DEPS <targets...>] [PCH <headers...>])
# One library (static, or shared with QV_SHARED_LIBS) from every .cpp below <dir> (and the further DIRS). Sources are globbed, so adding a
# file needs no edit here. A folder without sources yet gives an interface library
# that still carries its dependencies.
function(qv_library name)
  cmake_parse_arguments(QL "" "DIR" "DIRS;DEPS;PCH" ${ARGN})
  set(srcs)
  foreach(d ${QL_DIR} ${QL_DIRS})
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${d}/*.cpp ${d}/*.c)
    list(APPEND srcs ${found})
  endforeach()
  if(srcs)
    add_library(${name} ${QV_LIBRARY_KIND} ${srcs})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${QL_DEPS})
    target_compile_options(${name} PRIVATE ${QV_WARNINGS})
    if(QL_PCH)
      target_precompile_headers(${name} PRIVATE ${QL_PCH})
    endif()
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
  cmake_parse_arguments(QT "" "" "DIR;LIBS" ${ARGN})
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
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       PROPERTIES TIMEOUT 300)
endfunction()
