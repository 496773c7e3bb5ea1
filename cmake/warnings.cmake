# Compiler warnings for our own code only. Called once at the end of a project's top-level
# CMakeLists.txt, when every target exists: walks the targets of the given folder and its
# subfolders and adds -Wall -Wextra (and -Werror with QUORVEL_WARNINGS_AS_ERRORS) to each target
# built from our sources. Third-party code keeps its own flags: GoogleTest (added from outside the
# source tree) and sources fetched by the build into _deps (the mingw Brotli).
option(QUORVEL_WARNINGS_AS_ERRORS "Treat compiler warnings in our own code as errors" OFF)

function(_quorvel_collect_targets dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    _quorvel_collect_targets(${sub} sub_targets)
    list(APPEND targets ${sub_targets})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# True when every source of TARGET was fetched by the build (nothing of it is ours).
function(_quorvel_is_fetched target out)
  get_target_property(sources ${target} SOURCES)
  set(fetched FALSE)
  if(sources)
    set(fetched TRUE)
    foreach(src IN LISTS sources)
      if(src MATCHES "^\\$<")  # generator expressions (e.g. TARGET_OBJECTS) carry no file of their own
        continue()
      endif()
      if(NOT src MATCHES "/_deps/")
        set(fetched FALSE)
        break()
      endif()
    endforeach()
  endif()
  set(${out} ${fetched} PARENT_SCOPE)
endfunction()

function(quorvel_enable_warnings dir)
  set(flags -Wall -Wextra)
  if(QUORVEL_WARNINGS_AS_ERRORS)
    list(APPEND flags -Werror)
  endif()
  # Only the C and C++ compilers: the resource compiler of the Windows build takes no such flags.
  set(options "$<$<COMPILE_LANGUAGE:C,CXX>:${flags}>")
  _quorvel_collect_targets(${dir} targets)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
      continue()
    endif()
    get_target_property(source_dir ${target} SOURCE_DIR)
    cmake_path(IS_PREFIX PROJECT_SOURCE_DIR "${source_dir}" NORMALIZE ours)
    _quorvel_is_fetched(${target} fetched)
    if(ours AND NOT fetched)
      target_compile_options(${target} PRIVATE "${options}")
    endif()
  endforeach()
endfunction()
