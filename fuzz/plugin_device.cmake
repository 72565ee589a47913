# Stored private device modes and feature answers through the loaded plug-in module.
add_executable(plugin_device_fuzz ${CMAKE_CURRENT_LIST_DIR}/plugin_device.cpp
               ${PROJECT_SOURCE_DIR}/tests/support/fake_core_driver.cpp
               ${PROJECT_SOURCE_DIR}/tests/support/test_core_driver.cpp)
target_include_directories(plugin_device_fuzz PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(plugin_device_fuzz PRIVATE qvdevmode_lib qvdevice_state qvhost)
target_compile_definitions(plugin_device_fuzz PRIVATE QV_PLUGIN_MODULE="$<TARGET_FILE:qvkrm5>")
add_dependencies(plugin_device_fuzz qvkrm5)
target_compile_options(plugin_device_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
target_link_options(plugin_device_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
