# Registry calls on every job's path: a DWORD write and a point query on an open key of a
# machine on disk.
add_executable(registry_bench ${CMAKE_CURRENT_LIST_DIR}/registry_bench.cpp)
target_link_libraries(registry_bench PRIVATE qvplatform benchmark::benchmark)
