# The page's program (src/app/WebMain.cpp): bingo.html, bingo.js, bingo.wasm and bingo.data in
# build/web/bin. scripts/build-web copies them into build/web/site/ as the site.
# The assets come from a desktop build of the same tree (their generators are host programs).
set(BINGO_WEB_ASSETS ${CMAKE_SOURCE_DIR}/build/dev/assets CACHE PATH "generated assets to pack into the page")
set(web ${PROJECT_SOURCE_DIR}/web)
add_executable(bingo WebMain.cpp)
set_target_properties(bingo PROPERTIES SUFFIX ".html")
target_link_libraries(bingo PRIVATE bingo_app bingo_engine_sdl SDL2::SDL2)
target_compile_definitions(bingo PRIVATE BINGO_VERSION="${PROJECT_VERSION}")
target_link_options(bingo PRIVATE
  --shell-file ${web}/shell.html --pre-js ${web}/pre.js
  --preload-file ${BINGO_WEB_ASSETS}@/assets
  -lidbfs.js
  -sALLOW_MEMORY_GROWTH=1 -sINITIAL_MEMORY=64MB -sTOTAL_STACK=1MB
  -sMINIFY_HTML=0
  -sEXPORTED_RUNTIME_METHODS=[addRunDependency,removeRunDependency,UTF8ToString,stringToUTF8,lengthBytesUTF8]
  -sDEFAULT_LIBRARY_FUNCS_TO_INCLUDE=@${web}/library-funcs.json)
set_property(TARGET bingo APPEND PROPERTY LINK_DEPENDS ${web}/shell.html ${web}/pre.js ${web}/library-funcs.json)

# The site bingo-cloud serves at /play/ (--web-root build/web/site): the page, its program, its
# packed assets and the icon, each but the icon with a gzip twin for browsers that take it.
set(site_files "")
foreach(pair "bingo.html;index.html" "bingo.js;bingo.js" "bingo.wasm;bingo.wasm" "bingo.data;bingo.data")
  list(GET pair 0 from)
  list(GET pair 1 to)
  add_custom_command(OUTPUT ${BINGO_WEB_SITE}/${to} ${BINGO_WEB_SITE}/${to}.gz
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE_DIR:bingo>/${from} ${BINGO_WEB_SITE}/${to}
    COMMAND gzip -9 -n -k -f ${BINGO_WEB_SITE}/${to}
    DEPENDS bingo
    COMMENT "Site: ${to}" VERBATIM)
  list(APPEND site_files ${BINGO_WEB_SITE}/${to})
endforeach()
add_custom_command(OUTPUT ${BINGO_WEB_SITE}/icon.png
  COMMAND ${CMAKE_COMMAND} -E copy ${BINGO_WEB_ASSETS}/pictures/icon.png ${BINGO_WEB_SITE}/icon.png
  DEPENDS ${BINGO_WEB_ASSETS}/pictures/icon.png VERBATIM)
add_custom_target(bingo_site ALL DEPENDS ${site_files} ${BINGO_WEB_SITE}/icon.png)
