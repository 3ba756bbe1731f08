# The restore tools: their libraries, the real programs and the English texts.
file(GLOB sibling_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/tst_*.cpp)
foreach(src ${sibling_tests})
  get_filename_component(name ${src} NAME_WE)
  target_link_libraries(${name} PRIVATE vw_engine vw_decompressorwindow vw_translatorwindow)
  foreach(dep VWDecompressor VWDecryptorW VWTranslator languages)
    add_dependencies(${name} ${dep})
  endforeach()
endforeach()
