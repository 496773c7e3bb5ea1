# The web-view host (a library, so the tests can drive it against test doubles) and quorvel.exe.
add_library(quorvel_webview2_host STATIC webview2_host_win.cpp)
quorvel_embed_script(quorvel_webview2_host ${CMAKE_CURRENT_SOURCE_DIR}/bridge_page_win.js kWindowsPageScript)
target_include_directories(quorvel_webview2_host SYSTEM PUBLIC ${WEBVIEW2_INCLUDE_DIRS})
target_link_libraries(quorvel_webview2_host PUBLIC quorvel_win32 quorvel_bridge quorvel_origin shlwapi ole32 uuid comctl32)

# The embedded interface: the very table of the Linux build (tools/assets needs host tools), taken
# from QUORVEL_ASSET_TABLE_SOURCE, or built in QUORVEL_HOST_BUILD_DIR: a configured Linux build
# folder, or by default a folder of this build that is configured here with the build machine's
# compiler (cmake/host-assets), so that a fresh clone builds quorvel.exe on its own.
set(QUORVEL_ASSET_TABLE_SOURCE "" CACHE FILEPATH "asset_table.gen.cpp produced by tools/assets")
set(QUORVEL_HOST_BUILD_DIR "" CACHE PATH "Configured Linux build folder that produces the asset table")
set(asset_table ${CMAKE_CURRENT_BINARY_DIR}/gen/asset_table.gen.cpp)
if(QUORVEL_ASSET_TABLE_SOURCE)
  configure_file(${QUORVEL_ASSET_TABLE_SOURCE} ${asset_table} COPYONLY)
else()
  set(host_dir ${QUORVEL_HOST_BUILD_DIR})
  set(host_configure)
  if(NOT host_dir)
    set(host_dir ${CMAKE_BINARY_DIR}/host-assets)
    # Configured at build time (again on later builds, which is quick); the compiler is the build
    # machine's own, nothing of this build's toolchain goes along.
    set(host_configure
      COMMAND ${CMAKE_COMMAND} -E env --unset=CC --unset=CXX
              ${CMAKE_COMMAND} -S ${PROJECT_SOURCE_DIR}/cmake/host-assets -B ${host_dir} -G ${CMAKE_GENERATOR}
              -DCMAKE_BUILD_TYPE=Release)
  endif()
  add_custom_target(quorvel_host_asset_table
    ${host_configure}
    COMMAND ${CMAKE_COMMAND} --build ${host_dir} --target quorvel_embedded_assets
    COMMAND ${CMAKE_COMMAND} -E copy_if_different
            ${host_dir}/tools/assets/asset_table.gen.cpp ${asset_table}
    BYPRODUCTS ${asset_table}
    COMMENT "Taking the asset table of the Linux build"
    VERBATIM)
endif()

add_executable(quorvel WIN32 main_win.cpp ${asset_table} $<TARGET_OBJECTS:quorvel_win32_resources>)
if(TARGET quorvel_host_asset_table)
  add_dependencies(quorvel quorvel_host_asset_table)
endif()
target_link_libraries(quorvel PRIVATE quorvel_webview2_host)
# The entry is wWinMain.
target_link_options(quorvel PRIVATE -municode)
# Loaded at run time from beside the executable; the installer ships it there too.
add_custom_command(TARGET quorvel POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${WEBVIEW2_LOADER_DLL} $<TARGET_FILE_DIR:quorvel>/WebView2Loader.dll
  VERBATIM)
