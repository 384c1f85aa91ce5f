# Fails unless the module's defined dynamic symbols are exactly Createtulvar_plugin.
execute_process(COMMAND ${NM} -D --defined-only ${MODULE}
                OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${MODULE}")
endif()
string(REGEX MATCHALL "[^ \n]+\n" names "${listing}")
list(TRANSFORM names STRIP)
if(NOT names STREQUAL "Createtulvar_plugin")
  message(FATAL_ERROR "exported: ${names}")
endif()
