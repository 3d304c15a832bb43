# Turns an scdoc manual source into roff:
#   cmake -DSCDOC=... -DIN=page.N.scd -DOUT=page.N -P scdoc.cmake
# The man macros switch hyphenation back on at .TH, after scdoc's .nh, which
# would split console messages and file names ("Pro-gram.bin") at line
# ends: .nh is repeated after the title line.
execute_process(COMMAND ${SCDOC} INPUT_FILE ${IN} OUTPUT_VARIABLE roff RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "scdoc failed on ${IN}")
endif()
string(REGEX REPLACE "(\n\\.TH [^\n]*\n)" "\\1.nh\n" roff "${roff}")
file(WRITE ${OUT} "${roff}")
