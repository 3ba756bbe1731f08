# A worker that failed to stop would hang its test: end it well before the general limit.
foreach(t link.tst_pipes)
  if(TEST ${t})
    set_tests_properties(${t} PROPERTIES TIMEOUT 120)
  endif()
endforeach()
# The channel tests run about 80 s on a busy machine.
if(TEST link.tst_channels)
  set_tests_properties(link.tst_channels PROPERTIES TIMEOUT 180)
endif()
# Tests against the real engine program: it must be built, and they share the machine with the
# other end-to-end tests.
if(TEST link.tst_enginerestart)
  foreach(dep Vaultwyn VWNTW VWNTSecW)
    if(TARGET ${dep})
      add_dependencies(tst_enginerestart ${dep})
    endif()
  endforeach()
  set_tests_properties(link.tst_enginerestart PROPERTIES RESOURCE_LOCK vw_engine_e2e TIMEOUT 120)
endif()
