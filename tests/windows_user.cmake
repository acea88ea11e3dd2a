# The respondent dialog: its rules on their own, and the dialog as the user works it.
testing_add_test(windows_user_rules_test SOURCES windows/UserRulesTest.cpp LIBS windows)
testing_add_test(windows_user_dialog_test GUI SOURCES windows/UserDialogTest.cpp LIBS windows)
# Every window's texts fit their controls, at 96 and 120 DPI.
testing_add_test(windows_texts_fit_test GUI SOURCES windows/TextsFitTest.cpp LIBS windows)
