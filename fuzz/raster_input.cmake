# Arbitrary bytes as a PWG or Apple raster document, read as the host prints it. Seeds:
# fuzz/corpus/raster_input (also run by host_tests).
add_executable(raster_input_fuzz ${CMAKE_CURRENT_LIST_DIR}/raster_input_fuzz.cpp)
target_link_libraries(raster_input_fuzz PRIVATE qvhost)
target_compile_options(raster_input_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
target_link_options(raster_input_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
