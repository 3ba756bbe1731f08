# Tests against the real engine program: it must be built, and they share the machine with the
# other end-to-end tests.
if(TEST link.tst_enginerestart)
  foreach(dep Vaultwyn VWNTW VWNTSecW)
    if(TARGET ${dep})
      add_dependencies(tst_enginerestart ${dep})
    endif()
  endforeach()
  set_tests_properties(link.tst_enginerestart PROPERTIES RESOURCE_LOCK vw_engine_e2e)
endif()
