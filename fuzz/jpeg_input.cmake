# Arbitrary bytes as a JPEG photo: its header read with libjpeg-turbo and its data coded for the
# job. Seeds: fuzz/corpus/jpeg_input (also run by host_tests).
add_executable(jpeg_input_fuzz ${CMAKE_CURRENT_LIST_DIR}/jpeg_input_fuzz.cpp)
target_link_libraries(jpeg_input_fuzz PRIVATE qvhost)
target_compile_options(jpeg_input_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
target_link_options(jpeg_input_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
