# Project-wide compile settings and the helpers every subsystem uses.

add_library(ombrix_warnings INTERFACE)
target_compile_options(ombrix_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wcast-align -Wunused
  -Wimplicit-fallthrough $<$<BOOL:${OMBRIX_WERROR}>:-Werror>)

# Test programs build at -Og with line tables only, which compiles about twice as fast as
# -O2 -g. What they test keeps the build's own flags (the libraries are built apart), and
# a failing test still gives a backtrace with file and line.
option(OMBRIX_QUICK_TESTS "Compile the test programs with -Og -g1 in optimised builds" ON)
add_library(ombrix_test_flags INTERFACE)
if(OMBRIX_QUICK_TESTS)
  target_compile_options(ombrix_test_flags INTERFACE
    "$<$<CONFIG:RelWithDebInfo,Release,MinSizeRel>:-Og;-g1>")
endif()

# GNU gold (part of binutils) links the many test programs two to three times as fast as
# the default linker.
option(OMBRIX_GOLD "Link with GNU gold where the compiler can" ON)
if(OMBRIX_GOLD)
  include(CheckLinkerFlag)
  check_linker_flag(CXX -fuse-ld=gold OMBRIX_HAS_GOLD)
  if(OMBRIX_HAS_GOLD)
    add_link_options(-fuse-ld=gold)
  endif()
endif()

if(OMBRIX_SANITIZE AND OMBRIX_TSAN)
  message(FATAL_ERROR "OMBRIX_SANITIZE and OMBRIX_TSAN cannot be combined")
endif()
if(OMBRIX_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()
if(OMBRIX_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# ombrix_add_subsystem(name): src/<name> and, when present, tests/<name>.
function(ombrix_add_subsystem name)
  if(EXISTS ${PROJECT_SOURCE_DIR}/src/${name}/CMakeLists.txt)
    add_subdirectory(${PROJECT_SOURCE_DIR}/src/${name} ${PROJECT_BINARY_DIR}/src/${name})
  endif()
  if(EXISTS ${PROJECT_SOURCE_DIR}/tests/${name}/CMakeLists.txt)
    add_subdirectory(${PROJECT_SOURCE_DIR}/tests/${name} ${PROJECT_BINARY_DIR}/tests/${name})
  endif()
endfunction()

# ombrix_library(name [QT] SOURCES ... [PUBLIC_LIBS ...] [PRIVATE_LIBS ...])
# A static library ombrix_<name> whose headers are included as "<name>/Header.h". Plain C++
# libraries start from the shared precompiled standard headers; QT marks one that uses Qt
# (position-independent code, so the plain ones' precompiled headers do not fit it).
function(ombrix_library name)
  cmake_parse_arguments(L "QT" "" "SOURCES;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
  add_library(ombrix_${name} STATIC ${L_SOURCES})
  target_include_directories(ombrix_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(ombrix_${name} PUBLIC ${L_PUBLIC_LIBS} PRIVATE ombrix_warnings ${L_PRIVATE_LIBS})
  if(NOT L_QT)
    ombrix_use_pch(ombrix_${name} ombrix_pch_std)
  endif()
endfunction()

# ombrix_gtest(target SOURCES ... LIBS ...): a GoogleTest executable registered with CTest.
function(ombrix_gtest name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} ombrix_test_support GTest::gmock GTest::gtest_main
                        ombrix_warnings ombrix_test_flags)
  ombrix_use_pch(${name} ombrix_pch_gtest)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       PROPERTIES ENVIRONMENT "OMBRIX_TEST_DATA=${PROJECT_SOURCE_DIR}/tests/data")
endfunction()
