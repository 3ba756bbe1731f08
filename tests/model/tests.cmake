# Tests that load the access library from the build's program folder.
foreach(t tst_accessgrant tst_globalutils)
  if(TARGET ${t} AND TARGET VWNTSecW)
    add_dependencies(${t} VWNTSecW)
  endif()
endforeach()
