# cmake -DINPUT=<outline svg> -DOUTPUT=<svg> -P fill_icon.cmake: the outline icon with its
# shapes filled in the stroke's colour.
file(READ ${INPUT} svg)
string(REPLACE "fill=\"none\"" "fill=\"currentColor\"" filled "${svg}")
if(filled STREQUAL svg)
  message(FATAL_ERROR "${INPUT} has no fill=\"none\" to fill")
endif()
get_filename_component(folder ${OUTPUT} DIRECTORY)
file(MAKE_DIRECTORY ${folder})
file(WRITE ${OUTPUT} "${filled}")
