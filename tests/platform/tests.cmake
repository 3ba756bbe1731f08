# The X window helper is a real Qt window.
if(TARGET helper_xwindow)
  target_link_libraries(helper_xwindow PRIVATE Qt6::Widgets)
endif()
# The service installation test loads the service library.
if(TARGET tst_serviceinstall)
  add_dependencies(tst_serviceinstall VWNTW)
endif()
