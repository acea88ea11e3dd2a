# Start-up and the about box. Start-up makes the application's main window, which happens
# once per process, so each start-up test is an executable of its own.
testing_add_test(app_about_test GUI SOURCES app/AboutBoxTest.cpp LIBS windows)
# The box names the version that the tool prints.
target_compile_definitions(app_about_test PRIVATE TESTING_DB_PATH="$<TARGET_FILE:testing-db>")
add_dependencies(app_about_test testing-db)
testing_add_test(app_startup_test GUI SOURCES app/StartupTest.cpp LIBS app_startup test_support_db)
testing_add_test(app_startup_nodb_test GUI SOURCES app/StartupWithoutDatabaseTest.cpp LIBS app_startup)
# The real program without a graphical session.
testing_add_test(app_no_display_test SOURCES app/NoDisplayTest.cpp LIBS Qt6::Core)
target_compile_definitions(app_no_display_test PRIVATE TESTING_PROGRAM="$<TARGET_FILE:testing>")
add_dependencies(app_no_display_test testing)
