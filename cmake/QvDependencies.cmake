# Every dependency is a Debian 12 package (scripts/deps.sh installs them).
find_package(PkgConfig REQUIRED)
find_package(ZLIB REQUIRED)
find_package(PNG REQUIRED)
find_package(JPEG REQUIRED)
find_package(SQLite3 REQUIRED)
find_package(OpenSSL REQUIRED COMPONENTS Crypto)
find_package(pugixml REQUIRED)
find_package(nlohmann_json REQUIRED)
find_package(CLI11 REQUIRED)
find_package(Threads REQUIRED)
pkg_check_modules(UUID REQUIRED IMPORTED_TARGET uuid)
# Symbol lookup of code addresses (DWARF line tables) for the memory tracker's reports.
pkg_check_modules(DW REQUIRED IMPORTED_TARGET libdw)
if(QV_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()
if(QV_BENCHMARKS)
  find_package(benchmark REQUIRED)
endif()
pkg_check_modules(LIBDEFLATE REQUIRED IMPORTED_TARGET libdeflate)
# The host's text layout: fonts found through fontconfig, read with FreeType, subset by HarfBuzz.
pkg_check_modules(TEXT_FONTS REQUIRED IMPORTED_TARGET fontconfig freetype2 harfbuzz harfbuzz-subset)

# Libraries that are loaded on first use (src/platform/kernel/system_library.h): the target
# compiles against their headers but does not link them, so a program does not load them at
# start-up. Usage: qv_use_headers_only(target imported-target...)
function(qv_use_headers_only target)
  foreach(library IN LISTS ARGN)
    target_include_directories(${target} SYSTEM PRIVATE $<TARGET_PROPERTY:${library},INTERFACE_INCLUDE_DIRECTORIES>)
    target_compile_definitions(${target} PRIVATE $<TARGET_PROPERTY:${library},INTERFACE_COMPILE_DEFINITIONS>)
  endforeach()
endfunction()
