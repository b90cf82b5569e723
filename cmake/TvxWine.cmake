# Wine for the tests: the Windows build's programs run under it, through
# CTest's cross-compiling emulator, and the end-to-end tests of a Linux
# build run against that build's tvxcost.exe under it.

set(TVX_WINDOWS_BUILD "" CACHE PATH
    "A Windows build directory whose tvxcost.exe the end-to-end tests also run, under Wine")

# A Windows build: its programs are run by wine-run, a script in the build
# directory that keeps a Wine prefix of its own there.
macro(tvx_wine_emulator)
  if(CMAKE_CROSSCOMPILING AND WIN32 AND NOT CMAKE_CROSSCOMPILING_EMULATOR)
    find_program(TVX_WINE NAMES wine wine64)
    find_program(TVX_WINESERVER NAMES wineserver wineserver64 PATHS /usr/lib/wine)
    if(TVX_WINE AND TVX_WINESERVER)
      set(TVX_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine)
      configure_file(${CMAKE_SOURCE_DIR}/cmake/wine-run.sh.in ${CMAKE_BINARY_DIR}/wine-run @ONLY
                     FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
                                      GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
      set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-run)
    else()
      message(STATUS "Wine not found: the Windows programs are built but not run (Debian: apt-get install wine wine64)")
    endif()
  endif()
endmacro()

# A run of tests under Wine keeps one Wine server from its first test to
# its last: the tests that need it name the fixture WineServer.
function(tvx_wine_server launcher)
  add_test(NAME Wine.ServerStarts COMMAND ${launcher} --server-start)
  add_test(NAME Wine.ServerStops COMMAND ${launcher} --server-stop)
  set_tests_properties(Wine.ServerStarts PROPERTIES FIXTURES_SETUP WineServer)
  set_tests_properties(Wine.ServerStops PROPERTIES FIXTURES_CLEANUP WineServer)
endfunction()

# The end-to-end tests once more, built here and run against the Windows
# build's tvxcost.exe under Wine, in that build's Wine prefix; a case that
# cannot hold there skips itself with the reason. tests/e2e/wine adds what
# only that side has: the log held with a share mode that lets no one read.
function(tvx_wine_e2e_tests testutil)
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/e2e/*.cpp
                                   ${CMAKE_CURRENT_SOURCE_DIR}/e2e/wine/*_test.cpp)
  add_executable(e2e_wine_tests ${srcs} ${testutil})
  target_link_libraries(e2e_wine_tests PRIVATE tvx_platform GTest::gtest GTest::gtest_main)
  target_include_directories(e2e_wine_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_compile_definitions(e2e_wine_tests PRIVATE
    TVX_BINARY="${TVX_WINDOWS_BUILD}/tvxcost.exe"
    TVX_LAUNCHER="${TVX_WINDOWS_BUILD}/wine-run"
    TVX_HOLDFILE="${TVX_WINDOWS_BUILD}/holdfile.exe"
    TVX_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    TVX_VERSION="${PROJECT_VERSION}")
  gtest_discover_tests(e2e_wine_tests TEST_PREFIX "Wine." DISCOVERY_TIMEOUT 60
                       PROPERTIES TIMEOUT 300 FIXTURES_REQUIRED WineServer)
endfunction()
