# The tests' own machinery: how a test binary reports skipped cases to CTest.
add_executable(test_skip_probe support/SkipProbe.cpp support/TestMain.cpp)
target_include_directories(test_skip_probe PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(test_skip_probe PRIVATE GTest::gtest)

add_executable(test_modal_probe support/ModalProbe.cpp support/GuiTestMain.cpp)
target_include_directories(test_modal_probe PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(test_modal_probe PRIVATE platform_forms Qt6::Test GTest::gtest)

testing_add_test(support_skip_report SOURCES support/SkipReportTest.cpp LIBS Qt6::Core)
target_compile_definitions(support_skip_report PRIVATE
  SKIP_PROBE_PATH="$<TARGET_FILE:test_skip_probe>"
  POSTGRES_RESTART_TEST_PATH="$<TARGET_FILE:platform_data_PostgresRestart>"
  POSTGRES_DRIVER_TEST_PATH="$<TARGET_FILE:platform_data_PostgresDriver>"
  MODAL_PROBE_PATH="$<TARGET_FILE:test_modal_probe>")
add_dependencies(support_skip_report test_skip_probe test_modal_probe
  platform_data_PostgresRestart platform_data_PostgresDriver)

# The throw-away PostgreSQL server of scripts/test on a port given by TESTING_PG_PORT.
add_test(NAME support_pg_test_server_port
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/support/PgTestServerPort.sh
    ${PROJECT_SOURCE_DIR}/scripts/pg-test-server)
set_tests_properties(support_pg_test_server_port PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300)
