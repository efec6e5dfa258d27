# kiv_component(<name> [DEPS <targets>...] [TEST_DEPS <targets>...] [SHARED_TEST_HEADERS])
# Builds components/<folder>/src/*.cpp into the library <name> with public
# headers in include/, and tests/*.cpp into <name>_tests registered with CTest
# (when KIV_TESTS is on); SHARED_TEST_HEADERS lets the tests include the
# headers of tests/support.
function(kiv_component name)
  cmake_parse_arguments(ARG "SHARED_TEST_HEADERS" "" "DEPS;PRIVATE_DEPS;TEST_DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/src/*.c)
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
                                       PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
    set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR}/include)
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()

  file(GLOB_RECURSE test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  if(test_sources AND KIV_TESTS)
    add_executable(${name}_tests ${test_sources} ${KIV_UNIT_TEST_SUPPORT})
    target_include_directories(${name}_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR}/tests)
    if(ARG_SHARED_TEST_HEADERS)
      target_include_directories(${name}_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
    endif()
    target_link_libraries(${name}_tests PRIVATE ${name} ${ARG_TEST_DEPS} GTest::gtest_main GTest::gmock)
    gtest_discover_tests(${name}_tests DISCOVERY_MODE PRE_TEST TEST_PREFIX "${name}." DISCOVERY_TIMEOUT 60)
  endif()
endfunction()
