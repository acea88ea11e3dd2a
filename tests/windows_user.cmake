# The respondent dialog: its rules on their own, and the dialog as the user works it.
testing_add_test(windows_user_rules_test SOURCES windows/UserRulesTest.cpp LIBS windows)
testing_add_test(windows_user_dialog_test GUI SOURCES windows/UserDialogTest.cpp LIBS windows)
