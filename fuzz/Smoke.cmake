# The fuzz smoke stage of the test suite: the fuzz targets are built by clang in a build directory
# of their own (fuzz-clang in this one) and each runs for a short while. Label: fuzz.
set(VESPERON_FUZZ_BUILD ${CMAKE_BINARY_DIR}/fuzz-clang)
set(VESPERON_FUZZ_SECONDS 20 CACHE STRING "How long the test suite runs each fuzz target")
set(fuzz_run ${CMAKE_CURRENT_LIST_DIR}/run)

add_test(NAME fuzz_build COMMAND ${CMAKE_COMMAND} -E env VESPERON_FUZZ_BUILD=${VESPERON_FUZZ_BUILD}
         ${fuzz_run} build)
set_tests_properties(fuzz_build PROPERTIES LABELS fuzz FIXTURES_SETUP fuzz_targets TIMEOUT 1200)

set(fuzz_targets fuzz_reply fuzz_stamp_roundtrip fuzz_title fuzz_ke_response fuzz_nts_reply
    fuzz_server_list)
foreach(target ${fuzz_targets})
  add_test(NAME ${target}
           COMMAND ${CMAKE_COMMAND} -E env VESPERON_FUZZ_BUILD=${VESPERON_FUZZ_BUILD}
                   ${fuzz_run} ${VESPERON_FUZZ_SECONDS} ${target})
  set_tests_properties(${target} PROPERTIES LABELS fuzz FIXTURES_REQUIRED fuzz_targets
                       TIMEOUT 300)
endforeach()
