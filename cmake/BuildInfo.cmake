# The version and the source revision the programs print (app/BuildInfo.h).
#
# Included by the top-level CMakeLists.txt: qv_bundle_version() reads the version before
# project(); qv_build_info_library() then makes the library `qv_build_info` of one generated
# file. At build time this file runs as a script (cmake -P) and rewrites that file only
# when the revision differs, so an unchanged revision rebuilds nothing.

if(CMAKE_SCRIPT_MODE_FILE)
  # Script mode: SOURCE_DIR, OUTPUT and VERSION are given.
  set(revision unknown)
  find_program(GIT_PROGRAM git)
  if(GIT_PROGRAM)
    execute_process(COMMAND ${GIT_PROGRAM} -C ${SOURCE_DIR} rev-parse --short=12 HEAD
      OUTPUT_VARIABLE head RESULT_VARIABLE failed OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(NOT failed AND head)
      set(revision ${head})
      # Changes to tracked files (untracked ones do not count); no index lock is taken.
      execute_process(COMMAND ${GIT_PROGRAM} --no-optional-locks -C ${SOURCE_DIR} status --porcelain
                              --untracked-files=no
        OUTPUT_VARIABLE changes ERROR_QUIET)
      if(changes)
        string(APPEND revision -dirty)
      endif()
    endif()
  endif()
  file(WRITE ${OUTPUT}.new
    "// Written by cmake/BuildInfo.cmake at build time; do not edit.\n"
    "#include \"app/BuildInfo.h\"\n\n"
    "namespace buildinfo {\n"
    "const char* const version = \"${VERSION}\";\n"
    "const char* const revision = \"${revision}\";\n"
    "}  // namespace buildinfo\n")
  file(COPY_FILE ${OUTPUT}.new ${OUTPUT} ONLY_IF_DIFFERENT)
  file(REMOVE ${OUTPUT}.new)
  return()
endif()

# qv_bundle_version(<var>): CFBundleShortVersionString of resources/Info.plist.
function(qv_bundle_version var)
  set(info ${CMAKE_CURRENT_SOURCE_DIR}/resources/Info.plist)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${info})
  file(READ ${info} text)
  if(NOT text MATCHES "<key>CFBundleShortVersionString</key>[ \t\r\n]*<string>([0-9.]+)</string>")
    message(FATAL_ERROR "resources/Info.plist: no numeric CFBundleShortVersionString")
  endif()
  set(${var} ${CMAKE_MATCH_1} PARENT_SCOPE)
endfunction()

function(qv_build_info_library)
  set(out ${PROJECT_BINARY_DIR}/generated/BuildInfo.cpp)
  add_custom_target(qv_build_info_source
    COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DOUTPUT=${out}
            -DVERSION=${PROJECT_VERSION} -P ${PROJECT_SOURCE_DIR}/cmake/BuildInfo.cmake
    BYPRODUCTS ${out}
    COMMENT "Reading the source revision"
    VERBATIM)
  # Static in every build: two programs link it and nothing else.
  add_library(qv_build_info STATIC ${out})
  target_include_directories(qv_build_info PUBLIC ${PROJECT_SOURCE_DIR})
  add_dependencies(qv_build_info qv_build_info_source)
endfunction()
