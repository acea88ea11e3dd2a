# The data layer: aliases and opening, field binding, reading and writing, finding,
# master-detail links, live results, and hostile content in the database. Each test makes
# its own small database: a file in a temporary folder, or a scratch database on the
# PostgreSQL test server (see support/Engines.h); most suites run once per engine.

# The engines of the suites and the PostgreSQL test server; the database tests use it too.
add_library(test_support_engines STATIC
  ${CMAKE_CURRENT_SOURCE_DIR}/support/Engines.h
  ${CMAKE_CURRENT_SOURCE_DIR}/support/Engines.cpp)
target_include_directories(test_support_engines PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(test_support_engines PUBLIC platform_data Qt6::Core GTest::gtest
  PRIVATE PkgConfig::LIBPQ)

set(PLATFORM_DATA_TESTS
  Aliases
  FieldBinding
  FieldValues
  Dates
  Locate
  MasterDetail
  LiveResults
  HostileContent
  ErrorMessages
  PostgresDriver
  PostgresConversions
  PostgresRestart
  RowWriter
)
foreach(name ${PLATFORM_DATA_TESTS})
  testing_add_test(platform_data_${name}
    SOURCES platform_data/${name}Test.cpp platform_data/DataFixture.h
    LIBS platform_data test_support_engines SQLite::SQLite3)
endforeach()
# Stops and starts the test server: nothing else may use it meanwhile.
set_tests_properties(platform_data_PostgresRestart PROPERTIES RUN_SERIAL TRUE)

# The windowed store of live results: pages, cache, writes, reopening and searches handed to
# the engine.
testing_add_test(platform_data_WindowedStore
  SOURCES platform_data/WindowedStoreTest.cpp
  LIBS platform_data SQLite::SQLite3)

# The SQLite connection's kept prepared statements: reuse after failures and changes of the
# tables, values not carried over, the same text run twice at once.
testing_add_test(platform_data_StatementCache
  SOURCES platform_data/StatementCacheTest.cpp
  LIBS platform_data)
