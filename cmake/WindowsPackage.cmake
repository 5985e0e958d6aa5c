# The Windows installation: one folder with both programs, the Qt and MinGW run-time libraries
# and Qt's plugins beside them, and what the program reads (help page, pictures, style sheet), and the example files.
# cpack makes of it an NSIS installer with a Start-menu entry and an uninstaller, and a zip of
# the same folder.

install(TARGETS voreldesk voreldesk-cli RUNTIME DESTINATION .)
set(windows_runtime_files ${RUNTIME_FILES})
list(REMOVE_ITEM windows_runtime_files resources/70-voreldesk.rules) # udev is Linux's
install(FILES ${windows_runtime_files} DESTINATION .)
install(FILES examples/demo.spt examples/blink.hex examples/blink.asm DESTINATION examples)

# Qt's libraries and plugins and the MinGW run time (found in WindowsBuild.cmake).
foreach(module Core Gui Widgets)
  install(FILES ${VORELDESK_QT_BIN_DIR}/Qt6${module}.dll DESTINATION .)
endforeach()
install(FILES ${VORELDESK_QT_PREFIX}/plugins/platforms/qwindows.dll DESTINATION platforms)
install(FILES ${VORELDESK_QT_PREFIX}/plugins/styles/qwindowsvistastyle.dll DESTINATION styles)
install(FILES ${VORELDESK_MINGW_RUNTIME} DESTINATION .)

# The licence, with Windows' line ends, beside the programs and on the installer's licence page.
file(READ ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE licence_text)
string(REGEX REPLACE "\r?\n" "\r\n" licence_text "${licence_text}")
file(WRITE ${CMAKE_BINARY_DIR}/LICENSE.txt "${licence_text}")
install(FILES ${CMAKE_BINARY_DIR}/LICENSE.txt DESTINATION .)
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_BINARY_DIR}/LICENSE.txt)

# Installed programs and libraries carry no debug sections (the MinGW run time's alone would be
# tens of megabytes); what they held is kept in debug-symbols/ of the build folder, one
# NAME.debug per file, for reading a crash report. The programs point to theirs by a debug link.
find_program(VORELDESK_OBJCOPY NAMES x86_64-w64-mingw32-objcopy REQUIRED)
find_program(VORELDESK_STRIP NAMES x86_64-w64-mingw32-strip REQUIRED)
install(CODE "set(VORELDESK_OBJCOPY \"${VORELDESK_OBJCOPY}\")
set(VORELDESK_STRIP \"${VORELDESK_STRIP}\")
set(VORELDESK_DEBUG_DIR \"${CMAKE_BINARY_DIR}/debug-symbols\")")
install(SCRIPT ${CMAKE_CURRENT_LIST_DIR}/WindowsStrip.cmake)

set(CPACK_GENERATOR NSIS ZIP)
set(CPACK_PACKAGE_NAME VorelDesk)
set(CPACK_PACKAGE_VENDOR VorelDesk)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Control program for the Vorel Controller ONE USB board")
set(CPACK_PACKAGE_FILE_NAME VorelDesk-${PROJECT_VERSION}-win64)
set(CPACK_PACKAGE_INSTALL_DIRECTORY VorelDesk)
set(CPACK_PACKAGE_EXECUTABLES voreldesk VorelDesk) # the Start-menu entry
set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
set(CPACK_NSIS_MUI_ICON ${CMAKE_CURRENT_SOURCE_DIR}/resources/voreldesk.ico)
set(CPACK_NSIS_MUI_UNIICON ${CMAKE_CURRENT_SOURCE_DIR}/resources/voreldesk.ico)
set(CPACK_NSIS_INSTALLED_ICON_NAME voreldesk.exe)
set(CPACK_NSIS_DISPLAY_NAME VorelDesk)
set(CPACK_NSIS_PACKAGE_NAME VorelDesk)
set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)
# A 64-bit installer for a 64-bit program: it runs where the program runs, with no 32-bit layer.
set(CPACK_NSIS_DEFINES "Target amd64-unicode")
set(CPACK_NSIS_EXECUTABLES_DIRECTORY .)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
include(CPack)
