cmake_policy(SET CMP0057 NEW)
# cmake -DNM=... -DMODULE=... -DPROVIDERS=a.a;b.a -DOUTPUT=... -P ModuleImports.cmake
#
# Writes the options (a response file for the compiler driver, @OUTPUT) by
# which a program links in and exports what a module of the program takes
# from the program itself: the symbols the module leaves undefined that the
# program's own libraries (PROVIDERS, archives) define. The program exports
# exactly those, so that the module shares the program's one copy of each
# (the ending signals' descriptor, for one) and nothing else of the
# program's is seen by the libraries in the process; and asks for each, so
# that its archive member is linked in although the program itself may not
# call it. The file is rewritten only when it changes, so that the program
# is not linked again for nothing.
execute_process(COMMAND ${NM} -D --undefined-only --format=posix ${MODULE}
  OUTPUT_VARIABLE undefined RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${NM} cannot read ${MODULE}")
endif()
set(defined "")
foreach(provider IN LISTS PROVIDERS)
  execute_process(COMMAND ${NM} --defined-only --extern-only --format=posix ${provider}
    OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${NM} cannot read ${provider}")
  endif()
  string(APPEND defined "${symbols}")
endforeach()
# Lines of nm's POSIX format: NAME TYPE [VALUE SIZE].
string(REGEX MATCHALL "[^\n]+" defined_lines "${defined}")
set(defined_names "")
foreach(line IN LISTS defined_lines)
  if(line MATCHES "^([^ ]+) [A-Za-z]( |$)")
    list(APPEND defined_names "${CMAKE_MATCH_1}")
  endif()
endforeach()
string(REGEX MATCHALL "[^\n]+" undefined_lines "${undefined}")
set(imports "")
foreach(line IN LISTS undefined_lines)
  if(line MATCHES "^([^ @]+) [Uw]( |$)")
    if("${CMAKE_MATCH_1}" IN_LIST defined_names)
      list(APPEND imports "${CMAKE_MATCH_1}")
    endif()
  endif()
endforeach()
list(REMOVE_DUPLICATES imports)
list(SORT imports)
set(text "")
foreach(name IN LISTS imports)
  string(APPEND text "-Wl,--undefined=${name} -Wl,--export-dynamic-symbol=${name}\n")
endforeach()
set(old "")
if(EXISTS ${OUTPUT})
  file(READ ${OUTPUT} old)
endif()
if(NOT old STREQUAL text)
  file(WRITE ${OUTPUT} "${text}")
endif()
