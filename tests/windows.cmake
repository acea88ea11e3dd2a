# The main window: its layout, menu and own commands; the results view; the questionnaire
# run; and the whole program driven from outside.
set(WINDOWS_TEST_LIBS windows test_support_db)
testing_add_test(windows_main_window_test GUI SOURCES windows/MainWindowTest.cpp
  LIBS ${WINDOWS_TEST_LIBS})
testing_add_test(windows_main_window_exit_test GUI SOURCES windows/MainWindowExitTest.cpp
  LIBS ${WINDOWS_TEST_LIBS})
testing_add_test(windows_results_view_test GUI SOURCES windows/ResultsViewTest.cpp
  LIBS ${WINDOWS_TEST_LIBS})
testing_add_test(windows_questionnaire_run_test GUI SOURCES windows/QuestionnaireRunTest.cpp
  LIBS ${WINDOWS_TEST_LIBS})
testing_add_test(windows_birth_dates_test GUI SOURCES windows/BirthDatesTest.cpp
  LIBS ${WINDOWS_TEST_LIBS})
# A run on the PostgreSQL test server while the server stops and starts: nothing else may
# use the server meanwhile.
testing_add_test(windows_run_server_restart_test GUI SOURCES windows/RunServerRestartTest.cpp
  LIBS ${WINDOWS_TEST_LIBS})
set_tests_properties(windows_run_server_restart_test PROPERTIES RUN_SERIAL TRUE)
testing_add_test(windows_bad_stored_values_test GUI SOURCES windows/BadStoredValuesTest.cpp
  LIBS ${WINDOWS_TEST_LIBS})
testing_add_test(windows_damaged_data_boxes_test GUI SOURCES windows/DamagedDataBoxesTest.cpp
  LIBS ${WINDOWS_TEST_LIBS})
# The data menu: finding and deleting respondents.
testing_add_test(windows_data_menu_test GUI SOURCES windows/DataMenuTest.cpp
  LIBS ${WINDOWS_TEST_LIBS})
# A server that asks for a password: the window's dialog.
testing_add_test(windows_server_password_test GUI SOURCES windows/ServerPasswordTest.cpp
  LIBS ${WINDOWS_TEST_LIBS})
# The first start without a database, and a database connected once it is there.
testing_add_test(windows_first_start_test GUI SOURCES windows/FirstStartTest.cpp
  LIBS ${WINDOWS_TEST_LIBS} SQLite::SQLite3)
# The menu "&Данные": its jobs from the window beside testing-db's files.
testing_add_test(windows_data_jobs_test GUI SOURCES windows/DataJobsTest.cpp
  LIBS ${WINDOWS_TEST_LIBS} jobs util)
target_compile_definitions(windows_data_jobs_test PRIVATE TESTING_DB_PATH="$<TARGET_FILE:testing-db>")
add_dependencies(windows_data_jobs_test testing-db)
