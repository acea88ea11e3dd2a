# The test database: its components, the content files, the tool, the database fixture that
# every test needing a database shares, and several workstations at once on one database.
# The suites over a database run once per engine (see support/Engines.h).
add_library(test_support_db STATIC
  ${CMAKE_CURRENT_SOURCE_DIR}/support/DatabaseFixture.h
  ${CMAKE_CURRENT_SOURCE_DIR}/support/DatabaseFixture.cpp)
target_include_directories(test_support_db PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(test_support_db PUBLIC testdatabase test_support_engines Qt6::Core
  PRIVATE SQLite::SQLite3)

testing_add_test(database_content
  SOURCES database/ContentTest.cpp
  LIBS test_support_db)
testing_add_test(database_components
  SOURCES database/TestDatabaseTest.cpp
  LIBS test_support_db)
testing_add_test(database_runs
  SOURCES database/RunsTest.cpp
  LIBS test_support_db)
# Finding respondents by a part of the name.
testing_add_test(database_find SOURCES database/FindTest.cpp LIBS test_support_db)
testing_add_test(database_key_runs
  SOURCES database/KeyRunsTest.cpp database/KeyRuns.h
  LIBS test_support_db)
testing_add_test(database_tool
  SOURCES database/ToolTest.cpp
  LIBS test_support_db)
target_compile_definitions(database_tool PRIVATE TESTING_DB_PATH="$<TARGET_FILE:testing-db>"
  TESTING_VERSION="${PROJECT_VERSION}")
add_dependencies(database_tool testing-db)
# A server that asks the tool for a password, typed on a pseudo-terminal.
testing_add_test(database_tool_password
  SOURCES database/ToolPasswordTest.cpp
  LIBS test_support_db util)
target_compile_definitions(database_tool_password PRIVATE TESTING_DB_PATH="$<TARGET_FILE:testing-db>")
add_dependencies(database_tool_password testing-db)
# The tool on a full disk: a tiny filesystem in namespaces of the test's own; a machine that
# allows none reports the test as skipped.
testing_add_test(database_tool_disk_full
  SOURCES database/ToolDiskFullTest.cpp
  LIBS test_support_db)
target_compile_definitions(database_tool_disk_full PRIVATE
  TESTING_DB_PATH="$<TARGET_FILE:testing-db>")
add_dependencies(database_tool_disk_full testing-db)
set_tests_properties(database_tool_disk_full PROPERTIES SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")

# One workstation: the program itself doing questionnaire runs as a user does, started
# several times at once by the test.
add_executable(database_workstation database/WorkstationRun.cpp database/Workstation.h)
target_link_libraries(database_workstation PRIVATE app_startup)
target_include_directories(database_workstation PRIVATE ${PROJECT_SOURCE_DIR})
testing_add_test(database_concurrent_runs
  SOURCES database/ConcurrentRunsTest.cpp
  LIBS test_support_db)
target_compile_definitions(database_concurrent_runs PRIVATE
  WORKSTATION_PATH="$<TARGET_FILE:database_workstation>")
add_dependencies(database_concurrent_runs database_workstation)

# export, backup, restore and rescore of testing-db, run as processes; the terminal tests give the tool
# a pseudo-terminal for its progress bar and interrupt it as Ctrl+C does.
foreach(name export backup progress rescore)
  set(target database_tool_${name})
  string(SUBSTRING ${name} 0 1 first)
  string(TOUPPER ${first} first)
  string(SUBSTRING ${name} 1 -1 rest)
  testing_add_test(${target}
    SOURCES database/${first}${rest}Test.cpp
    LIBS test_support_db csv SQLite::SQLite3 util)
  target_compile_definitions(${target} PRIVATE TESTING_DB_PATH="$<TARGET_FILE:testing-db>")
  add_dependencies(${target} testing-db)
endforeach()
# A restore while the PostgreSQL test server stops: nothing else may use the server meanwhile.
testing_add_test(database_tool_restore_server_loss
  SOURCES database/RestoreServerLossTest.cpp
  LIBS test_support_db util)
target_compile_definitions(database_tool_restore_server_loss PRIVATE
  TESTING_DB_PATH="$<TARGET_FILE:testing-db>")
add_dependencies(database_tool_restore_server_loss testing-db)
set_tests_properties(database_tool_restore_server_loss PROPERTIES RUN_SERIAL TRUE)
