# The WebAssembly build's libraries (the `web` preset, scripts/build-web): SDL and libsodium
# from the cached prefix scripts/build-web fills, the header-only libraries from Debian's own
# headers, each linked into a folder of its own so the host's C library never shadows the
# toolchain's.
set(BINGO_WEB_PREFIX "$ENV{HOME}/.cache/bingo75-web/prefix" CACHE PATH "scripts/build-web's library prefix")
if(NOT EXISTS ${BINGO_WEB_PREFIX}/lib/libSDL2.a OR NOT EXISTS ${BINGO_WEB_PREFIX}/lib/libsodium.a)
  message(FATAL_ERROR "No web libraries in ${BINGO_WEB_PREFIX}: run scripts/build-web --libs")
endif()
list(APPEND CMAKE_FIND_ROOT_PATH ${BINGO_WEB_PREFIX})
list(APPEND CMAKE_PREFIX_PATH ${BINGO_WEB_PREFIX})

# The toolchain's sysroot has an SDL2 config of its own that asks for the (downloaded) port: the
# prefix's is named outright.
set(SDL2_DIR ${BINGO_WEB_PREFIX}/lib/cmake/SDL2 CACHE PATH "" FORCE)
find_package(SDL2 REQUIRED CONFIG)
find_package(SDL2_ttf REQUIRED CONFIG)
# SDL_image reads PNG with its own stb code, yet its config asks for libpng whenever PNG is on: an
# empty target answers that.
add_library(PNG::PNG INTERFACE IMPORTED)
find_package(SDL2_image REQUIRED CONFIG)
find_package(SDL2_mixer REQUIRED CONFIG)
# The prefix holds static libraries only; the game links them by their usual names.
foreach(lib SDL2::SDL2 SDL2_ttf::SDL2_ttf SDL2_image::SDL2_image SDL2_mixer::SDL2_mixer)
  if(NOT TARGET ${lib})
    add_library(${lib} ALIAS ${lib}-static)
  endif()
endforeach()

set(BINGO_WEB_HOST_INCLUDE ${CMAKE_BINARY_DIR}/web-host-include)
file(MAKE_DIRECTORY ${BINGO_WEB_HOST_INCLUDE})
foreach(dir nlohmann spdlog fmt stb boost CLI)
  if(NOT EXISTS ${BINGO_WEB_HOST_INCLUDE}/${dir})
    file(CREATE_LINK /usr/include/${dir} ${BINGO_WEB_HOST_INCLUDE}/${dir} SYMBOLIC)
  endif()
endforeach()

add_library(bingo_web_headers INTERFACE)
target_include_directories(bingo_web_headers SYSTEM INTERFACE ${BINGO_WEB_HOST_INCLUDE})
add_library(nlohmann_json::nlohmann_json ALIAS bingo_web_headers)

# spdlog as headers only, over fmt as headers only (Debian's spdlog is built for an external fmt).
add_library(bingo_web_spdlog INTERFACE)
target_link_libraries(bingo_web_spdlog INTERFACE bingo_web_headers)
target_compile_definitions(bingo_web_spdlog INTERFACE FMT_HEADER_ONLY SPDLOG_NO_THREAD_ID)
add_library(spdlog::spdlog ALIAS bingo_web_spdlog)

add_library(bingo_web_sodium STATIC IMPORTED)
set_target_properties(bingo_web_sodium PROPERTIES IMPORTED_LOCATION ${BINGO_WEB_PREFIX}/lib/libsodium.a
                                                  INTERFACE_INCLUDE_DIRECTORIES ${BINGO_WEB_PREFIX}/include)
add_library(PkgConfig::SODIUM ALIAS bingo_web_sodium)

find_package(Threads REQUIRED)

add_library(bingo_stb INTERFACE)
target_include_directories(bingo_stb SYSTEM INTERFACE ${BINGO_WEB_HOST_INCLUDE}/stb)
# Debian's libstb is a host library: the page compiles stb's implementation itself.
add_library(bingo_web_stb STATIC ${CMAKE_CURRENT_LIST_DIR}/web/stb.c)
target_link_libraries(bingo_web_stb PRIVATE bingo_stb)
target_compile_options(bingo_web_stb PRIVATE -w)
set(BINGO_STB_LIBRARY bingo_web_stb)

add_library(CLI11::CLI11 ALIAS bingo_web_headers)
# Boost as headers only (the page's client uses no Asio I/O). libc++ 13 removed the C++20 type
# traits Boost 1.74 still names.
add_library(bingo_web_boost INTERFACE)
target_link_libraries(bingo_web_boost INTERFACE bingo_web_headers)
target_compile_definitions(bingo_web_boost INTERFACE _LIBCPP_ENABLE_CXX20_REMOVED_TYPE_TRAITS)
add_library(Boost::boost ALIAS bingo_web_boost)

# Coroutines are resumed by plain calls from the frame loop: tail calls keep their frames flat
# (so no ASYNCIFY). libc++ 13 keeps <coroutine> as <experimental/coroutine>: engine/Coroutine.h.
add_compile_options(-mtail-call)
# clang 14 warns that it finds the coroutine traits of that header through std; that is the point.
add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-Wno-deprecated-experimental-coroutine>)
add_link_options(-mtail-call)
# The engine catches what a component throws (and keeps the frame going); emscripten only
# throws unless catching is asked for. Its prebuilt libraries have the exception-enabled
# variants this selects.
add_compile_options(-fexceptions)
add_link_options(-fexceptions)

# Where the web build writes the site bingo-cloud serves (src/app, cmake/WebSite.cmake).
set(BINGO_WEB_SITE ${CMAKE_BINARY_DIR}/site)
