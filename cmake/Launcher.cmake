# Included into the project by the presets: compiles through ccache when it is installed, so a
# rebuild (also from a fresh clone in another folder) reuses earlier objects. Without ccache the
# build is the same. Paths are hashed relative to the source folder so clones share the cache.
find_program(BINGO_CCACHE ccache)
if(BINGO_CCACHE)
  set(launcher ${CMAKE_COMMAND} -E env CCACHE_BASEDIR=${CMAKE_SOURCE_DIR} CCACHE_NOHASHDIR=1 ${BINGO_CCACHE})
  set(CMAKE_C_COMPILER_LAUNCHER ${launcher})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${launcher})
  unset(launcher)
endif()
