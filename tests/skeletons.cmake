# The assembly of the shipped skeletons from data/skeleton/: includes, line
# ends and the faults that stop the build.
add_test(NAME skeleton_assembly
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/assemble_test.sh ${PROJECT_SOURCE_DIR})
set_tests_properties(skeleton_assembly PROPERTIES TIMEOUT 60)
