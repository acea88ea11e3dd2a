# The Debian package: cpack -G DEB in the build folder makes testing_VERSION-1_ARCH.deb with
# the programs, the menu entry, the icons, the software-centre description and the manuals.
# Its library dependencies are read from the programs themselves.
set(TESTING_MAINTAINER "The authors of the testing program <authors@psytesting.ru>")

# The package's own documents, as Debian keeps them.
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/packaging/changelog.Debian.gz
  COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/packaging/changelog
          ${PROJECT_BINARY_DIR}/packaging/changelog.Debian
  COMMAND gzip -9nf ${PROJECT_BINARY_DIR}/packaging/changelog.Debian
  DEPENDS ${PROJECT_SOURCE_DIR}/packaging/changelog)
add_custom_target(package_documents ALL DEPENDS ${PROJECT_BINARY_DIR}/packaging/changelog.Debian.gz)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright
              ${PROJECT_BINARY_DIR}/packaging/changelog.Debian.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The package is not uploaded to Debian, so its first changelog entry closes no bug there.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME testing)

set(CPACK_PACKAGE_NAME testing)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The authors of the testing program")
set(CPACK_PACKAGE_CONTACT "${TESTING_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "questionnaire of 105 questions scored on 17 scales")
set(CPACK_PACKAGE_DESCRIPTION
    "The testing program gives a fixed questionnaire of 105 three-choice questions
to one respondent at a time, scores the answers on 17 scales, keeps every
respondent in a database (an embedded SQLite file, or a PostgreSQL server
shared by several workstations) and shows them in a grid with a written
interpretation of the selected profile. Its windows are in Russian.

The tool testing-db prepares, fills and checks the database.")
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TESTING_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION education)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Beyond the libraries the programs link: Qt's windowing plugins, which Qt loads at run time;
# the fonts the program asks for by name: Liberation Sans Narrow (fonts-liberation), for which
# the windows' widths are laid out (a wider font clips the respondent dialog's month names),
# and DejaVu Sans (fonts-dejavu-core), the reports' font; and Qt's own translations for the
# standard dialogs in the user's language.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, fonts-liberation, fonts-dejavu-core")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n")

include(CPack)
