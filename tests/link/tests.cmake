# A worker that failed to stop would hang its test: end it well before the general limit.
foreach(t link.tst_pipes link.tst_channels)
  if(TEST ${t})
    set_tests_properties(${t} PROPERTIES TIMEOUT 120)
  endif()
endforeach()
