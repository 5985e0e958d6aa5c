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
