# Installation rules and the Debian package of the program.
#
#   cmake --build build --target package   ->  build/ombrixview_<version>_amd64.deb
#
# The program finds its run-time files beside itself first, then in ../share/ombrixview
# (common/ProgramFiles.h): the build folder gets copies beside the program, the package
# puts them in /usr/share/ombrixview. Files that are not in the tree yet are left out.

if(NOT TARGET ombrixview)
  return()
endif()

include(GNUInstallDirs)

set(OMBRIX_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)
set(OMBRIX_STAGED_DIR ${PROJECT_BINARY_DIR}/packaging)
set(OMBRIX_SHARE_DIR ${CMAKE_INSTALL_DATADIR}/ombrixview)

# --- Run-time files: installed in share/ombrixview. The whois server list is also copied
# beside the program in the build folder, as are the help documents (the string table is
# compiled in; cmake/Translations.cmake puts the compiled translations in translations/
# there).
set(runtime_sources
  ${PROJECT_SOURCE_DIR}/resources/strings/ko.txt
  ${PROJECT_SOURCE_DIR}/resources/tools/WISList.xtt
  ${PROJECT_SOURCE_DIR}/resources/help/OmbrixViewHelp.html
  ${PROJECT_SOURCE_DIR}/resources/help/OmbrixViewHelp_en.html)
set(runtime_files "")
foreach(file IN LISTS runtime_sources)
  if(EXISTS ${file})
    list(APPEND runtime_files ${file})
  else()
    message(STATUS "Not in the tree yet, left out of the package: ${file}")
  endif()
endforeach()
set(whois_list_copy ${PROJECT_BINARY_DIR}/src/app/WISList.xtt)
add_custom_command(OUTPUT ${whois_list_copy}
  COMMAND ${CMAKE_COMMAND} -E copy_if_different
          ${PROJECT_SOURCE_DIR}/resources/tools/WISList.xtt ${whois_list_copy}
  DEPENDS ${PROJECT_SOURCE_DIR}/resources/tools/WISList.xtt)
# The help documents beside the desktop program, so that "도움말" opens them from the build
# folder too.
set(help_copies "")
foreach(help OmbrixViewHelp.html OmbrixViewHelp_en.html)
  add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/src/app/${help}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different
            ${PROJECT_SOURCE_DIR}/resources/help/${help} ${PROJECT_BINARY_DIR}/src/app/${help}
    DEPENDS ${PROJECT_SOURCE_DIR}/resources/help/${help})
  list(APPEND help_copies ${PROJECT_BINARY_DIR}/src/app/${help})
endforeach()
add_custom_target(ombrix_help_copy DEPENDS ${help_copies})
add_dependencies(ombrixview-desktop ombrix_help_copy)

# --- Files made at build time: PNG icons from the SVG, the compressed manual page and
# changelog (gzip -n: no name or time stamp, so the package is reproducible).
set(made_files "")
function(ombrix_gzip source output)
  add_custom_command(OUTPUT ${output}
    COMMAND gzip -9nc ${source} > ${output}
    DEPENDS ${source} VERBATIM)
endfunction()
ombrix_gzip(${OMBRIX_PACKAGING_DIR}/ombrixview.1 ${OMBRIX_STAGED_DIR}/ombrixview.1.gz)
ombrix_gzip(${OMBRIX_PACKAGING_DIR}/changelog ${OMBRIX_STAGED_DIR}/changelog.gz)
list(APPEND made_files ${OMBRIX_STAGED_DIR}/ombrixview.1.gz ${OMBRIX_STAGED_DIR}/changelog.gz)

