# The version is that of Debian's headers, which this package exposes.
include(/usr/share/cmake/nlohmann_json/nlohmann_jsonConfigVersion.cmake)
