# Run by cmake --install (and so by cpack): installs the examples of contrib/,
# each with the program's path as this install makes it. The variables come
# from packaging.cmake; CMAKE_INSTALL_PREFIX is the prefix of this install, and
# file(INSTALL) adds DESTDIR and records each file in the install manifest.
foreach(example IN LISTS mervanik_examples)
  file(READ "${mervanik_examples_from}/${example}" text)
  string(REPLACE "/usr/bin/mervanik" "${CMAKE_INSTALL_PREFIX}/${mervanik_bindir}/mervanik" text "${text}")
  file(WRITE "${mervanik_examples_made}/${example}" "${text}")
  get_filename_component(folder "${CMAKE_INSTALL_PREFIX}/${mervanik_examples_to}/${example}" DIRECTORY)
  file(INSTALL DESTINATION "${folder}" TYPE FILE FILES "${mervanik_examples_made}/${example}")
endforeach()
