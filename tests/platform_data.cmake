# The data layer: aliases and opening, field binding, reading and writing, finding,
# master-detail links, live results, and hostile content in the database. Each test makes
# its own small database in a temporary folder.
set(PLATFORM_DATA_TESTS
  Aliases
  FieldBinding
  FieldValues
  Locate
  MasterDetail
  LiveResults
  HostileContent
)
foreach(name ${PLATFORM_DATA_TESTS})
  testing_add_test(platform_data_${name}
    SOURCES platform_data/${name}Test.cpp platform_data/DataFixture.h
    LIBS platform_data SQLite::SQLite3)
endforeach()
