# Bridge pieces of the Linux backend; included by this folder's CMakeLists.txt after the pkg-config
# targets exist. Defines quorvel_bridge_linux, which the executable links.
add_library(quorvel_bridge_linux STATIC
  ${CMAKE_CURRENT_LIST_DIR}/bridge_linux.cpp
  ${CMAKE_CURRENT_LIST_DIR}/secret_store_linux.cpp
  ${CMAKE_CURRENT_LIST_DIR}/opener_linux.cpp)
quorvel_embed_script(quorvel_bridge_linux ${CMAKE_CURRENT_LIST_DIR}/bridge_relay.js kLinuxRelayScript)
quorvel_embed_script(quorvel_bridge_linux ${CMAKE_CURRENT_LIST_DIR}/bridge_page.js kLinuxPageScript)
target_include_directories(quorvel_bridge_linux PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(quorvel_bridge_linux PUBLIC quorvel_bridge quorvel_app PkgConfig::WEBKIT PkgConfig::SECRET PkgConfig::GTK)
target_compile_definitions(quorvel_bridge_linux PRIVATE QUORVEL_DEV_SERVER=$<BOOL:${QUORVEL_DEV_SERVER}>)
