# The translations of the desktop program: every resources/translations/ombrixview_<code>.ts
# is compiled by lrelease (Debian package qt6-l10n-tools) into
# <build>/src/app/translations/ombrixview_<code>.qm, beside the programs, where they find
# it; the package installs the same files in share/ombrixview/translations. A new .ts file
# is a new language: nothing else names them (re-run CMake after adding one).
#
# Sets OMBRIX_TRANSLATIONS_DIR (the build folder of the .qm files), OMBRIX_QM_FILES and the
# target ombrix_translations.
#   scripts/update-translations.sh   runs lupdate over the sources into every .ts file

find_program(OMBRIX_LRELEASE NAMES lrelease lrelease-qt6
  HINTS ${QT6_INSTALL_PREFIX}/${QT6_INSTALL_BINS} /usr/lib/qt6/bin NO_CACHE)
if(NOT OMBRIX_LRELEASE)
  message(FATAL_ERROR "lrelease (Debian package qt6-l10n-tools) compiles the translations: "
                      "run scripts/setup.sh")
endif()

set(OMBRIX_TRANSLATIONS_DIR ${PROJECT_BINARY_DIR}/src/app/translations)
file(GLOB ts_files CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/resources/translations/ombrixview_*.ts)
set(OMBRIX_QM_FILES "")
foreach(ts IN LISTS ts_files)
  get_filename_component(base ${ts} NAME_WE)
  set(qm ${OMBRIX_TRANSLATIONS_DIR}/${base}.qm)
  add_custom_command(OUTPUT ${qm}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${OMBRIX_TRANSLATIONS_DIR}
    COMMAND ${OMBRIX_LRELEASE} -silent ${ts} -qm ${qm}
    DEPENDS ${ts}
    COMMENT "Compiling the translation ${base}"
    VERBATIM)
  list(APPEND OMBRIX_QM_FILES ${qm})
endforeach()
add_custom_target(ombrix_translations ALL DEPENDS ${OMBRIX_QM_FILES})
