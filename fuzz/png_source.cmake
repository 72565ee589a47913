# Arbitrary bytes as a PNG source: the passthrough check and the decoding to a 24-bit bitmap.
add_executable(png_source_fuzz ${CMAKE_CURRENT_LIST_DIR}/png_source_fuzz.cpp)
target_link_libraries(png_source_fuzz PRIVATE qvhooks)
target_compile_options(png_source_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
target_link_options(png_source_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
