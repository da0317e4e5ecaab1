# A manual page: groff renders it with no warning. With PROMPTS (portico's
# own page), also without the encoding conversion that man adds (plain groff
# -man -Tutf8) its Spanish prompts come out as the screen shows them.
#   cmake -DGROFF=groff -DPAGE=doc/portico.1 [-DPROMPTS=ON] -P manual_page_test.cmake

execute_process(COMMAND ${GROFF} -man -Tutf8 -ww -z ${PAGE}
  RESULT_VARIABLE status ERROR_VARIABLE warnings)
if(NOT status EQUAL 0 OR NOT warnings STREQUAL "")
  message(FATAL_ERROR "groff -ww: status ${status}\n${warnings}")
endif()
if(NOT PROMPTS)
  return()
endif()

execute_process(COMMAND ${GROFF} -man -Tutf8 -P-cbou ${PAGE}
  RESULT_VARIABLE status OUTPUT_VARIABLE text ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "groff: status ${status}\n${errors}")
endif()
foreach(prompt "Título general =" "Núm. pisos =" "Núm. hipót =" "Mód. Elast =")
  string(FIND "${text}" "${prompt}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the page does not show \"${prompt}\"")
  endif()
endforeach()
