# The device-mode merge of arbitrary incoming records, on a machine.
add_executable(devmode_merge_fuzz ${CMAKE_CURRENT_LIST_DIR}/devmode_merge.cpp)
target_link_libraries(devmode_merge_fuzz PRIVATE qvdevmode_ops)
target_compile_options(devmode_merge_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
target_link_options(devmode_merge_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
