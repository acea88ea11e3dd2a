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
