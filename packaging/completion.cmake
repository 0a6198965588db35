# Build step: the completion script with the format table's extensions.
# Called with -DTOOL=pelzo_extensions -DIN=pelzo.bash.in -DOUT=pelzo.bash.
execute_process(COMMAND ${TOOL} OUTPUT_VARIABLE PELZO_EXTENSIONS OUTPUT_STRIP_TRAILING_WHITESPACE
                RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR PELZO_EXTENSIONS STREQUAL "")
  message(FATAL_ERROR "${TOOL} gave no extensions")
endif()
configure_file(${IN} ${OUT} @ONLY)
