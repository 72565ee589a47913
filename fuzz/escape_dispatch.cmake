# Arbitrary escape numbers, records and output sizes through the loaded plug-in module's
# DrvEscape hook.
add_executable(escape_dispatch_fuzz ${CMAKE_CURRENT_LIST_DIR}/escape_dispatch.cpp
               ${PROJECT_SOURCE_DIR}/tests/support/fake_core_driver.cpp
               ${PROJECT_SOURCE_DIR}/tests/support/test_core_driver.cpp)
target_include_directories(escape_dispatch_fuzz PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(escape_dispatch_fuzz PRIVATE qvhooks qvdevmode_lib qvdevice_state qvhost)
target_compile_definitions(escape_dispatch_fuzz PRIVATE QV_PLUGIN_MODULE="$<TARGET_FILE:qvkrm5>")
add_dependencies(escape_dispatch_fuzz qvkrm5)
target_compile_options(escape_dispatch_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
target_link_options(escape_dispatch_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
