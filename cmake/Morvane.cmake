# Helpers shared by every library folder.
#
# morvane_library(<name> [QT] [DEPS ...] [PRIVATE_DEPS ...] [TEST_DEPS ...] [SUBDIRS ...])
#   Globs the folder's *.cpp (and those of the SUBDIRS named) into a static
#   library <name> (an INTERFACE library while the folder has no sources yet)
#   and its tests/*.cpp into one GoogleTest program <short>_tests, where <short>
#   is <name> without "morvane_".
#   DEPS are what the library's headers expose (linked PUBLIC); PRIVATE_DEPS
#   what only its sources use.
#   QT turns on moc for the library and gives its tests a main that owns a
#   QApplication (offscreen).

set(MORVANE_TEST_ENV "QT_QPA_PLATFORM=offscreen"
    "MORVANE_SOURCE_DIR=${PROJECT_SOURCE_DIR}"
    "MORVANE_BINARY_DIR=${PROJECT_BINARY_DIR}")

function(morvane_library name)
  cmake_parse_arguments(ARG "QT" "" "DEPS;PRIVATE_DEPS;TEST_DEPS;SUBDIRS" ${ARGN})
  file(GLOB _srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  file(GLOB _hdrs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  foreach(_sub ${ARG_SUBDIRS})
    file(GLOB _subsrcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${_sub}/*.cpp)
    file(GLOB _subhdrs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${_sub}/*.h)
    list(APPEND _srcs ${_subsrcs})
    list(APPEND _hdrs ${_subhdrs})
  endforeach()
  if(_srcs)
    add_library(${name} STATIC ${_srcs} ${_hdrs})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
    target_link_libraries(${name} PRIVATE ${ARG_PRIVATE_DEPS})
    if(ARG_QT)
      set_target_properties(${name} PROPERTIES AUTOMOC ON)
    endif()
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${ARG_DEPS} ${ARG_PRIVATE_DEPS})
  endif()

  if(MORVANE_TESTS)
    file(GLOB _tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
    file(GLOB _thdrs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.h)
    if(_tests)
      string(REPLACE "morvane_" "" _short ${name})
      set(_exe ${_short}_tests)
      add_executable(${_exe} ${_tests} ${_thdrs})
      target_include_directories(${_exe} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/src)
      target_compile_definitions(${_exe} PRIVATE
        MORVANE_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
        MORVANE_BINARY_DIR="${PROJECT_BINARY_DIR}")
      if(ARG_QT)
        set_target_properties(${_exe} PROPERTIES AUTOMOC ON)
        target_link_libraries(${_exe} PRIVATE ${name} ${ARG_TEST_DEPS} morvane_qt_test_main
                              GTest::gtest GTest::gmock Qt6::Widgets Qt6::Test)
      else()
        target_link_libraries(${_exe} PRIVATE ${name} ${ARG_TEST_DEPS} GTest::gtest_main GTest::gmock)
      endif()
      gtest_discover_tests(${_exe}
        DISCOVERY_MODE PRE_TEST
        DISCOVERY_TIMEOUT 60
        PROPERTIES ENVIRONMENT "${MORVANE_TEST_ENV}" LABELS ${_short})
    endif()
  endif()
endfunction()

# morvane_fuzz_target(<name> SOURCES ... LIBS ...)
#   A libFuzzer program (preset fuzz); fuzz/run.sh runs every one of them.
function(morvane_fuzz_target name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/fuzz/common
                             ${PROJECT_SOURCE_DIR}/src)
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined -fno-omit-frame-pointer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  set_property(GLOBAL APPEND PROPERTY MORVANE_FUZZ_TARGETS ${name})
endfunction()
