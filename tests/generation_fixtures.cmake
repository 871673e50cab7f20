add_test(NAME generation_fixtures
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/generation_fixtures.sh $<TARGET_FILE:quellmark>
          ${CMAKE_CURRENT_SOURCE_DIR}/fixtures)
