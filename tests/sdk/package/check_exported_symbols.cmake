# The shared library exports exactly the interface: its exported functions,
# demangled, are the functions its public headers declare with KYVEROSDK_API.
# Anything else it exports must be the standard library's or a third-party
# header's template code (vague linkage the compiler cannot hide).
execute_process(COMMAND ${NM} -D --defined-only -C ${LIBRARY}
  RESULT_VARIABLE result OUTPUT_VARIABLE symbols ERROR_VARIABLE error)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${NM} failed: ${error}")
endif()

string(REPLACE "\n" ";" lines "${symbols}")
set(exported)
set(stray)
foreach(line ${lines})
  if(line MATCHES "^[0-9a-fA-F]+ T ([A-Za-z_][A-Za-z0-9_:]*)\\(")
    list(APPEND exported ${CMAKE_MATCH_1})
  elseif(line MATCHES "^[0-9a-fA-F]+ [A-Za-z] (.*)$")
    set(name "${CMAKE_MATCH_1}")
    if(NOT name MATCHES "^(typeinfo (name )?for |vtable for )?(std|__gnu_cxx|spdlog|fmt)::"
       AND NOT name MATCHES "^std::[^ ]+ __gnu_cxx::")
      list(APPEND stray "${line}")
    endif()
  endif()
endforeach()

file(GLOB headers ${HEADER_DIR}/*.h)
set(declared)
foreach(header ${headers})
  file(STRINGS ${header} declarations REGEX "^KYVEROSDK_API ")
  foreach(declaration ${declarations})
    if(NOT declaration MATCHES "([A-Za-z_][A-Za-z0-9_]*)\\(")
      message(FATAL_ERROR "No function name in: ${declaration}")
    endif()
    list(APPEND declared ${CMAKE_MATCH_1})
  endforeach()
endforeach()

list(SORT exported)
list(SORT declared)
if(stray)
  list(JOIN stray "\n  " text)
  message(FATAL_ERROR "Exported beyond the interface:\n  ${text}")
endif()
if(NOT exported STREQUAL declared)
  set(missing ${declared})
  list(REMOVE_ITEM missing ${exported})
  set(extra ${exported})
  list(REMOVE_ITEM extra ${declared})
  message(FATAL_ERROR "Exported functions differ from the public headers.\n"
                      "Declared, not exported: ${missing}\nExported, not declared: ${extra}")
endif()
list(LENGTH exported count)
message("${count} exported functions, as the public headers declare them")
