# EnablePDEV through the plug-in module on the sample printer, beside one Compress + Expand.
add_executable(frame_bench ${CMAKE_CURRENT_LIST_DIR}/frame_bench.cpp ${CMAKE_CURRENT_LIST_DIR}/realistic_devmode.cpp
               ${CMAKE_CURRENT_LIST_DIR}/round_trip.cpp ${CMAKE_CURRENT_LIST_DIR}/plugin_bench_machine.cpp
               ${PROJECT_SOURCE_DIR}/tests/support/fake_core_driver.cpp
               ${PROJECT_SOURCE_DIR}/tests/support/test_core_driver.cpp)
target_include_directories(frame_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(frame_bench PRIVATE qvdevmode_lib qvdevice_state qvhost ZLIB::ZLIB benchmark::benchmark)
target_compile_definitions(frame_bench PRIVATE QV_PLUGIN_MODULE="$<TARGET_FILE:qvkrm5>")
add_dependencies(frame_bench qvkrm5)
