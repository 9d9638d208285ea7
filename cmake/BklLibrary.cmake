# bkl_library(<name> NAMESPACE <include name> [DIR <folder>] [DEPS targets...]
#             [PRIVATE_DEPS targets...] [TEST_DEPS targets...] [TESTS files...])
#
# Builds <folder>/src/**.cpp (folder defaults to the current source folder) into a static library
# target <name> with "-" read as "_", one GoogleTest binary from <folder>/tests/**.cpp (or the TESTS
# given) that links only this library (and what it depends on), and one benchmark binary from
# <folder>/bench.
#
# The sources live in <folder>/src/<include name>/, and <folder>/src is the library's one include
# root: "#include \"bkl_core/vault.hpp\"" is the file bkl-core/src/bkl_core/vault.hpp. Layering is
# enforced at the include level: each include root holds only its own library's folder and is passed
# on to the targets that link the library. A library therefore sees its own headers and those of its
# DEPS (and theirs), never those of a library above it: a wrong-direction include fails to build
# with "No such file or directory".
function(bkl_library name)
  cmake_parse_arguments(ARG "" "NAMESPACE;DIR" "DEPS;PRIVATE_DEPS;TEST_DEPS;TESTS" ${ARGN})
  string(REPLACE "-" "_" target ${name})
  if(ARG_DIR)
    set(dir ${ARG_DIR})
  else()
    set(dir ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${dir}/src/${ARG_NAMESPACE}/*.cpp)
  add_library(${target} STATIC ${srcs})
  target_include_directories(${target} PUBLIC ${dir}/src)
  target_link_libraries(${target} PUBLIC ${ARG_DEPS} fmt::fmt Threads::Threads PRIVATE ${ARG_PRIVATE_DEPS})

  if(BKL_TESTS)
    if(ARG_TESTS)
      set(tests ${ARG_TESTS})
    elseif(EXISTS ${dir}/tests)
      file(GLOB_RECURSE tests CONFIGURE_DEPENDS ${dir}/tests/*.cpp)
    else()
      set(tests "")
    endif()
    if(tests)
      add_executable(${target}_tests ${tests})
      target_link_libraries(${target}_tests PRIVATE ${target} ${ARG_TEST_DEPS} bkl_test_support
                            GTest::gtest GTest::gmock GTest::gtest_main)
      target_compile_definitions(${target}_tests PRIVATE BKL_TEST_DATA="${dir}/tests/data")
      gtest_discover_tests(${target}_tests DISCOVERY_TIMEOUT 120
        PROPERTIES ENVIRONMENT "BKL_LOG=off")
    endif()
  endif()

  if(BKL_BENCH AND EXISTS ${dir}/bench)
    file(GLOB_RECURSE benches CONFIGURE_DEPENDS ${dir}/bench/*.cpp)
    if(benches)
      add_executable(${target}_bench ${benches})
      target_link_libraries(${target}_bench PRIVATE ${target} benchmark::benchmark benchmark::benchmark_main)
    endif()
  endif()

  set(BKL_LAST_TARGET ${target} PARENT_SCOPE)
endfunction()
