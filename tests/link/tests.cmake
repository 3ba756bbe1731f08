# The link tests need nothing beyond the settings of tests/CMakeLists.txt.
