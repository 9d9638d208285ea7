# bkl_rig_test(<test> COST <seconds> [TIMEOUT <seconds>] [ENVIRONMENT <entries>...])
#
# Marks a test as one that runs on the desktop rig (its own X server, window manager and program).
# A rig spends most of its time waiting for windows, pixels and files, about a quarter of a core,
# so BKL_RIG_LANES rigs run side by side; within a lane they run one after another. On two cores,
# two lanes left the cores half idle through the last third of a run; three keep them busy. Each test
# joins the lane with the least cost so far, so the lanes end at about the same time. COST is the
# test's time on a busy machine, which CTest uses to start the long tests first.
set(BKL_RIG_LANES 3 CACHE STRING "Desktop rigs that run side by side in a CTest run")

function(bkl_rig_test test)
  cmake_parse_arguments(R "" "COST;TIMEOUT" "ENVIRONMENT" ${ARGN})
  if(NOT R_TIMEOUT)
    set(R_TIMEOUT 300)
  endif()
  set(best 0)
  get_property(best_cost GLOBAL PROPERTY BKL_RIG_LANE_COST_0)
  if(NOT best_cost)
    set(best_cost 0)
  endif()
  math(EXPR last "${BKL_RIG_LANES} - 1")
  foreach(lane RANGE ${last})
    get_property(cost GLOBAL PROPERTY BKL_RIG_LANE_COST_${lane})
    if(NOT cost)
      set(cost 0)
    endif()
    if(cost LESS best_cost)
      set(best ${lane})
      set(best_cost ${cost})
    endif()
  endforeach()
  math(EXPR best_cost "${best_cost} + ${R_COST}")
  set_property(GLOBAL PROPERTY BKL_RIG_LANE_COST_${best} ${best_cost})
  set(env "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1" ${R_ENVIRONMENT})
  set_tests_properties(${test} PROPERTIES LABELS e2e RESOURCE_LOCK desktop_rig_${best} TIMEOUT ${R_TIMEOUT}
                       COST ${R_COST} ENVIRONMENT "${env}")
endfunction()
