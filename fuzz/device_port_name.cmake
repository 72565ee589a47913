# Port names classified by PrinterPort::ParsePortName (no machine: nothing is resolved further).
# Seeds: fuzz/corpus/device_port_name (also run by device_tests).
add_executable(device_port_name_fuzz ${CMAKE_CURRENT_LIST_DIR}/device_port_name_fuzz.cpp)
target_compile_options(device_port_name_fuzz PRIVATE -fsanitize=fuzzer)
target_link_options(device_port_name_fuzz PRIVATE -fsanitize=fuzzer)
target_link_libraries(device_port_name_fuzz PRIVATE qvdevice_lib)
