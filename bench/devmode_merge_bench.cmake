# OEMDM_MERGE of a current record on a machine and a printer-data point lookup, beside one
# Compress + Expand of the same record, so that their ratios come from one run.
add_executable(devmode_merge_bench ${CMAKE_CURRENT_LIST_DIR}/devmode_merge_bench.cpp
               ${CMAKE_CURRENT_LIST_DIR}/realistic_devmode.cpp
               ${CMAKE_CURRENT_LIST_DIR}/round_trip.cpp)
target_link_libraries(devmode_merge_bench PRIVATE qvdevmode_ops qvplatform ZLIB::ZLIB benchmark::benchmark)
