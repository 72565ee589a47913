# OEMDM_MERGE of a current record on a machine, beside one Compress + Expand of the same record.
add_executable(devmode_merge_bench ${CMAKE_CURRENT_LIST_DIR}/devmode_merge_bench.cpp
               ${CMAKE_CURRENT_LIST_DIR}/realistic_devmode.cpp)
target_link_libraries(devmode_merge_bench PRIVATE qvdevmode_ops ZLIB::ZLIB benchmark::benchmark)
