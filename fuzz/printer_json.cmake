# Printer definitions (JSON) read by qvmachine import: any bytes are refused with an InputError
# or accepted, never anything else. Seeds: fuzz/corpus/printer_json.
add_executable(printer_json_fuzz ${CMAKE_CURRENT_LIST_DIR}/printer_json_fuzz.cpp)
target_compile_options(printer_json_fuzz PRIVATE -fsanitize=fuzzer)
target_link_options(printer_json_fuzz PRIVATE -fsanitize=fuzzer)
target_link_libraries(printer_json_fuzz PRIVATE qvplatform)
