# bkl_library(<folder> NAMESPACE <include name> [DEPS targets...])
#
# Builds <folder>/src/**.cpp into a static library whose headers are included as
# "<include name>/<module>.hpp", one GoogleTest binary from <folder>/tests/**.cpp that links
# only this library (and what it depends on), and one benchmark binary from <folder>/bench.
function(bkl_library folder)
  cmake_parse_arguments(ARG "" "NAMESPACE" "DEPS;TEST_DEPS" ${ARGN})
  string(REPLACE "-" "_" target ${folder})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp)
  add_library(${target} STATIC ${srcs})

  # Expose src/ as <namespace>/ so that includes read "bkl_core/vault.hpp".
  set(inc ${CMAKE_BINARY_DIR}/include)
  file(MAKE_DIRECTORY ${inc})
  if(NOT EXISTS ${inc}/${ARG_NAMESPACE})
    file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR}/src ${inc}/${ARG_NAMESPACE} SYMBOLIC)
  endif()
  target_include_directories(${target} PUBLIC ${inc} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
  target_link_libraries(${target} PUBLIC ${ARG_DEPS} fmt::fmt Threads::Threads)

  if(BKL_TESTS AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/tests)
    file(GLOB_RECURSE tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
    if(tests)
      add_executable(${target}_tests ${tests})
      target_link_libraries(${target}_tests PRIVATE ${target} ${ARG_TEST_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
      target_compile_definitions(${target}_tests PRIVATE
        BKL_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/tests/data")
      gtest_discover_tests(${target}_tests DISCOVERY_TIMEOUT 120
        PROPERTIES ENVIRONMENT "BKL_LOG=off")
    endif()
  endif()

  if(BKL_BENCH AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/bench)
    file(GLOB_RECURSE benches CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/bench/*.cpp)
    if(benches)
      add_executable(${target}_bench ${benches})
      target_link_libraries(${target}_bench PRIVATE ${target} benchmark::benchmark benchmark::benchmark_main)
    endif()
  endif()

  set(BKL_LAST_TARGET ${target} PARENT_SCOPE)
endfunction()
