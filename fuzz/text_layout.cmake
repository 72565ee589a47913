# Arbitrary bytes as a text document through the host's layout, checked against what a page of
# the laid-out PostScript may hold. Seeds: fuzz/corpus/text_layout (also run by host_tests).
add_executable(text_layout_fuzz ${CMAKE_CURRENT_LIST_DIR}/text_layout.cpp)
target_link_libraries(text_layout_fuzz PRIVATE qvhost)
target_compile_options(text_layout_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
target_link_options(text_layout_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
