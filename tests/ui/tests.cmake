# The modal driver's failing cases are a Qt Test program of their own, run by tst_modaldriver.
if(TARGET helper_modalcases)
  target_link_libraries(helper_modalcases PRIVATE Qt6::Test Qt6::Widgets)
endif()
