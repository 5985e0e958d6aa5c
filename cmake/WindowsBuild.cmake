# What the Windows build (cross-compiled with MinGW-w64, scripts/windows.sh) needs besides Qt:
# hidapi's Windows backend, compiled here from the source package scripts/windows.sh unpacks;
# SimpleIni's single header, copied from the build machine so that no other Linux header lands
# on the include path; the run-time libraries the programs need beside them; and Wine to run
# the test programs.
enable_language(C)

set(VORELDESK_HIDAPI_SOURCE_DIR "" CACHE PATH "Unpacked source of Debian's hidapi package")
if(NOT EXISTS "${VORELDESK_HIDAPI_SOURCE_DIR}/windows/hid.c")
  message(FATAL_ERROR "VORELDESK_HIDAPI_SOURCE_DIR must name the unpacked hidapi source "
                      "(scripts/windows.sh fetches it)")
endif()
add_library(voreldesk_hidapi STATIC ${VORELDESK_HIDAPI_SOURCE_DIR}/windows/hid.c)
target_include_directories(voreldesk_hidapi SYSTEM PUBLIC ${VORELDESK_HIDAPI_SOURCE_DIR}/hidapi
                                            PRIVATE ${VORELDESK_HIDAPI_SOURCE_DIR}/windows)
set_target_properties(voreldesk_hidapi PROPERTIES AUTOMOC OFF)

find_file(VORELDESK_SIMPLEINI_HEADER SimpleIni.h PATHS /usr/include NO_DEFAULT_PATH
          NO_CMAKE_FIND_ROOT_PATH)
if(NOT VORELDESK_SIMPLEINI_HEADER)
  message(FATAL_ERROR "SimpleIni.h not found (Debian package libsimpleini-dev)")
endif()
configure_file(${VORELDESK_SIMPLEINI_HEADER} ${CMAKE_BINARY_DIR}/third_party/SimpleIni.h COPYONLY)
add_library(voreldesk_simpleini INTERFACE)
target_include_directories(voreldesk_simpleini SYSTEM INTERFACE ${CMAKE_BINARY_DIR}/third_party)

# Qt as the build found it, and the MinGW run time its libraries and ours were built against.
get_target_property(qt_core_dll Qt6::Core IMPORTED_LOCATION_RELEASE)
get_filename_component(VORELDESK_QT_BIN_DIR ${qt_core_dll} DIRECTORY)
get_filename_component(VORELDESK_QT_PREFIX ${VORELDESK_QT_BIN_DIR} DIRECTORY)
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libstdc++-6.dll
                OUTPUT_VARIABLE mingw_libstdcxx OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libgcc_s_seh-1.dll
                OUTPUT_VARIABLE mingw_libgcc OUTPUT_STRIP_TRAILING_WHITESPACE)
find_file(mingw_winpthread libwinpthread-1.dll
          PATHS /usr/x86_64-w64-mingw32/lib NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
set(VORELDESK_MINGW_RUNTIME ${mingw_libstdcxx} ${mingw_libgcc} ${mingw_winpthread})
set(wine_path_dirs ${VORELDESK_QT_BIN_DIR})
foreach(dll ${VORELDESK_MINGW_RUNTIME})
  if(NOT IS_ABSOLUTE "${dll}" OR NOT EXISTS "${dll}")
    message(FATAL_ERROR "MinGW run-time library not found: ${dll}")
  endif()
  get_filename_component(dir ${dll} DIRECTORY)
  list(APPEND wine_path_dirs ${dir})
endforeach()

# Test programs run under Wine (ctest, and gtest_discover_tests at build time) through a script
# that sets up the prefix and puts the run-time libraries on Wine's path.
list(REMOVE_DUPLICATES wine_path_dirs)
list(TRANSFORM wine_path_dirs PREPEND "Z:")
list(JOIN wine_path_dirs ";" VORELDESK_WINEPATH)
set(VORELDESK_WINEPREFIX ${CMAKE_BINARY_DIR}/wine-prefix CACHE PATH "Wine prefix for the tests")
configure_file(${CMAKE_CURRENT_LIST_DIR}/wine-run.sh.in ${CMAKE_BINARY_DIR}/wine-run.sh @ONLY
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
               WORLD_READ WORLD_EXECUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-run.sh)
