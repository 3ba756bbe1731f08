# Shared compile settings for every target of the project.
add_library(vw_common INTERFACE)
target_compile_features(vw_common INTERFACE cxx_std_20)
target_compile_definitions(vw_common INTERFACE
  QT_NO_CAST_FROM_ASCII
  QT_USE_QSTRINGBUILDER
  QT_NO_NARROWING_CONVERSIONS_IN_CONNECT
  _GLIBCXX_ASSERTIONS
  VW_VERSION_TEXT="${PROJECT_VERSION}")
target_compile_options(vw_common INTERFACE -Wall -Wextra -Wno-unused-parameter)
if(VW_WERROR)
  target_compile_options(vw_common INTERFACE -Werror)
endif()
if(VW_ASAN)
  # Every undefined-behaviour report ends the program, so that no report scrolls by in a passing test.
  target_compile_options(vw_common INTERFACE -fsanitize=address,undefined -fno-sanitize-recover=undefined
                                             -fno-omit-frame-pointer)
  target_link_options(vw_common INTERFACE -fsanitize=address,undefined)
endif()

# vw_library(name DEPS ...): one static library from every .cpp of the current folder
# (and of posix/ when present).
function(vw_library name)
  cmake_parse_arguments(A "" "" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h
                                   ${CMAKE_CURRENT_SOURCE_DIR}/posix/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/posix/*.h)
  add_library(${name} STATIC ${srcs})
  set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC vw_common ${A_DEPS})
endfunction()

if(VW_FUZZ)
  target_compile_options(vw_common INTERFACE -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  target_link_options(vw_common INTERFACE -fsanitize=address,undefined)
endif()
