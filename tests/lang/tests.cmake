# The text test reads the generated language files and scans the source tree.
target_compile_definitions(tst_texts PRIVATE VW_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
add_dependencies(tst_texts languages)
