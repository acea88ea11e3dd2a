# The program as the desktop and the system see it: its menu entry and software-centre
# description checked by the desktop's own validators.
find_program(DESKTOP_FILE_VALIDATE desktop-file-validate REQUIRED)
find_program(APPSTREAMCLI appstreamcli REQUIRED)

add_test(NAME package_desktop_entry
  COMMAND ${DESKTOP_FILE_VALIDATE} ${PROJECT_SOURCE_DIR}/assets/${TESTING_APP_ID}.desktop)
add_test(NAME package_metainfo
  COMMAND ${APPSTREAMCLI} validate --no-net --explain
          ${PROJECT_SOURCE_DIR}/assets/${TESTING_APP_ID}.metainfo.xml)
# A warning or a hint fails as well as an error: each one shows in a software centre or a menu.
set_tests_properties(package_desktop_entry package_metainfo PROPERTIES
  FAIL_REGULAR_EXPRESSION "error|warning|hint|^[EW]: ")

# The manuals format cleanly and keep up with testing-db's own help and version.
add_test(NAME package_manuals
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/package/manuals.sh $<TARGET_FILE:testing-db>
          ${PROJECT_SOURCE_DIR}/man)

# The Debian package made, inspected, checked by lintian, unpacked and its programs run.
find_program(LINTIAN lintian REQUIRED)
add_test(NAME package_deb
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/package/deb.sh ${PROJECT_BINARY_DIR}
          ${CMAKE_CURRENT_SOURCE_DIR}/data/package)
set_tests_properties(package_deb PROPERTIES TIMEOUT 300)
