# Compress + Expand of the private device mode against zlib's own compress2 + uncompress.
add_executable(devmode_bench ${CMAKE_CURRENT_LIST_DIR}/devmode_bench.cpp
               ${CMAKE_CURRENT_LIST_DIR}/realistic_devmode.cpp
               ${CMAKE_CURRENT_LIST_DIR}/round_trip.cpp)
target_link_libraries(devmode_bench PRIVATE qvdevmode_lib ZLIB::ZLIB benchmark::benchmark)
