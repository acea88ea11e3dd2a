# The jobs on a whole database through their progress interface, as a window runs them,
# beside testing-db's files made with the same options.
testing_add_test(jobs_progress GUI
  SOURCES jobs/JobsTest.cpp
  LIBS jobs test_support_db util)
target_compile_definitions(jobs_progress PRIVATE TESTING_DB_PATH="$<TARGET_FILE:testing-db>")
add_dependencies(jobs_progress testing-db)

# The check of a SQLite file behind backup and restore, on small files damaged on purpose.
testing_add_test(jobs_integrity_check
  SOURCES jobs/IntegrityCheckTest.cpp
  LIBS jobs SQLite::SQLite3 Qt6::Core)

# A file a job writes, kept out of the system's cache.
testing_add_test(jobs_pending_file
  SOURCES jobs/PendingFileTest.cpp
  LIBS jobs Qt6::Core)

# Reading ahead of that check: which pages are asked for, and its connections.
testing_add_test(jobs_read_ahead
  SOURCES jobs/ReadAheadTest.cpp
  LIBS jobs SQLite::SQLite3 Qt6::Core)
