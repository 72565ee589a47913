# The generator of the PWG raster document and the JPEG that bench/raster_throughput.sh prints.
add_executable(raster_document ${CMAKE_CURRENT_LIST_DIR}/raster_document.cpp)
target_link_libraries(raster_document PRIVATE JPEG::JPEG)
