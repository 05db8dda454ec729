# Installation (make install, PREFIX honoured) and the Debian package
# (make package): the program, the simulated meter, the manual page phm210(1)
# and the README.
include(GNUInstallDirs)

install(TARGETS phm210 RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The simulator needs pseudo-terminals; a build without it installs the rest.
if(TARGET phm210-sim)
  install(TARGETS phm210-sim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

# The companion, where its libraries were found, with its own manual page
# (below, where the build fills it in).
if(TARGET phm210-lab)
  install(TARGETS phm210-lab RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

# bash completion, where bash-completion looks for it on demand: by the
# command's name.
set(PHM210_COMPLETIONS ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
install(FILES ${PROJECT_SOURCE_DIR}/completion/phm210
        DESTINATION ${PHM210_COMPLETIONS})
if(TARGET phm210-lab)
  install(FILES ${PROJECT_SOURCE_DIR}/completion/phm210-lab
          DESTINATION ${PHM210_COMPLETIONS})
endif()

# The manual pages take the version and the date from the build: the date of
# the checked-out commit when CMake configures, or, outside a Git checkout or
# with SOURCE_DATE_EPOCH set (a reproducible build), the date that gives.
# Otherwise a page is installed as written: man formats it when it is
# shown, as it does every other page. When groff is here at build time, the
# driver's page is also rendered as plain text, for reading without man, and
# every warning of the renderer is shown in the build.
find_package(Git QUIET)
if(GIT_FOUND AND NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  execute_process(
    COMMAND ${GIT_EXECUTABLE} log -1 --format=%cs
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    OUTPUT_VARIABLE PHM210_MANUAL_DATE
    OUTPUT_STRIP_TRAILING_WHITESPACE
    ERROR_QUIET)
endif()
if(NOT PHM210_MANUAL_DATE MATCHES "^[0-9]+-[0-9]+-[0-9]+$")
  string(TIMESTAMP PHM210_MANUAL_DATE "%Y-%m-%d" UTC)
endif()
set(PHM210_MANUAL ${PROJECT_BINARY_DIR}/doc/phm210.1)
configure_file(${PROJECT_SOURCE_DIR}/doc/phm210.1.in ${PHM210_MANUAL} @ONLY)
install(FILES ${PHM210_MANUAL} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
if(TARGET phm210-lab)
  set(PHM210_LAB_MANUAL ${PROJECT_BINARY_DIR}/doc/phm210-lab.1)
  configure_file(${PROJECT_SOURCE_DIR}/doc/phm210-lab.1.in
                 ${PHM210_LAB_MANUAL} @ONLY)
  install(FILES ${PHM210_LAB_MANUAL} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

find_program(PHM210_GROFF groff)
if(PHM210_GROFF)
  set(PHM210_RENDERED_MANUAL ${PROJECT_BINARY_DIR}/doc/phm210.txt)
  # -P-cbou: plain characters, without the overstriking of bold and underline.
  add_custom_command(
    OUTPUT ${PHM210_RENDERED_MANUAL}
    COMMAND ${PHM210_GROFF} -man -ww -Tutf8 -P-cbou ${PHM210_MANUAL}
            > ${PHM210_RENDERED_MANUAL}
    DEPENDS ${PHM210_MANUAL}
    COMMENT "Rendering the manual page phm210(1)"
    VERBATIM)
  add_custom_target(phm210-manual ALL DEPENDS ${PHM210_RENDERED_MANUAL})
  install(FILES ${PHM210_RENDERED_MANUAL} DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

# The Debian package: cpack builds it without dpkg-deb; dpkg-shlibdeps, where
# present (dpkg-dev), works out the library dependencies.
set(CPACK_PACKAGE_NAME phm210)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "phm210")
set(CPACK_PACKAGE_CONTACT "phm210 maintainers <maintainers@phm210.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "command-line driver for the PHM210 pH meter on a serial port")
set(CPACK_PACKAGE_DESCRIPTION
    "Reads a PHM210 laboratory pH meter on a serial port, one value per run:\n\
pH, potential and temperature, printed as one line with a fixed exit\n\
status. Includes phm210-lab, which holds the port for a session to read\n\
stable values and log them over time as CSV or NDJSON, and phm210-sim, a\n\
simulated meter on a pseudo-terminal.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
else()
  set(CPACK_GENERATOR DEB)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
find_program(PHM210_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(PHM210_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
elseif(TARGET phm210-lab)
  # phm210-lab links the shared {fmt} library; CLI11 and nlohmann-json are
  # headers only.
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1, libfmt9")
  if(LIBSERIALPORT_FOUND)
    string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", libserialport0")
  endif()
  if(GSL_LIBRARY)
    string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", libgsl27, libgslcblas0")
  endif()
  # serve's web server; Chart.js is built into the program.
  if(TARGET phm210_lab_serve)
    string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", libcpp-httplib0.11")
  endif()
  if(TARGET PkgConfig::LIBMOSQUITTO)
    string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", libmosquitto1")
  endif()
else()
  # phm210 has the C++ runtime linked in and needs only the C library;
  # phm210-sim, in the same package, needs the shared C++ runtime.
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1")
endif()
include(CPack)
