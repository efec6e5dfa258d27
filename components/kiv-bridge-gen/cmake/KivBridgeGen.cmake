# kiv_bridge_generate(<target> DECLARATIONS <file> COMPONENT <kiv_name>)
# Generates the bridge of <file> at build time into the build tree, compiles
# its glue into <target> and makes `<component>/<component>.h` includable.
function(kiv_bridge_generate target)
  cmake_parse_arguments(ARG "" "DECLARATIONS;COMPONENT" "" ${ARGN})
  set(out ${CMAKE_CURRENT_BINARY_DIR}/bridge)
  set(header ${out}/${ARG_COMPONENT}/${ARG_COMPONENT}.h)
  set(glue ${out}/${ARG_COMPONENT}/${ARG_COMPONENT}.cpp)
  add_custom_command(
    OUTPUT ${header} ${glue}
    COMMAND kiv_bridge_generator bridge ${ARG_DECLARATIONS} ${out} ${ARG_COMPONENT}
    DEPENDS kiv_bridge_generator ${ARG_DECLARATIONS}
    COMMENT "Generating the ${ARG_COMPONENT} bridge"
    VERBATIM)
  target_sources(${target} PRIVATE ${header} ${glue})
  target_include_directories(${target} PUBLIC ${out})
  target_link_libraries(${target} PUBLIC kiv_bridge_core)
endfunction()

# kiv_bridge_json_mapping(<target> DECLARATIONS <file> COMPONENT <kiv_name>)
# Generates the JSON call table of <file> (see json_mapping.hpp) and compiles
# it into <target>, which provides "bridge_json_fields.hpp".
function(kiv_bridge_json_mapping target)
  cmake_parse_arguments(ARG "" "DECLARATIONS;COMPONENT" "" ${ARGN})
  set(out ${CMAKE_CURRENT_BINARY_DIR}/bridge_json)
  set(mapping ${out}/${ARG_COMPONENT}/${ARG_COMPONENT}_json.cpp)
  add_custom_command(
    OUTPUT ${mapping}
    COMMAND kiv_bridge_generator json ${ARG_DECLARATIONS} ${out} ${ARG_COMPONENT}
    DEPENDS kiv_bridge_generator ${ARG_DECLARATIONS}
    COMMENT "Generating the ${ARG_COMPONENT} JSON call table"
    VERBATIM)
  target_sources(${target} PRIVATE ${mapping})
endfunction()
