# The network tests start Python peers (tests/support/peers): label them so they can be run or
# left out together.
foreach(t tst_ftpclient tst_tftp tst_ftprealservers)
  if(TARGET ${t})
    set_property(TEST net.${t} APPEND PROPERTY LABELS peers)
  endif()
endforeach()
