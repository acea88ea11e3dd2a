# The test database: its components, the content files, the tool, and the database fixture
# that every test needing a database shares.
add_library(test_support_db STATIC
  ${CMAKE_CURRENT_SOURCE_DIR}/support/DatabaseFixture.h
  ${CMAKE_CURRENT_SOURCE_DIR}/support/DatabaseFixture.cpp)
target_include_directories(test_support_db PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(test_support_db PUBLIC testdatabase Qt6::Core PRIVATE SQLite::SQLite3)

testing_add_test(database_content
  SOURCES database/ContentTest.cpp
  LIBS test_support_db)
testing_add_test(database_components
  SOURCES database/TestDatabaseTest.cpp
  LIBS test_support_db)
testing_add_test(database_tool
  SOURCES database/ToolTest.cpp
  LIBS test_support_db)
target_compile_definitions(database_tool PRIVATE TESTING_DB_PATH="$<TARGET_FILE:testing-db>")
add_dependencies(database_tool testing-db)
