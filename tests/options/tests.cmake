# The services test loads the service library; the FTP editor test reads the English texts.
if(TARGET tst_services)
  add_dependencies(tst_services VWNTW)
endif()
if(TARGET tst_ftpeditor)
  add_dependencies(tst_ftpeditor languages)
endif()
