# nlohmann/json for the mingw cross build: the library is header-only, so Debian's headers serve,
# but adding /usr/include itself would put glibc's headers in front of mingw's. Only the
# nlohmann folder is exposed, through a link in the build tree.
if(NOT TARGET nlohmann_json::nlohmann_json)
  set(_quorvel_json_include ${CMAKE_BINARY_DIR}/mingw-json-include)
  if(NOT EXISTS ${_quorvel_json_include}/nlohmann/json.hpp)
    file(MAKE_DIRECTORY ${_quorvel_json_include})
    file(CREATE_LINK /usr/include/nlohmann ${_quorvel_json_include}/nlohmann SYMBOLIC)
  endif()
  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
  set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES ${_quorvel_json_include})
endif()
