# The web-view host (a library, so the tests can drive it against test doubles) and quorvel.exe.
add_library(quorvel_webview2_host STATIC webview2_host_win.cpp)
quorvel_embed_script(quorvel_webview2_host ${CMAKE_CURRENT_SOURCE_DIR}/bridge_page_win.js kWindowsPageScript)
target_include_directories(quorvel_webview2_host SYSTEM PUBLIC ${WEBVIEW2_INCLUDE_DIRS})
target_link_libraries(quorvel_webview2_host PUBLIC quorvel_win32 quorvel_bridge quorvel_origin shlwapi ole32 uuid comctl32)

# The embedded interface: the very table of the Linux build (tools/assets needs host tools), taken
# from QUORVEL_ASSET_TABLE_SOURCE or built in the Linux build folder QUORVEL_HOST_BUILD_DIR.
set(QUORVEL_ASSET_TABLE_SOURCE "" CACHE FILEPATH "asset_table.gen.cpp produced by tools/assets")
set(QUORVEL_HOST_BUILD_DIR ${PROJECT_SOURCE_DIR}/build/test CACHE PATH
    "Configured Linux build folder that produces the asset table")
set(asset_table ${CMAKE_CURRENT_BINARY_DIR}/gen/asset_table.gen.cpp)
if(QUORVEL_ASSET_TABLE_SOURCE)
  configure_file(${QUORVEL_ASSET_TABLE_SOURCE} ${asset_table} COPYONLY)
else()
  add_custom_target(quorvel_host_asset_table
    COMMAND ${CMAKE_COMMAND} --build ${QUORVEL_HOST_BUILD_DIR} --target quorvel_embedded_assets
    COMMAND ${CMAKE_COMMAND} -E copy_if_different
            ${QUORVEL_HOST_BUILD_DIR}/tools/assets/asset_table.gen.cpp ${asset_table}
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
