# Fetches the WebView2 SDK (NuGet package Microsoft.Web.WebView2) at one pinned version through
# the machine's NuGet configuration, checks the package's SHA-512 and exposes:
#   WEBVIEW2_INCLUDE_DIRS  the SDK headers plus a folder that maps their "EventToken.h" onto
#                          mingw's lower-case header
#   WEBVIEW2_LOADER_DLL    the x64 loader, copied beside the executable (loaded at run time)
# A builder without NuGet access sets WEBVIEW2_SDK_DIR to an unpacked copy of the same package.
set(WEBVIEW2_VERSION 1.0.2903.40)
set(WEBVIEW2_SHA512 a432d2ae9ca66b7c723865e5c37028c32ed771e05d7896ee919cca2d574f085bf27e79fc3eb08bca5327e9ce39ea36b44dc38e6a5f0875009538d0d153638693)
set(WEBVIEW2_SDK_DIR "" CACHE PATH "Unpacked Microsoft.Web.WebView2 package; fetched through NuGet when empty")

if(NOT WEBVIEW2_SDK_DIR)
  set(fetch_dir ${CMAKE_BINARY_DIR}/_deps/webview2)
  set(package_dir ${fetch_dir}/packages/microsoft.web.webview2/${WEBVIEW2_VERSION})
  set(nupkg ${package_dir}/microsoft.web.webview2.${WEBVIEW2_VERSION}.nupkg)
  include(${CMAKE_CURRENT_LIST_DIR}/verified-fetch.cmake)
  if(NOT EXISTS ${nupkg})
    find_program(DOTNET dotnet REQUIRED)
    file(MAKE_DIRECTORY ${fetch_dir})
    # A download-only project: restore fetches the package and builds nothing.
    file(WRITE ${fetch_dir}/fetch.csproj
"<Project Sdk=\"Microsoft.NET.Sdk\">
  <PropertyGroup><TargetFramework>netstandard2.0</TargetFramework></PropertyGroup>
  <ItemGroup><PackageDownload Include=\"Microsoft.Web.WebView2\" Version=\"[${WEBVIEW2_VERSION}]\" /></ItemGroup>
</Project>
")
  endif()
  quorvel_verified_fetch(NAME "Microsoft.Web.WebView2 ${WEBVIEW2_VERSION} through NuGet" FILE ${nupkg}
                         SHA512 ${WEBVIEW2_SHA512} REMOVE ${package_dir}
                         COMMAND ${CMAKE_COMMAND} -E env DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1
                                 ${DOTNET} restore ${fetch_dir}/fetch.csproj --packages ${fetch_dir}/packages)
  set(WEBVIEW2_SDK_DIR ${package_dir})
endif()

find_path(WEBVIEW2_HEADER_DIR WebView2.h PATHS ${WEBVIEW2_SDK_DIR}/build/native/include NO_DEFAULT_PATH
          NO_CMAKE_FIND_ROOT_PATH REQUIRED)
find_file(WEBVIEW2_LOADER_DLL WebView2Loader.dll PATHS ${WEBVIEW2_SDK_DIR}/runtimes/win-x64/native
          ${WEBVIEW2_SDK_DIR}/build/native/x64 NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
set(shim ${CMAKE_BINARY_DIR}/_deps/webview2-shim)
file(WRITE ${shim}/EventToken.h "#include <eventtoken.h>\n")
set(WEBVIEW2_INCLUDE_DIRS ${WEBVIEW2_HEADER_DIR} ${shim})
