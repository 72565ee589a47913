# A document as arbitrary bytes through the page index and the streamed reader, which must agree.
# Seeds: fuzz/corpus/page_index (also run by host_tests).
add_executable(page_index_fuzz ${CMAKE_CURRENT_LIST_DIR}/page_index_fuzz.cpp)
target_link_libraries(page_index_fuzz PRIVATE qvhost)
target_compile_options(page_index_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
target_link_options(page_index_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
