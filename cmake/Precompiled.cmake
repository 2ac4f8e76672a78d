# Precompiled headers. Qt Widgets, Qt Test and GoogleTest headers make up most of the
# parsing of a window or test source, so each set is parsed once per build, in a small host
# target, and every target that uses the set reuses that host's precompiled form.
#
# Reuse needs the same compile options as the host (the optimisation level above all);
# defines and include folders may differ. Where they do not match, GCC says so
# (-Winvalid-pch) and parses the headers itself: slower, never wrong.
#
#   -DOMBRIX_PCH=OFF builds without them (to check that every source includes what it uses).

option(OMBRIX_PCH "Precompile the Qt and GoogleTest headers" ON)

# ombrix_pch_host(name HEADERS <h>... LIBS lib...): the host of one header set.
function(ombrix_pch_host name)
  cmake_parse_arguments(P "" "" "HEADERS;LIBS" ${ARGN})
  if(NOT OMBRIX_PCH)
    return()
  endif()
  set(stub ${PROJECT_BINARY_DIR}/pch/${name}.cpp)
  if(NOT EXISTS ${stub})
    file(WRITE ${stub} "// Only here to give the precompiled headers a target.\n")
  endif()
  add_library(${name} OBJECT ${stub})
  target_link_libraries(${name} PRIVATE ${P_LIBS} ombrix_warnings)
  target_precompile_headers(${name} PRIVATE ${P_HEADERS})
endfunction()

# ombrix_use_pch(target host): target's sources start from host's precompiled headers.
function(ombrix_use_pch target host)
  if(OMBRIX_PCH AND TARGET ${host})
    target_precompile_headers(${target} REUSE_FROM ${host})
  endif()
endfunction()

set(OMBRIX_PCH_STD_HEADERS <algorithm> <cstdint> <functional> <map> <memory> <optional>
    <string> <string_view> <vector>)

# The plain C++ libraries: the standard headers they include most.
ombrix_pch_host(ombrix_pch_std
  HEADERS ${OMBRIX_PCH_STD_HEADERS} <array> <atomic> <chrono> <cstddef> <cstdio> <cstring>
          <filesystem> <mutex> <thread> <unordered_map>)

ombrix_pch_host(ombrix_pch_gtest
  HEADERS ${OMBRIX_PCH_STD_HEADERS} <filesystem> <gtest/gtest.h> <gmock/gmock.h>
  LIBS GTest::gmock GTest::gtest ombrix_test_flags)

if(OMBRIX_WITH_QT)
  set(OMBRIX_PCH_QT_HEADERS
      <QApplication> <QCheckBox> <QCloseEvent> <QComboBox> <QCoreApplication> <QDialog> <QDir>
      <QFont> <QFontMetrics> <QGroupBox> <QHBoxLayout> <QHeaderView> <QLabel> <QLineEdit>
      <QMenu> <QPainter> <QPalette> <QPixmap> <QPushButton> <QString> <QStringList>
      <QTableView> <QTimer> <QVBoxLayout> <QWidget>)
  # The windows, and apart (they build with the tests' flags) their tests and pictures.
  # Qt Test's headers stay out: they read QT_TESTCASE_BUILDDIR, which Qt sets to each
  # test's own folder.
  ombrix_pch_host(ombrix_pch_qt
    HEADERS ${OMBRIX_PCH_STD_HEADERS} ${OMBRIX_PCH_QT_HEADERS}
    LIBS Qt6::Widgets)
  ombrix_pch_host(ombrix_pch_qt_tests
    HEADERS ${OMBRIX_PCH_STD_HEADERS} ${OMBRIX_PCH_QT_HEADERS}
    LIBS Qt6::Widgets ombrix_test_flags)
endif()
