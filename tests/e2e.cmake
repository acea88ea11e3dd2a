# The whole program from outside: the real executables on an X server of the test's own
# (Xvfb), driven by keys through the XTest extension, the database read back with sqlite3.
find_package(X11 REQUIRED)
if(NOT X11_Xtst_FOUND)
  message(FATAL_ERROR "The end-to-end tests need the XTest library (Debian libxtst-dev); "
                      "scripts/setup installs it.")
endif()

add_library(test_support_e2e STATIC
  e2e/ChildProcess.h e2e/ChildProcess.cpp
  e2e/XSession.h e2e/XSession.cpp
  e2e/ProgramOnX.h e2e/ProgramOnX.cpp)
target_include_directories(test_support_e2e PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(test_support_e2e PUBLIC X11::X11 X11::Xtst SQLite::SQLite3 GTest::gtest)
target_compile_definitions(test_support_e2e PRIVATE
  TESTING_PROGRAM="$<TARGET_FILE:testing>"
  TESTING_DB_PROGRAM="$<TARGET_FILE:testing-db>")
add_dependencies(test_support_e2e testing testing-db)

testing_add_test(e2e_full_run SOURCES e2e/FullRunTest.cpp LIBS test_support_e2e)
testing_add_test(e2e_no_database SOURCES e2e/NoDatabaseTest.cpp LIBS test_support_e2e)
testing_add_test(e2e_splash SOURCES e2e/SplashTest.cpp LIBS test_support_e2e)
# A machine with no X server to start reports the tests as skipped, not passed (by their
# exit code: a pattern on the output would also report a failing case as skipped).
set_tests_properties(e2e_full_run e2e_no_database e2e_splash PROPERTIES LABELS e2e)
