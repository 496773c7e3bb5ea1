# Bridge pieces of the Linux backend; included by this folder's CMakeLists.txt.
# Defines quorvel_bridge_linux, which the executable links.
add_library(quorvel_bridge_linux STATIC ${CMAKE_CURRENT_LIST_DIR}/bridge_linux.cpp)
target_include_directories(quorvel_bridge_linux PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(quorvel_bridge_linux PUBLIC PkgConfig::WEBKIT)
