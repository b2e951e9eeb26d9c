# Every outside library the native side uses, as imported targets named Scorvel::<name>.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(fmt REQUIRED)
find_package(spdlog REQUIRED)
find_package(nlohmann_json REQUIRED)

pkg_check_modules(SCORVEL_GTK REQUIRED IMPORTED_TARGET gtk+-3.0)
pkg_check_modules(SCORVEL_WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1)
pkg_check_modules(SCORVEL_X11 REQUIRED IMPORTED_TARGET x11 xfixes xext xi)
pkg_check_modules(SCORVEL_XCB REQUIRED IMPORTED_TARGET xcb xcb-shm xcb-xfixes xcb-shape xcb-xinput xcb-randr)
pkg_check_modules(SCORVEL_SODIUM REQUIRED IMPORTED_TARGET libsodium)
pkg_check_modules(SCORVEL_CURL REQUIRED IMPORTED_TARGET libcurl)
pkg_check_modules(SCORVEL_BROTLI REQUIRED IMPORTED_TARGET libbrotlidec)
pkg_check_modules(SCORVEL_PNG REQUIRED IMPORTED_TARGET libpng zlib)

add_library(Scorvel::gtk ALIAS PkgConfig::SCORVEL_GTK)
add_library(Scorvel::webkit ALIAS PkgConfig::SCORVEL_WEBKIT)
add_library(Scorvel::x11 ALIAS PkgConfig::SCORVEL_X11)
add_library(Scorvel::xcb ALIAS PkgConfig::SCORVEL_XCB)
add_library(Scorvel::sodium ALIAS PkgConfig::SCORVEL_SODIUM)
add_library(Scorvel::curl ALIAS PkgConfig::SCORVEL_CURL)
add_library(Scorvel::brotli ALIAS PkgConfig::SCORVEL_BROTLI)
add_library(Scorvel::png ALIAS PkgConfig::SCORVEL_PNG)

# Standalone asio: header-only, used for the task runtime's thread pool.
add_library(scorvel_asio INTERFACE)
target_compile_definitions(scorvel_asio INTERFACE ASIO_STANDALONE ASIO_NO_DEPRECATED)
target_link_libraries(scorvel_asio INTERFACE Threads::Threads)
add_library(Scorvel::asio ALIAS scorvel_asio)

find_program(SCORVEL_BROTLI_TOOL brotli REQUIRED)
find_program(SCORVEL_NPM npm)

if(SCORVEL_BUILD_TESTS)
  find_package(GTest REQUIRED)
  # Tests under X play the user's keyboard and pointer through XTest.
  pkg_check_modules(SCORVEL_XTST REQUIRED IMPORTED_TARGET xtst)
  add_library(Scorvel::xtst ALIAS PkgConfig::SCORVEL_XTST)
endif()
if(SCORVEL_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()
