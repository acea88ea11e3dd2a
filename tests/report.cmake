# The report of a respondent: what its PDF holds, read back as text.
testing_add_test(report_pdf GUI SOURCES report/ReportTest.cpp LIBS report test_support_db)
# Moments print in local time: a zone of its own makes the expected text the same everywhere.
set_property(TEST report_pdf APPEND PROPERTY ENVIRONMENT "TZ=Asia/Yekaterinburg")
