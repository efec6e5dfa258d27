# kiv_python_tests(<prefix> <dir> [TIMEOUT <seconds>] [NAMES <var>] [ENVIRONMENT <VAR=value>...])
# Registers one CTest test per <dir>/test_*.py, named <prefix>.<file name
# less "test_" and ".py">, run by Python's unittest in <dir> with the given
# environment and timeout (600 s when none is given). NAMES receives the
# tests' names, for further properties.
function(kiv_python_tests prefix dir)
  cmake_parse_arguments(ARG "" "TIMEOUT;NAMES" "ENVIRONMENT" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 600)
  endif()
  file(GLOB test_files CONFIGURE_DEPENDS ${dir}/test_*.py)
  set(names "")
  foreach(test_file IN LISTS test_files)
    get_filename_component(test_name ${test_file} NAME_WE)
    string(REGEX REPLACE "^test_" "" test_name ${test_name})
    add_test(NAME ${prefix}.${test_name} COMMAND ${KIV_PYTHON} -m unittest -v ${test_file} WORKING_DIRECTORY ${dir})
    set_tests_properties(${prefix}.${test_name} PROPERTIES ENVIRONMENT "${ARG_ENVIRONMENT}" TIMEOUT ${ARG_TIMEOUT})
    list(APPEND names ${prefix}.${test_name})
  endforeach()
  if(ARG_NAMES)
    set(${ARG_NAMES} ${names} PARENT_SCOPE)
  endif()
endfunction()
