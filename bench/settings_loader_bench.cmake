# The settings loader's share of EnablePDEV beside one device-mode round trip.
add_executable(settings_loader_bench ${CMAKE_CURRENT_LIST_DIR}/settings_loader_bench.cpp
               ${CMAKE_CURRENT_LIST_DIR}/realistic_devmode.cpp
               ${CMAKE_CURRENT_LIST_DIR}/round_trip.cpp)
target_link_libraries(settings_loader_bench PRIVATE qvconfig_lib benchmark::benchmark)
