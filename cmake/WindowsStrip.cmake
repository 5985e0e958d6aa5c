# Run at installation (cmake --install, cpack) after everything else is in place: moves the debug
# sections of every installed .exe and .dll into VORELDESK_DEBUG_DIR/NAME.debug and strips them
# from the installed file. A file without debug sections is left as it is.
file(GLOB_RECURSE binaries "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/*.exe"
                           "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/*.dll")
file(MAKE_DIRECTORY "${VORELDESK_DEBUG_DIR}")
foreach(binary IN LISTS binaries)
  get_filename_component(name "${binary}" NAME)
  set(symbols "${VORELDESK_DEBUG_DIR}/${name}.debug")
  execute_process(COMMAND "${VORELDESK_OBJCOPY}" --only-keep-debug "${binary}" "${symbols}"
                  RESULT_VARIABLE kept)
  execute_process(COMMAND "${VORELDESK_STRIP}" --strip-debug "${binary}" RESULT_VARIABLE stripped)
  if(NOT kept EQUAL 0 OR NOT stripped EQUAL 0)
    message(FATAL_ERROR "Unable to strip ${binary}")
  endif()
  # The link names the file by its name only; a debugger finds it in the folder it is given.
  execute_process(COMMAND "${VORELDESK_OBJCOPY}" "--add-gnu-debuglink=${symbols}" "${binary}"
                  RESULT_VARIABLE linked)
  if(NOT linked EQUAL 0)
    message(FATAL_ERROR "Unable to add the debug link to ${binary}")
  endif()
endforeach()
