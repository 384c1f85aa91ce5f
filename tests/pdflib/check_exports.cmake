# Fails unless the module's defined dynamic symbols are exactly the library's entry points.
execute_process(COMMAND ${NM} -D --defined-only ${MODULE}
                OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${MODULE}")
endif()
string(REGEX MATCHALL "[^ \n]+\n" names "${listing}")
list(TRANSFORM names STRIP)
list(SORT names)
set(expected DPLCreateLibrary DPLDrawImage DPLImageHeight DPLImageWidth DPLImportEMFFromFile
    DPLReleaseLibrary DPLSaveToFile DPLSelectImage DPLSetGDIPlusOptions DPLSetInformation
    DPLSetPageDimensions)
if(NOT names STREQUAL expected)
  message(FATAL_ERROR "exported: ${names}")
endif()
