# The host's text layout alone: 10 MB of UTF-8 text (lines and one single line) laid out as DSC
# PostScript into memory. bench/print_throughput.sh compares the whole qvprint run with enscript.
add_executable(text_layout_bench ${CMAKE_CURRENT_LIST_DIR}/text_layout_bench.cpp)
target_link_libraries(text_layout_bench PRIVATE qvhost benchmark::benchmark)
