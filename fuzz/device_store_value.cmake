# Device answers decoded by CTarvelBidiSettingsHelper::StoreValue. Seeds:
# fuzz/corpus/device_store_value (also run by device_tests).
add_executable(device_store_value_fuzz ${CMAKE_CURRENT_LIST_DIR}/device_store_value_fuzz.cpp)
target_compile_options(device_store_value_fuzz PRIVATE -fsanitize=fuzzer)
target_link_options(device_store_value_fuzz PRIVATE -fsanitize=fuzzer)
target_link_libraries(device_store_value_fuzz PRIVATE qvdevice_lib)
