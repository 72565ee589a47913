# A 2000 x 1500 PNG through the image hook to the substitute bitmap, beside libpng decoding the
# same file alone, and the passthrough check on it.
add_executable(png_bench ${CMAKE_CURRENT_LIST_DIR}/png_bench.cpp
               ${PROJECT_SOURCE_DIR}/tests/support/png_maker.cpp
               ${PROJECT_SOURCE_DIR}/tests/support/fake_core_driver.cpp
               ${PROJECT_SOURCE_DIR}/tests/support/test_core_driver.cpp)
target_include_directories(png_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(png_bench PRIVATE qvhooks qvdevmode_lib qvdevice_state qvhost PNG::PNG benchmark::benchmark)
target_compile_definitions(png_bench PRIVATE QV_PLUGIN_MODULE="$<TARGET_FILE:qvkrm5>")
add_dependencies(png_bench qvkrm5)
