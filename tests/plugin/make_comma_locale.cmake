# Builds a locale with a decimal comma under DIR, for hosts that set one; a system without the
# locale sources simply gets none, and the tests that need it skip.
file(MAKE_DIRECTORY ${DIR})
execute_process(COMMAND localedef -i de_DE -f UTF-8 ${DIR}/de_DE.UTF-8
                RESULT_VARIABLE status OUTPUT_QUIET ERROR_QUIET)
message(STATUS "localedef de_DE.UTF-8: ${status}")