set(icon_svg ${PROJECT_SOURCE_DIR}/resources/icons/ombrixview.svg)
set(icon_sizes 16 24 32 48 128)
if(EXISTS ${icon_svg})
  find_program(RSVG_CONVERT rsvg-convert)
  if(NOT RSVG_CONVERT)
    message(FATAL_ERROR "rsvg-convert (Debian package librsvg2-bin) renders the icon sizes: "
                        "run scripts/setup.sh")
  endif()
  foreach(size IN LISTS icon_sizes)
    set(png ${OMBRIX_STAGED_DIR}/icons/${size}x${size}/ombrixview.png)
    add_custom_command(OUTPUT ${png}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${OMBRIX_STAGED_DIR}/icons/${size}x${size}
      COMMAND ${RSVG_CONVERT} --width ${size} --height ${size} --keep-aspect-ratio
              --output ${png} ${icon_svg}
      DEPENDS ${icon_svg} VERBATIM)
    list(APPEND made_files ${png})
    install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
  endforeach()
  install(FILES ${icon_svg} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
else()
  message(STATUS "Not in the tree yet, left out of the package: ${icon_svg}")
endif()

add_custom_target(ombrix_install_files ALL DEPENDS ${whois_list_copy} ${made_files})
add_dependencies(ombrixview ombrix_install_files)

# --- What the package installs.
install(TARGETS ombrixview RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The desktop program is started by ombrixview only, so it lives in libexec, where
# ../share/ombrixview still finds the run-time files.
install(TARGETS ombrixview-desktop RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR})
# The capture helper alone holds cap_net_raw (set by postinst); the programs start it
# from ../libexec/ombrixview and ombrixview/ beside themselves. Built with the program,
# which captures through it when it holds no capability itself.
install(TARGETS ombrixview-capture RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/ombrixview)
add_dependencies(ombrixview ombrixview-capture)
# Relocations read-only before main: a capability-holding start (the service's ambient
# capability) keeps them safe.
target_link_options(ombrixview PRIVATE -Wl,-z,relro,-z,now)
target_link_options(ombrixview-desktop PRIVATE -Wl,-z,relro,-z,now)
install(FILES ${runtime_files} DESTINATION ${OMBRIX_SHARE_DIR})
install(FILES ${OMBRIX_QM_FILES} DESTINATION ${OMBRIX_SHARE_DIR}/translations)
install(FILES ${OMBRIX_PACKAGING_DIR}/ombrixview.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${OMBRIX_STAGED_DIR}/ombrixview.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${OMBRIX_PACKAGING_DIR}/copyright ${OMBRIX_STAGED_DIR}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/ombrixview)
install(FILES ${OMBRIX_PACKAGING_DIR}/lintian-overrides RENAME ombrixview
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides)
# Debian keeps units in /lib/systemd/system and configuration in /etc, outside the prefix.
install(FILES ${OMBRIX_PACKAGING_DIR}/ombrixview-headless@.service DESTINATION /lib/systemd/system)
install(FILES ${OMBRIX_PACKAGING_DIR}/machine.reg DESTINATION /etc/ombrixview)
install(FILES ${OMBRIX_PACKAGING_DIR}/default RENAME ombrixview DESTINATION /etc/default)

# --- The Debian package.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ombrixview)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_CONTACT "ombrixview developers <ombrixview@example.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "network traffic monitor for a small LAN")
# The extended description; lines stay under 80 characters.
set(CPACK_PACKAGE_DESCRIPTION [=[
Captures every frame of one network interface and accounts the traffic of
up to 256 hosts: local, upload and download, in six service categories.
It stores hourly statistics, traffic paths, visited web pages and policy
violations in an embedded database, alerts on hosts that hog the line, and
shows it all in a Korean-language desktop program in the system tray, with
ping, traceroute, whois and network information tools. A systemd unit runs
the same monitor headless on a machine without a display.]=])
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The maintainer scripts add the system user and group and grant the capture helper its
# capability.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "adduser, libcap2-bin")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-nanum, xdg-utils")
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
configure_file(${OMBRIX_PACKAGING_DIR}/conffiles ${OMBRIX_STAGED_DIR}/control/conffiles COPYONLY)
foreach(script postinst prerm postrm)
  configure_file(${OMBRIX_PACKAGING_DIR}/${script} ${OMBRIX_STAGED_DIR}/control/${script} COPYONLY)
endforeach()
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
  ${OMBRIX_STAGED_DIR}/control/conffiles ${OMBRIX_STAGED_DIR}/control/postinst
  ${OMBRIX_STAGED_DIR}/control/prerm ${OMBRIX_STAGED_DIR}/control/postrm)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_OUTPUT_FILE_PREFIX ${PROJECT_BINARY_DIR})
include(CPack)

# --- A small capture for checking an installed program (scripts/check-package.sh).
add_executable(ombrix_sample_capture ${OMBRIX_PACKAGING_DIR}/check/SampleCapture.cpp)
target_include_directories(ombrix_sample_capture PRIVATE ${PROJECT_SOURCE_DIR}/tests/capture)
target_link_libraries(ombrix_sample_capture PRIVATE ombrix_common PkgConfig::PCAP ombrix_warnings)
set_target_properties(ombrix_sample_capture PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${OMBRIX_STAGED_DIR})
# GCC 12 reports the frame builder's inlined vector inserts as out of bounds (a known false
# positive at -O2), as in the tests that use it.
target_compile_options(ombrix_sample_capture PRIVATE -Wno-array-bounds -Wno-stringop-overread)
