# Run as a test (cmake -P): every registered test carries a label, and every subsystem folder
# of tests/unit has tests under its own label, so "ctest -L <subsystem>" runs them.
# -DCTEST=<ctest> -DBUILD_DIR=<build tree> -DUNIT_DIR=<tests/unit>
execute_process(COMMAND ${CTEST} --test-dir ${BUILD_DIR} -N -LE "."
                OUTPUT_VARIABLE unlabelled RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT unlabelled MATCHES "Total Tests: 0")
  message(FATAL_ERROR "tests without a label (give each the label of its subsystem):\n${unlabelled}")
endif()
file(GLOB dirs LIST_DIRECTORIES true ${UNIT_DIR}/*)
foreach(dir ${dirs})
  if(NOT EXISTS ${dir}/CMakeLists.txt)
    continue()
  endif()
  get_filename_component(subsystem ${dir} NAME)
  execute_process(COMMAND ${CTEST} --test-dir ${BUILD_DIR} -N -L "^${subsystem}$"
                  OUTPUT_VARIABLE listed RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR listed MATCHES "Total Tests: 0")
    message(FATAL_ERROR "ctest -L ${subsystem} finds no test:\n${listed}")
  endif()
  string(REGEX MATCH "Total Tests: [0-9]+" count "${listed}")
  message(STATUS "${subsystem}: ${count}")
endforeach()
