# The installed layout, as a Linux desktop program (`cmake --install BUILD [--prefix P]`):
#
#   bin/quvela, bin/quvela-standin
#   lib/quvela/             the project's shared libraries (a QV_SHARED_LIBS build only)
#   share/quvela/           the resources (the bundle finds them beside bin/)
#   share/quvela-standin/media/   the stand-in world's clips
#   share/applications/quvela.desktop, share/icons/hicolor/*/apps/quvela.*
#   share/man/man1/quvela.1.gz, share/man/man1/quvela-standin.1.gz
#   share/doc/quvela/copyright, share/doc/quvela/changelog.gz
#
# and the Debian package of it (`cpack -G DEB` in a release build folder), whose
# dependencies dpkg-shlibdeps reads from the libraries the programs link. Both strip the
# programs when asked (`cmake --install ... --strip`; CPack always): the debug symbols
# stay in the build folder's programs, which are never installed unstripped by the package.

include(GNUInstallDirs)

set(QV_INSTALL_LIBDIR ${CMAKE_INSTALL_LIBDIR}/quvela)

install(TARGETS quvela quvela-standin RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The shared build's libraries: every shared library the two programs link, found
# through their link libraries (the test support below tests/ is not among them).
if(QV_SHARED_LIBS)
  set(pending quvela quvela-standin)
  set(seen)
  set(shared)
  while(pending)
    list(POP_FRONT pending target)
    if(target IN_LIST seen OR NOT TARGET ${target})
      continue()
    endif()
    list(APPEND seen ${target})
    get_target_property(aliased ${target} ALIASED_TARGET)
    if(aliased)
      continue()  # not a project library
    endif()
    get_target_property(imported ${target} IMPORTED)
    if(imported)
      continue()
    endif()
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "SHARED_LIBRARY")
      list(APPEND shared ${target})
    endif()
    foreach(property LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
      get_target_property(links ${target} ${property})
      if(links)
        foreach(link ${links})
          # "$<LINK_GROUP:RESCAN,a,b>" and "$<LINK_ONLY:a>" name targets too.
          string(REGEX REPLACE "^\\$<LINK_(GROUP:[A-Z_]+|ONLY):(.*)>$" "\\2" link "${link}")
          string(REPLACE "," ";" names "${link}")
          list(APPEND pending ${names})
        endforeach()
      endif()
    endforeach()
  endwhile()
  # The programs find them in lib/quvela, and so do the libraries one another.
  set_target_properties(quvela quvela-standin PROPERTIES INSTALL_RPATH "$ORIGIN/../${QV_INSTALL_LIBDIR}")
  set_target_properties(${shared} PROPERTIES INSTALL_RPATH "$ORIGIN")
  install(TARGETS ${shared} LIBRARY DESTINATION ${QV_INSTALL_LIBDIR})
endif()

install(DIRECTORY ${PROJECT_SOURCE_DIR}/resources/ DESTINATION ${CMAKE_INSTALL_DATADIR}/quvela)
install(DIRECTORY ${QV_STANDIN_MEDIA_DIR}/ DESTINATION ${CMAKE_INSTALL_DATADIR}/quvela-standin/media
  FILES_MATCHING PATTERN "clip-*.mp4")
install(FILES ${PROJECT_SOURCE_DIR}/packaging/quvela.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/packaging/icons/hicolor DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)

# The manual pages and the changelog, compressed as Debian wants them (gzip -9, no name or
# time stamp in the header, so that the same text gives the same bytes).
find_program(QV_GZIP gzip REQUIRED)
set(qv_compressed)
foreach(source man/quvela.1 man/quvela-standin.1 debian/changelog)
  get_filename_component(name ${source} NAME)
  set(out ${PROJECT_BINARY_DIR}/packaging/${name}.gz)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/packaging/${source} ${PROJECT_BINARY_DIR}/packaging/${name}
    COMMAND ${QV_GZIP} -9nf ${PROJECT_BINARY_DIR}/packaging/${name}
    DEPENDS ${PROJECT_SOURCE_DIR}/packaging/${source}
    COMMENT "Compressing packaging/${source}"
    VERBATIM)
  list(APPEND qv_compressed ${out})
endforeach()
add_custom_target(qv_packaging_files ALL DEPENDS ${qv_compressed})
install(FILES ${PROJECT_BINARY_DIR}/packaging/quvela.1.gz ${PROJECT_BINARY_DIR}/packaging/quvela-standin.1.gz
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/debian/copyright ${PROJECT_BINARY_DIR}/packaging/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DOCDIR})

# ---- the Debian package ----------------------------------------------------------------

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quvela)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Quvela")
set(CPACK_PACKAGE_CONTACT "Quvela developers <developers@quvela.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "short-video social application")
# Lines of at most 80 characters (Debian's limit for the extended description).
set(CPACK_PACKAGE_DESCRIPTION
  "Watch feeds of short videos, record clips with beauty and colour filters,\n"
  "edit and publish them, follow people, chat, send gifts and keep a wallet.\n"
  "Comes with quvela-standin, a local stand-in for the application's servers.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
# The Debian libraries the programs link (dpkg-shlibdeps, from dpkg-dev); the fonts the
# renderer asks for are no library and are named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-noto-cjk")
# The libraries the programs open when first needed (SDL2, libpulse, FFmpeg, ICU) are no link
# dpkg-shlibdeps can see: the packages that hold the files built against are named here.
get_property(qv_opened GLOBAL PROPERTY QV_OPENED_LIBRARIES)
find_program(QV_DPKG_QUERY dpkg-query)
set(qv_opened_packages)
foreach(lib ${qv_opened})
  get_filename_component(real ${lib} REALPATH)
  set(owner)
  if(QV_DPKG_QUERY)
    execute_process(COMMAND ${QV_DPKG_QUERY} -S ${real} OUTPUT_VARIABLE owner ERROR_QUIET RESULT_VARIABLE failed)
  endif()
  if(failed OR NOT owner MATCHES "^([^:, ]+)")
    message(WARNING "no Debian package holds ${real}: the package will not name it")
    continue()
  endif()
  list(APPEND qv_opened_packages ${CMAKE_MATCH_1})
endforeach()
list(REMOVE_DUPLICATES qv_opened_packages)
foreach(package ${qv_opened_packages})
  string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", ${package}")
endforeach()
# xdg-open lets web addresses out to the browser.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")
include(CPack)
