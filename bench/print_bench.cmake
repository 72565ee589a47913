# The generator of the DSC text document that bench/print_throughput.sh prints.
add_executable(dsc_document ${CMAKE_CURRENT_LIST_DIR}/dsc_document.cpp)
