# kit_module(<name> [DEPS <lib>...])
# Builds every *.cpp of the calling folder except *_test.cpp and *_main.cpp into the static library
# <name>, and every *_test.cpp into <name>_test, registered with CTest through gtest_discover_tests.
# Programs (a *_main.cpp each) are added by the folder itself with kit_program. Every test program
# takes cmake/test_start.cpp, in the sanitizer build cmake/test_leak_check.cpp too.
function(kit_module name)
  cmake_parse_arguments(K "" "" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(FILTER srcs EXCLUDE REGEX "_(test|main)\\.cpp$")
  if(srcs)
    add_library(${name} STATIC ${srcs})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${K_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${K_DEPS})
  endif()
  if(KIT_TESTS)
    file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
    if(tests)
      add_executable(${name}_test ${tests} ${PROJECT_SOURCE_DIR}/cmake/test_start.cpp)
      if(KIT_SANITIZE)
        target_sources(${name}_test PRIVATE ${PROJECT_SOURCE_DIR}/cmake/test_leak_check.cpp)
      endif()
      target_link_libraries(${name}_test PRIVATE ${name} GTest::gtest_main GTest::gmock)
      gtest_discover_tests(${name}_test DISCOVERY_TIMEOUT 120
                           PROPERTIES ENVIRONMENT "KIT_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
    endif()
  endif()
endfunction()

# kit_program(<name> <main source> <lib>...): a program, placed in <build>/bin.
function(kit_program name main)
  add_executable(${name} ${main})
  target_link_libraries(${name} PRIVATE ${ARGN})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
endfunction()
