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
