# The package's polkit files: the action file validated, the rules run with made-up subjects.
add_test(NAME dist.polkit COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/check_polkit.sh ${PROJECT_SOURCE_DIR}/dist)
set_tests_properties(dist.polkit PROPERTIES LABELS dist TIMEOUT 30)
