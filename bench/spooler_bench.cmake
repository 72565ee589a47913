# The spooler's calls on every job's path.
add_executable(spooler_bench ${CMAKE_CURRENT_LIST_DIR}/spooler_bench.cpp)
target_link_libraries(spooler_bench PRIVATE qvplatform benchmark::benchmark)
