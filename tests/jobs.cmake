# The jobs on a whole database through their progress interface, as a window runs them,
# beside testing-db's files made with the same options.
testing_add_test(jobs_progress GUI
  SOURCES jobs/JobsTest.cpp
  LIBS jobs test_support_db util)
target_compile_definitions(jobs_progress PRIVATE TESTING_DB_PATH="$<TARGET_FILE:testing-db>")
add_dependencies(jobs_progress testing-db)
