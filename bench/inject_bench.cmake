# The job header and one watermarked page through the module's Command, beside one Compress +
# Expand of the private device mode.
add_executable(inject_bench ${CMAKE_CURRENT_LIST_DIR}/inject_bench.cpp ${CMAKE_CURRENT_LIST_DIR}/realistic_devmode.cpp
               ${CMAKE_CURRENT_LIST_DIR}/round_trip.cpp ${CMAKE_CURRENT_LIST_DIR}/plugin_bench_machine.cpp
               ${PROJECT_SOURCE_DIR}/tests/support/fake_core_driver.cpp
               ${PROJECT_SOURCE_DIR}/tests/support/test_core_driver.cpp)
target_include_directories(inject_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(inject_bench PRIVATE qvdevmode_lib qvdevice_state qvhost ZLIB::ZLIB benchmark::benchmark)
target_compile_definitions(inject_bench PRIVATE QV_PLUGIN_MODULE="$<TARGET_FILE:qvkrm5>")
add_dependencies(inject_bench qvkrm5)
